// The tool's commands. Each takes its own arguments (after the command
// name) and returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace coaxctl {

struct Options {
    std::string interface;  // empty: find the adapter
    bool json = false;
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int runStatus(const Options& options);

}  // namespace coaxctl
