// The tool's commands. Each returns the process exit status.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace coaxctl {

struct Options {
    std::string interface;  // empty: find the adapter
    bool json = false;
    std::vector<std::string> words;  // the command and its words, e.g. {"config", "set"}
    // config set
    std::optional<unsigned> channelMhz;
    std::optional<bool> scan;
    std::optional<unsigned> beaconBackoff;
    std::optional<bool> preferredNc;
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int runStatus(const Options& options);
int runNodes(const Options& options);
int runMesh(const Options& options);
int runConfig(const Options& options);
int runPrivacy(const Options& options);
int runResetDefaults(const Options& options);

// Where the tool's own text and JSON go: standard output, which the tool
// keeps to itself (see main).
std::FILE* out();

// Prints "coaxctl: message" on stderr and returns kExitFailure.
int fail(const std::string& message);
// Same for a usage mistake: kExitUsage.
int usage(const std::string& message);

}  // namespace coaxctl
