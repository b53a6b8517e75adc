// coaxctl: the adapter from the command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coax/version.hpp"
#include "commands.hpp"

namespace {

constexpr const char* kUsage =
    "usage: coaxctl COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  status                 firmware version, link state and the nodes of the coax network\n"
    "  nodes                  every other node with its MoCA version, rates and power level\n"
    "  mesh                   PHY rates between every pair of nodes\n"
    "  config show            band, channel, scanning, beacon back-off, coordinator mode, privacy\n"
    "  config set OPTIONS     change settings (the adapter restarts its network)\n"
    "      --channel MHZ            band D: 1150..1600 in steps of 50; band E: 500..600 in steps of 25\n"
    "      --scan on|off            scan the whole band, or use only the channel\n"
    "      --beacon-backoff N       0..15\n"
    "      --preferred-nc on|off    prefer this adapter as network coordinator\n"
    "  privacy on|off         link privacy; the password is read from a prompt (echo off)\n"
    "                         or from standard input, never from the command line\n"
    "  reset-defaults         the band's default settings, privacy off\n"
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
    {"status", coaxctl::runStatus},     {"nodes", coaxctl::runNodes},
    {"mesh", coaxctl::runMesh},         {"config", coaxctl::runConfig},
    {"privacy", coaxctl::runPrivacy},   {"reset-defaults", coaxctl::runResetDefaults},
};

bool parseOnOff(const std::string& text, std::optional<bool>& out) {
    if (text == "on") out = true;
    else if (text == "off") out = false;
    else return false;
    return true;
}

bool parseNumber(const std::string& text, std::optional<unsigned>& out) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = static_cast<unsigned>(std::stoul(text));
    return true;
}

}  // namespace

namespace coaxctl {
namespace {
std::FILE* gOut = stdout;
}  // namespace

std::FILE* out() { return gOut; }

int fail(const std::string& message) {
    std::fprintf(stderr, "coaxctl: %s\n", message.c_str());
    return kExitFailure;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "coaxctl: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

}  // namespace coaxctl

int main(int argc, char** argv) {
    // The device library prints a console line of its own on standard
    // output when a PHY-rate calculation finds no link. The tool keeps
    // standard output for its text and JSON, so that a script reading them
    // never finds a stray line; whatever the library prints goes to
    // standard error.
    if (const int toolOut = dup(STDOUT_FILENO); toolOut >= 0) {
        std::FILE* stream = fdopen(toolOut, "w");
        if (stream && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0)
            coaxctl::gOut = stream;
        else if (stream)
            std::fclose(stream);
        else
            close(toolOut);
    }
    coaxctl::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, coaxctl::out());
            return coaxctl::kExitOk;
        } else if (arg == "--version") {
            std::fprintf(coaxctl::out(), "coaxctl %s\n", coax::kVersion);
            return coaxctl::kExitOk;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-i" || arg == "--interface") {
            if (!value(options.interface)) return coaxctl::usage(arg + " needs an interface name");
        } else if (arg.rfind("--interface=", 0) == 0) {
            options.interface = arg.substr(std::strlen("--interface="));
        } else if (arg == "--channel") {
            if (!value(v) || !parseNumber(v, options.channelMhz)) return coaxctl::usage("--channel needs MHz");
        } else if (arg == "--beacon-backoff") {
            if (!value(v) || !parseNumber(v, options.beaconBackoff))
                return coaxctl::usage("--beacon-backoff needs a number");
        } else if (arg == "--scan") {
            if (!value(v) || !parseOnOff(v, options.scan)) return coaxctl::usage("--scan takes on or off");
        } else if (arg == "--preferred-nc") {
            if (!value(v) || !parseOnOff(v, options.preferredNc))
                return coaxctl::usage("--preferred-nc takes on or off");
        } else if (!arg.empty() && arg[0] == '-') {
            return coaxctl::usage("unknown option " + arg);
        } else {
            options.words.push_back(arg);
        }
    }
    if (options.words.empty()) return coaxctl::usage("no command given");
    for (const Command& c : kCommands) {
        if (options.words[0] != c.name) continue;
        const std::size_t allowed = options.words[0] == "config" || options.words[0] == "privacy" ? 2 : 1;
        if (options.words.size() > allowed) return coaxctl::usage("unexpected argument " + options.words[allowed]);
        return c.run(options);
    }
    return coaxctl::usage("unknown command " + options.words[0]);
}
