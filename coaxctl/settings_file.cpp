#include "settings_file.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace coaxctl {

bool parseSettingsFile(std::string_view text, const std::string& name, SettingsFile* file, std::string* why) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) {
        *why = name + " is not a JSON object (write one with: coaxctl config export FILE)";
        return false;
    }
    // Everything is read into a copy: a file refused half-way changes nothing.
    SettingsFile read;
    auto boolean = [&](const nlohmann::json& value, std::optional<bool>& to) {
        if (!value.is_boolean()) return false;
        to = value.get<bool>();
        return true;
    };
    // A number the settings cannot hold is refused, not cut to one they can.
    auto number = [&](const nlohmann::json& value, std::optional<unsigned>& to) {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<unsigned>::max())
            return false;
        to = value.get<unsigned>();
        return true;
    };
    std::optional<bool> privacyOn;
    for (const auto& [key, value] : document.items()) {
        bool ok = true;
        if (key == "channel_mhz") ok = number(value, read.change.channelMhz);
        else if (key == "beacon_backoff") ok = number(value, read.change.beaconBackoff);
        else if (key == "scan_whole_band") ok = boolean(value, read.change.scanWholeBand);
        else if (key == "preferred_coordinator") ok = boolean(value, read.change.preferredCoordinator);
        else if (key == "privacy") ok = boolean(value, privacyOn);
        else if (key == "band") ok = value.is_string() && (read.band = value.get<std::string>(), true);
        else if (key == kPasswordField) ok = value.is_string();
        else if (key != "mac") {  // the adapter's own address is never imported
            *why = name + ": unknown setting '" + key + "'";
            return false;
        }
        if (!ok) {
            *why = name + ": '" + key + "' has a value of the wrong kind";
            return false;
        }
    }
    if (privacyOn && !*privacyOn) read.privacy = adapterops::PrivacyChange{false, ""};
    if (privacyOn && *privacyOn && document.contains(kPasswordField)) {
        const std::string password = document[kPasswordField].get<std::string>();
        if (password.find('\0') != std::string::npos) {
            *why = name + ": the privacy password contains a NUL byte";
            return false;
        }
        if (password.size() < 12 || password.size() > 17) {
            *why = name + ": the privacy password must have 12 to 17 characters";
            return false;
        }
        read.privacy = adapterops::PrivacyChange{true, password};
    }
    *file = std::move(read);
    return true;
}

}  // namespace coaxctl
