// Any bytes as the settings file coaxctl config import reads: a clear
// refusal or a change that says exactly what the file says, never a crash
// and never half of a change.
//
// Every value taken is checked against the document read a second time, so
// a number cut to fit or a setting taken from the wrong key stops the run; a
// refusal must name the file and leave what it was given untouched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings_file.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "settings file: %s\n", what);
    std::abort();
}

template <class T>
void same(const nlohmann::json& document, const char* key, const std::optional<T>& taken) {
    if (!document.contains(key)) {
        if (taken) fail("a setting taken that the file does not hold");
        return;
    }
    if (!taken || nlohmann::json(*taken) != document[key]) fail("a setting taken other than the file says");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    coaxctl::SettingsFile file;
    file.band = "before";
    file.change.beaconBackoff = 99;
    std::string why;
    if (!coaxctl::parseSettingsFile(text, "settings.json", &file, &why)) {
        if (why.rfind("settings.json", 0) != 0) fail("a refusal that does not name the file");
        if (file.band != "before" || file.change.beaconBackoff != 99u || file.change.channelMhz || file.privacy)
            fail("a refused file changed something");
        return 0;
    }
    if (!why.empty()) fail("a reason given for a file that was taken");
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) fail("something other than an object taken");
    same(document, "channel_mhz", file.change.channelMhz);
    same(document, "beacon_backoff", file.change.beaconBackoff);
    same(document, "scan_whole_band", file.change.scanWholeBand);
    same(document, "preferred_coordinator", file.change.preferredCoordinator);
    if (document.contains("band") ? document["band"] != file.band : !file.band.empty())
        fail("the band is not the file's");
    if (file.privacy) {
        if (document.value("privacy", !file.privacy->on) != file.privacy->on) fail("privacy is not the file's");
        if (file.privacy->on && (file.privacy->password != document.value(coaxctl::kPasswordField, std::string()) ||
                                 file.privacy->password.size() < 12 || file.privacy->password.size() > 17))
            fail("a privacy password the adapter cannot take");
    } else if (document.contains("privacy") && document["privacy"] == false) {
        fail("privacy off in the file, not in the change");
    }
    return 0;
}
