// The settings file config import reads (config export writes it): a JSON
// object with the keys of config show. Judged as a whole, without the
// adapter, before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "adapterops.hpp"

namespace coaxctl {

struct SettingsFile {
    adapterops::SettingsChange change;
    std::optional<adapterops::PrivacyChange> privacy;
    std::string band;  // empty when the file names none
};

// The key that holds the privacy password, when the file was exported with it.
inline constexpr const char* kPasswordField = "privacy_password";

// Reads the text of the file named `name` (for the messages). True with
// *file set when the whole of it reads as a change; false with the reason in
// *why otherwise, *file then left as it was.
bool parseSettingsFile(std::string_view text, const std::string& name, SettingsFile* file, std::string* why);

}  // namespace coaxctl
