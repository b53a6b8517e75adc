// coaxctl config show|set, privacy on|off, reset-defaults.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "adapterops.hpp"
#include "network_check.hpp"
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"
#include "session.hpp"
#include "settings_file.hpp"

namespace coaxctl {
namespace {

// Reset-defaults leaves adapterops::kDefaultPrivacyPassword in the block
// (with privacy off); a user may set another one in the configuration file.
constexpr const char* kPasswordKey = "default-privacy-password";

std::string configPath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/coaxtools/coaxctl.conf";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/coaxtools/coaxctl.conf";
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
    return adapterops::kDefaultPrivacyPassword;
}

// The terminal's settings while a prompt has echo off, for the handler that
// restores them when Ctrl-C or SIGTERM ends the prompt.
termios gPromptSaved{};
volatile std::sig_atomic_t gPromptQuiet = 0;

extern "C" void onPromptSignal(int signal) {
    if (gPromptQuiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gPromptSaved);
    static const char kNewline[] = "\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kNewline, 1);
    // Ended as the signal would end it, now that the terminal echoes again:
    // 128 + the signal, as a shell reports it.
    _exit(kExitSignalBase + signal);
}

// One line from the terminal with echo off, or from standard input.
bool readSecret(const char* prompt, std::string& secret) {
    const bool tty = isatty(STDIN_FILENO);
    struct sigaction savedInt {
    }, savedTerm{};
    if (tty) {
        tcgetattr(STDIN_FILENO, &gPromptSaved);
        struct sigaction restore {};
        restore.sa_handler = onPromptSignal;
        sigemptyset(&restore.sa_mask);
        sigaction(SIGINT, &restore, &savedInt);
        sigaction(SIGTERM, &restore, &savedTerm);
        termios quiet = gPromptSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        gPromptQuiet = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fprintf(stderr, "%s", prompt);  // once echo is off: nothing typed after it shows
        std::fflush(stderr);
    }
    errno = 0;
    const bool got = static_cast<bool>(std::getline(std::cin, secret));
    const bool interruptedRead = !got && errno == EINTR;
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &gPromptSaved);
        gPromptQuiet = 0;
        sigaction(SIGINT, &savedInt, nullptr);
        sigaction(SIGTERM, &savedTerm, nullptr);
        std::fprintf(stderr, "\n");
        // A signal whose handler has not ended the process yet (a runtime
        // may hold it back until the read returns) still ends the prompt as
        // an interrupt, not as an empty answer.
        if (interruptedRead) _exit(kExitSignalBase + SIGINT);
    }
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return got;
}

Json settingsJson(const adapterops::Settings& s) {
    return {{"band", adapterops::bandName(s.band)},
            {"channel_mhz", s.channelMhz},
            {"scan_whole_band", s.scanWholeBand},
            {"beacon_backoff", s.beaconBackoff},
            {"preferred_coordinator", s.preferredCoordinator},
            {"privacy", s.privacy},
            {"mac", coax::mgmt::macText(s.mac)}};
}

void printSettings(const adapterops::Settings& s, bool json) {
    const std::string mac = coax::mgmt::macText(s.mac);
    if (json) {
        printJson(settingsJson(s));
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

// How long a change waits for the coax network to form again unless --wait
// says otherwise: an adapter restarts its network with the new settings, and
// the other nodes are admitted again one by one.
constexpr unsigned kSettleSeconds = 10;

Json shapeJson(const std::optional<adapterops::NetworkShape>& shape) {
    if (!shape) return nullptr;
    return {{"link_up", shape->linkUp}, {"nodes", shape->nodes}, {"coordinator", shape->ncNodeId}};
}

// After a change: the block the adapter reports now against the one sent,
// then the network against the one before the change.
int verify(const Options& options, const Session& session, const adapterops::ChangeResult& change,
           const std::optional<adapterops::NetworkShape>& before) {
    if (change.result != 0)
        return fail(std::string("the adapter did not accept the change: ") +
                        adapterops::resultText(MDIF_RESP_ENABLE, change.result) + " (on " + session.interface() + ")",
                    "read the settings back with: coaxctl config show --interface " + session.interface());
    if (change.readBack != 0) return fail(explainResult(session.interface(), change.readBack));
    if (!change.notTaken.empty()) {
        std::string names;
        for (const auto& n : change.notTaken) names += (names.empty() ? "" : ", ") + n;
        return fail("the adapter reports other values than were sent for: " + names,
                    "the adapter's firmware may not support them; compare with: coaxctl config show");
    }
    std::optional<adapterops::NetworkVerdict> verdict;
    if (before) {
        const unsigned wait = options.waitSeconds.value_or(kSettleSeconds);
        catchInterrupt();  // the change is done: Ctrl-C only ends the wait
        verdict = adapterops::settleNetwork(
            *before, std::chrono::seconds(wait), [] { return interrupted(); },
            [&] {
                if (!options.json)
                    std::fprintf(stderr, "coaxctl: waiting %s for the coax network to form again\n",
                                 wait == 0 ? "until Ctrl-C" : ("up to " + std::to_string(wait) + " s").c_str());
            });
    }
    const adapterops::Settings now = adapterops::describe(change.now);
    if (options.json) {
        Json document = settingsJson(now);
        document["interface"] = session.interface();
        if (verdict)
            document["network"] = {{"before", shapeJson(verdict->before)},
                                   {"after", shapeJson(verdict->after)},
                                   {"nodes_left", verdict->nodesLeft()},
                                   {"nodes_joined", verdict->nodesJoined()}};
        else document["network"] = nullptr;
        printJson(document);
    } else {
        printSettings(now, false);
        if (verdict) std::fprintf(out(), "Network:                %s\n", verdict->summary().c_str());
    }
    if (interrupted()) {
        fail("stopped by an interrupt while waiting for the coax network; the change itself was finished",
             "look at the network with: coaxctl status --interface " + session.interface());
        return kExitSignalBase + SIGINT;
    }
    if (!before)
        return fail("the change was made, but the network could not be read before it to compare",
                    "look at the network with: coaxctl status --interface " + session.interface());
    if (verdict->cutOff())
        return fail(verdict->summary(),
                    "give the other adapters the same privacy, password and channel, or undo the change");
    if (!verdict->after)
        return fail(verdict->summary(), "look at the network with: coaxctl status --interface " + session.interface());
    return kExitOk;
}

// Runs a change cycle with interrupts held, then either honours an interrupt
// that came during it (saying what was finished) or reads the block and the
// network back.
template <class Change>
int changeThenVerify(const Options& options, const Session& session, Change&& change) {
    const std::optional<adapterops::NetworkShape> before = adapterops::readNetworkShape();
    adapterops::ChangeResult result;
    int signal = 0;
    {
        const HeldInterrupts held;
        result = change();
        signal = held.caught();
    }
    if (signal == 0) return verify(options, session, result, before);
    const std::string name = signal == SIGINT ? "an interrupt" : "a termination";
    if (result.result == 0)
        fail("stopped by " + name + " after the change was finished: the adapter's network on " + session.interface() +
                 " is enabled again",
             "read the settings back with: coaxctl config show --interface " + session.interface());
    else
        fail("stopped by " + name + "; the change did not go through: " +
                 adapterops::resultText(MDIF_RESP_ENABLE, result.result) + " (on " + session.interface() + ")",
             "check the adapter with: coaxctl status --interface " + session.interface());
    return kExitSignalBase + signal;
}

}  // namespace

namespace {

// The settings file of config export and import (settings_file.hpp): the
// keys of config show, and privacy_password when asked for.

constexpr const char* kWritableHint = "name a file in a directory you may write to, or - for standard output";

int exportSettings(const Options& options, const Session& session, const enable_operation_request& block) {
    const std::string& path = options.words[2];
    Json document = settingsJson(adapterops::describe(block));
    if (options.withPassword)
        document[kPasswordField] = std::string(block.password, strnlen(block.password, sizeof block.password));
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (path == "-") {
        std::fputs(text.c_str(), out());
        std::fflush(out());
        return kExitOk;
    }
    // The file may hold the password: only its owner reads it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        return fail("cannot write " + path + ": " + std::strerror(errno), kWritableHint);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        return fail("cannot write " + path + ": " + std::strerror(errno), kWritableHint);
    if (options.json)
        printJson({{"interface", session.interface()}, {"file", path}, {"with_password", options.withPassword}});
    else
        std::fprintf(out(), "Settings of the adapter on %s written to %s%s\n", session.interface().c_str(),
                     path.c_str(), options.withPassword ? " (with the privacy password)" : "");
    return kExitOk;
}

// The change a settings file asks for; false with *why when it does not
// read as one.
bool readSettingsFile(const std::string& path, adapterops::SettingsChange& change,
                      std::optional<adapterops::PrivacyChange>& privacy, std::string& band, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SettingsFile file;
    if (!parseSettingsFile(text, path, &file, why)) return false;
    change = file.change;
    privacy = file.privacy;
    band = file.band;
    return true;
}

int importSettings(const Options& options) {
    const std::string& path = options.words[2];
    adapterops::SettingsChange change;
    std::optional<adapterops::PrivacyChange> privacy;
    std::string band, why;
    // The file is judged before anything is sent.
    if (!readSettingsFile(path, change, privacy, band, &why))
        return fail(why, "give a file as coaxctl config export writes it");
    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    enable_operation_request block;
    if (const unsigned r = adapterops::readSettings(block); r != 0) return fail(explainResult(session->interface(), r));
    const adapterops::Settings now = adapterops::describe(block);
    if (!band.empty() && band != adapterops::bandName(now.band))
        return fail(path + " holds band " + band + " settings; the adapter on " + session->interface() + " runs band " +
                        adapterops::bandName(now.band),
                    "export the settings of an adapter of the same band");
    if (const std::string invalid = adapterops::validate(change, now.band); !invalid.empty())
        return fail(path + ": " + invalid, "correct channel_mhz in the file, or export the adapter's settings afresh");
    if (!confirm(options, "Load the settings of " + path + " into the adapter on " + session->interface() +
                              "? Its network restarts."))
        return kExitFailure;
    return changeThenVerify(options, *session, [&] { return adapterops::applyImport(change, privacy); });
}

}  // namespace

int runConfig(const Options& options) {
    const std::string sub = options.words.size() > 1 ? options.words[1] : "";
    const bool file = sub == "export" || sub == "import";
    if (sub != "show" && sub != "set" && !file) return usage("config takes show, set, export FILE or import FILE");
    if (file != (options.words.size() == 3))
        return usage(file ? "config " + sub + " needs a FILE" : "unexpected argument " + options.words[2]);
    const bool set = sub == "set";
    if (set && !options.channelMhz && !options.scan && !options.beaconBackoff && !options.preferredNc)
        return usage(
            "config set needs at least one of --channel, --scan-whole-band, --beacon-backoff, --preferred-coordinator");
    if (!set && (options.channelMhz || options.scan || options.beaconBackoff || options.preferredNc))
        return usage("--channel, --scan-whole-band, --beacon-backoff and --preferred-coordinator belong to config set");
    if (options.withPassword && sub != "export") return usage("--with-password belongs to config export");
    if (options.waitSeconds && sub != "set" && sub != "import")
        return usage("--wait belongs to config set and config import");
    if (sub == "import") return importSettings(options);

    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    enable_operation_request block;
    if (const unsigned r = adapterops::readSettings(block); r != 0) return fail(explainResult(session->interface(), r));
    const adapterops::Settings now = adapterops::describe(block);
    if (sub == "export") return exportSettings(options, *session, block);
    if (!set) {
        if (options.json) {
            Json document = settingsJson(now);
            document["interface"] = session->interface();
            printJson(document);
        } else {
            printSettings(now, false);
        }
        return kExitOk;
    }
    adapterops::SettingsChange change;
    change.channelMhz = options.channelMhz;
    change.scanWholeBand = options.scan;
    change.beaconBackoff = options.beaconBackoff;
    change.preferredCoordinator = options.preferredNc;
    if (const std::string why = adapterops::validate(change, now.band); !why.empty())
        return fail(why, "see the adapter's settings with: coaxctl config show --interface " + session->interface());
    return changeThenVerify(options, *session, [&] { return adapterops::applySettings(change); });
}

int runPrivacy(const Options& options) {
    const std::string sub = options.words.size() > 1 ? options.words[1] : "";
    if (sub != "on" && sub != "off") return usage("privacy takes on or off");
    std::string password;
    if (sub == "on") {
        if (!readSecret("Privacy password (12 to 17 characters): ", password))
            return fail("no password given", "type it at the prompt or pipe it to standard input");
        // The adapter's field ends at the first NUL: a password with one
        // would be stored cut, or turn privacy off.
        if (password.find('\0') != std::string::npos)
            return fail("the privacy password contains a NUL byte; nothing was sent to the adapter",
                        "give a password of printable characters");
        if (password.size() < 12 || password.size() > 17)
            return fail("the privacy password must have 12 to 17 characters",
                        "type one of that length at the prompt or pipe it to standard input");
        if (isatty(STDIN_FILENO)) {
            std::string again;
            if (!readSecret("Repeat the password: ", again) || again != password)
                return fail("the two passwords differ", "type the same password twice");
        }
    }
    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    return changeThenVerify(options, *session, [&] { return adapterops::applyPrivacy(sub == "on", password); });
}

int runResetDefaults(const Options& options) {
    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    enable_operation_request block;
    if (const unsigned r = adapterops::readSettings(block); r != 0) return fail(explainResult(session->interface(), r));
    const adapterops::Band band = adapterops::defaultsBandOf(block);
    if (!confirm(options, std::string("Restore the band ") + adapterops::bandName(band) +
                              " defaults on the adapter on " + session->interface() + "? Privacy goes off."))
        return kExitFailure;
    return changeThenVerify(options, *session,
                            [&] { return adapterops::restoreDefaults(band, defaultPrivacyPassword()); });
}

}  // namespace coaxctl
