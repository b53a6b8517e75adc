// coaxctl: the adapter from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.hpp"

namespace {

constexpr const char* kUsage =
    "usage: coaxctl COMMAND [--interface NAME] [--json]\n"
    "\n"
    "commands:\n"
    "  status     firmware version, link state and the nodes of the coax network\n"
    "\n"
    "options:\n"
    "  -i, --interface NAME   the Ethernet interface the adapter is cabled to\n"
    "                         (default: the first one on which an adapter answers)\n"
    "  --json                 machine-readable output\n"
    "  -h, --help             this text\n"
    "\n"
    "Capturing needs root or the capabilities CAP_NET_RAW and CAP_NET_ADMIN.\n";

struct Command {
    const char* name;
    int (*run)(const coaxctl::Options&);
};

constexpr Command kCommands[] = {
    {"status", coaxctl::runStatus},
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "coaxctl: %s\n%s", message.c_str(), kUsage);
    return coaxctl::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    coaxctl::Options options;
    const char* command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return coaxctl::kExitOk;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-i" || arg == "--interface") {
            if (i + 1 >= argc) return usageError(arg + " needs an interface name");
            options.interface = argv[++i];
        } else if (arg.rfind("--interface=", 0) == 0) {
            options.interface = arg.substr(std::strlen("--interface="));
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (!command) {
            command = argv[i];
        } else {
            return usageError("unexpected argument " + arg);
        }
    }
    if (!command) return usageError("no command given");
    for (const Command& c : kCommands)
        if (std::strcmp(c.name, command) == 0) return c.run(options);
    return usageError(std::string("unknown command ") + command);
}
