// The tool's commands. Each returns the process exit status.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace coaxctl {

struct Options {
    std::string interface;  // empty: find the adapter
    bool json = false;
    bool pretty = false;
    bool yes = false;  // no confirmation asked
    bool follow = false;  // log: keep reading
    bool bootRom = false;  // upgrade: the adapter already waits in its boot ROM
    bool withPassword = false;  // config export: include the privacy password
    std::vector<std::string> words;  // the command and its words, e.g. {"config", "set"}
    // config set
    std::optional<unsigned> channelMhz;
    std::optional<bool> scan;
    std::optional<unsigned> beaconBackoff;
    std::optional<bool> preferredNc;
    // monitor
    unsigned intervalMs = 1000;
    // upgrade: how long to wait for the boot ROM's first Request; a change:
    // how long to wait for the coax network to form again (0: until
    // interrupted; unset: the command's default)
    std::optional<unsigned> waitSeconds;
    // upgrade: the band given for an adapter in its boot ROM
    std::optional<char> band;
    bool verbose = false;  // upgrade: the loader's log lines
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Ended by a signal: 128 + its number, as a shell reports it (130 for Ctrl-C).
constexpr int kExitSignalBase = 128;

// What went wrong, and what to do about it (may be empty).
struct Failure {
    std::string error;
    std::string hint;
    // The cause may pass by itself (an adapter that does not answer yet, an
    // interface that is down): a command that runs until interrupted waits.
    bool mayPass = false;
    std::string line() const { return hint.empty() ? error : error + ": " + hint; }
};

int runStatus(const Options& options);
int runNodes(const Options& options);
int runMesh(const Options& options);
int runConfig(const Options& options);
int runPrivacy(const Options& options);
int runResetDefaults(const Options& options);
int runDiscover(const Options& options);
int runUpgrade(const Options& options);
int runDoctor(const Options& options);
int runLog(const Options& options);
int runMonitor(const Options& options);

using Json = nlohmann::ordered_json;

// Where the tool's own text and JSON go: standard output, which the tool
// keeps to itself (see main).
std::FILE* out();
// One JSON document on a line of its own (indented with --pretty); text the
// adapter sent that is not UTF-8 is shown with replacement characters.
void printJson(const Json& document);

// "coaxctl: error: hint" on stderr, or with --json the object {"error",
// "hint"}; returns kExitFailure.
int fail(const Failure& failure);
int fail(const std::string& error, const std::string& hint = "");
// A usage mistake: one line and where to look; kExitUsage.
int usage(const std::string& message);

// Asks on the terminal before a change the user cannot take back; without a
// terminal, --yes must have been given. False (and a line saying why) when
// the change should not go ahead.
bool confirm(const Options& options, const std::string& question);

// While a change cycle runs (from before Disable until Enable has been
// answered), SIGINT and SIGTERM are held instead of ending the process: an
// adapter must never be left with its network disabled. The first signal is
// noted; each further one says that the change is being finished. The
// caller honours a noted signal once the cycle is over.
class HeldInterrupts {
public:
    HeldInterrupts();
    ~HeldInterrupts();
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;
    // The first signal that arrived while held, or 0.
    int caught() const;

private:
    struct sigaction savedInt_ {
    }, savedTerm_{};
};

// Now in UTC, ISO 8601 with milliseconds, for the lines of log and monitor.
std::string timestamp();

// Ctrl-C for the commands that run until interrupted.
void catchInterrupt();
bool interrupted();
// Sleeps for the time or until an interrupt caught by catchInterrupt, with
// no wake-up in between; true when interrupted. With descriptors, the sleep
// also ends (false) when one becomes readable; the caller takes what is
// there. A negative descriptor is left out.
bool sleepUnlessInterrupted(std::chrono::milliseconds time, std::span<const int> alsoWakeOn = {});

}  // namespace coaxctl
