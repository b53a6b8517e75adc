// coaxctl config show|set, privacy on|off, reset-defaults.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"
#include "json.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

// Reset-defaults leaves this privacy password in the block (with privacy
// off); a user may set another one in the configuration file.
constexpr const char* kDefaultPrivacyPassword = "24681357924681357";
constexpr const char* kPasswordKey = "default-privacy-password";

std::string configPath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/coaxtools/coaxctl.conf";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/coaxtools/coaxctl.conf";
    return {};
}

// "key = value" lines; '#' starts a comment.
std::string defaultPrivacyPassword() {
    std::ifstream in(configPath());
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t\r");
            const auto e = s.find_last_not_of(" \t\r");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        if (trim(line.substr(0, eq)) == kPasswordKey) return trim(line.substr(eq + 1));
    }
    return kDefaultPrivacyPassword;
}

// One line from the terminal with echo off, or from standard input.
bool readSecret(const char* prompt, std::string& secret) {
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, secret));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return got;
}

void printSettings(const adapterops::Settings& s, bool json) {
    const std::string mac = coax::mgmt::macText(s.mac);
    if (json) {
        Json j;
        j.beginObject()
            .field("band", adapterops::bandName(s.band))
            .field("channel_mhz", s.channelMhz)
            .field("scan_whole_band", s.scanWholeBand)
            .field("beacon_backoff", s.beaconBackoff)
            .field("preferred_coordinator", s.preferredCoordinator)
            .field("privacy", s.privacy)
            .field("mac", mac)
            .endObject();
        std::fprintf(out(), "%s\n", j.text().c_str());
        return;
    }
    std::fprintf(out(), "Band:                   %s\n", adapterops::bandName(s.band));
    std::fprintf(out(), "Channel:                %u MHz\n", s.channelMhz);
    std::fprintf(out(), "Scan whole band:        %s\n", s.scanWholeBand ? "on" : "off");
    std::fprintf(out(), "Beacon back-off:        %u\n", s.beaconBackoff);
    std::fprintf(out(), "Preferred coordinator:  %s\n", s.preferredCoordinator ? "on" : "off");
    std::fprintf(out(), "Privacy:                %s\n", s.privacy ? "on" : "off");
    std::fprintf(out(), "MAC address:            %s\n", mac.c_str());
}

// After a change: the block the adapter reports now against the one sent.
int verify(const Session& session, unsigned result, bool json) {
    if (result != 0)
        return fail(std::string("the adapter did not accept the change: ") +
                    mdif_InterpretErrorCode(MDIF_RESP_ENABLE, result) + " (on " + session.interface() + ")");
    enable_operation_request sent;
    mdif_EnableGetParams(&sent, nullptr);
    enable_operation_request now;
    if (const unsigned r = mdif_GetEnableParam(&now); r != 0) return fail(explainResult(session.interface(), r));
    const auto missing = adapterops::fieldsNotTaken(sent, now);
    if (!missing.empty()) {
        std::string names;
        for (const auto& n : missing) names += (names.empty() ? "" : ", ") + n;
        return fail("the adapter reports other values than were sent for: " + names);
    }
    printSettings(adapterops::describe(now), json);
    return kExitOk;
}

}  // namespace

int runConfig(const Options& options) {
    const std::string sub = options.words.size() > 1 ? options.words[1] : "";
    if (sub != "show" && sub != "set") return usage("config takes show or set");
    const bool set = sub == "set";
    if (set && !options.channelMhz && !options.scan && !options.beaconBackoff && !options.preferredNc)
        return usage("config set needs at least one of --channel, --scan, --beacon-backoff, --preferred-nc");

    std::string failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    enable_operation_request block;
    if (const unsigned r = mdif_GetEnableParam(&block); r != 0) return fail(explainResult(session->interface(), r));
    const adapterops::Settings now = adapterops::describe(block);
    if (!set) {
        printSettings(now, options.json);
        return kExitOk;
    }
    const adapterops::SettingsChange change{options.channelMhz, options.scan, options.beaconBackoff,
                                            options.preferredNc};
    if (const std::string why = adapterops::validate(change, now.band); !why.empty()) return fail(why);
    return verify(*session, adapterops::applySettings(change), options.json);
}

int runPrivacy(const Options& options) {
    const std::string sub = options.words.size() > 1 ? options.words[1] : "";
    if (sub != "on" && sub != "off") return usage("privacy takes on or off");
    std::string password;
    if (sub == "on") {
        if (!readSecret("Privacy password (12 to 17 characters): ", password))
            return fail("no password given (type it at the prompt or pipe it to standard input)");
        // The adapter's field ends at the first NUL: a password with one
        // would be stored cut, or turn privacy off.
        if (password.find('\0') != std::string::npos)
            return fail("the privacy password contains a NUL byte; nothing was sent to the adapter");
        if (password.size() < 12 || password.size() > 17)
            return fail("the privacy password must have 12 to 17 characters");
        if (isatty(STDIN_FILENO)) {
            std::string again;
            if (!readSecret("Repeat the password: ", again) || again != password)
                return fail("the two passwords differ");
        }
    }
    std::string failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    return verify(*session, adapterops::applyPrivacy(sub == "on", password), options.json);
}

int runResetDefaults(const Options& options) {
    std::string failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    enable_operation_request block;
    if (const unsigned r = mdif_GetEnableParam(&block); r != 0) return fail(explainResult(session->interface(), r));
    // The band the adapter runs in now; a plan of the five band-E channels
    // also says band E when the channel is not one of either band.
    adapterops::Band band = adapterops::bandOfLof(block.lof);
    if (band == adapterops::Band::Unknown) band = block.plan == 124 ? adapterops::Band::E : adapterops::Band::D;
    return verify(*session, adapterops::restoreDefaults(band, defaultPrivacyPassword()), options.json);
}

}  // namespace coaxctl
