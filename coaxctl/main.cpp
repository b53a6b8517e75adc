// coaxctl: the adapter from the command line.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "coax/timestamp.hpp"
#include "coax/version.hpp"
#include "adapterops.hpp"
#include "commands.hpp"

namespace {

// Options a command takes besides --interface, --json, --pretty and --help.
enum Extra : unsigned {
    kNone = 0,
    kSetOptions = 1u << 0,  // --channel --scan-whole-band --beacon-backoff --preferred-coordinator
    kYes = 1u << 1,
    kFollow = 1u << 2,
    kBootRom = 1u << 3,
    kWithPassword = 1u << 4,
    kInterval = 1u << 5,
    kWait = 1u << 6,
    kUpgradeOptions = 1u << 7,  // --band -v
};

struct Command {
    const char* name;
    int (*run)(const coaxctl::Options&);
    std::size_t minWords, maxWords;  // with the command's own name
    unsigned extras;
    const char* synopsis;
    const char* needs = "";  // what is missing when the words are too few
};

constexpr Command kCommands[] = {
    {"status", coaxctl::runStatus, 1, 1, kNone,
     "status                 firmware version, link state and the nodes of the coax network\n"},
    {"nodes", coaxctl::runNodes, 1, 1, kNone,
     "nodes                  every other node with its MoCA version, rates and power level\n"},
    {"mesh", coaxctl::runMesh, 1, 1, kNone, "mesh                   PHY rates between every pair of nodes\n"},
    {"config", coaxctl::runConfig, 2, 3, kSetOptions | kYes | kWithPassword | kWait,
     "config show            band, channel, scan whole band, beacon back-off, preferred\n"
     "                       coordinator, privacy (config alone does the same)\n"
     "config set OPTIONS     change settings (the adapter restarts its network)\n"
     "    --channel MHZ                     band D: 1150..1600 in steps of 50; band E: 500..600\n"
     "                                      in steps of 25\n"
     "    --scan-whole-band on|off          scan the whole band, or use only the channel\n"
     "    --beacon-backoff N                0..15\n"
     "    --preferred-coordinator on|off    prefer this adapter as network coordinator\n"
     "config export FILE     the settings as JSON, - for standard output (the privacy password\n"
     "                       only with --with-password)\n"
     "config import FILE     settings from such a file, read back after the change (asks first;\n"
     "                       --yes when not on a terminal)\n"
     "    --wait SECONDS           how long to wait for the coax network to form again after the\n"
     "                             change (default 10; 0: until Ctrl-C); nodes lost exit 1\n",
     "show, set, export FILE or import FILE"},
    {"privacy", coaxctl::runPrivacy, 2, 2, kWait,
     "privacy on|off         link privacy; the password is read from a prompt (echo off)\n"
     "                       or from standard input, never from the command line\n"
     "    --wait SECONDS           how long to wait for the coax network to form again after the\n"
     "                             change (default 10; 0: until Ctrl-C); nodes lost exit 1\n",
     "on or off"},
    {"reset-defaults", coaxctl::runResetDefaults, 1, 1, kYes | kWait,
     "reset-defaults         the band's default settings, privacy off (asks first; --yes when\n"
     "                       not on a terminal)\n"
     "    --wait SECONDS           how long to wait for the coax network to form again after the\n"
     "                             change (default 10; 0: until Ctrl-C); nodes lost exit 1\n"},
    {"discover", coaxctl::runDiscover, 1, 1, kNone,
     "discover               every adapter on every Ethernet interface, running or in its boot ROM\n"},
    {"upgrade", coaxctl::runUpgrade, 2, 2, kBootRom | kUpgradeOptions | kWait,
     "upgrade IMAGE          check the image, switch the adapter to its boot ROM, download the\n"
     "                       image and read the new firmware version (raw .bin or ELF ...main)\n"
     "    --boot-rom               the adapter already waits in its boot ROM (recovery)\n"
     "    --band D|E               with --boot-rom: the adapter's band, for the image check (else the\n"
     "                             image's own band must be D or E)\n"
     "    --wait SECONDS           how long to wait for the boot ROM's first Request, and for the\n"
     "                             adapter to answer after the download (default 60; 0: until Ctrl-C)\n"
     "    -v, --verbose            the loader's log lines on stderr\n",
     "an IMAGE file"},
    {"doctor", coaxctl::runDoctor, 1, 1, kNone,
     "doctor                 checks permissions, the interface and the adapter, each with its fix\n"},
    {"log", coaxctl::runLog, 1, 1, kFollow,
     "log                    the adapter's own messages and notifications as they arrive\n"
     "    -f, --follow             keep reading until Ctrl-C (else stop after a quiet second)\n"},
    {"monitor", coaxctl::runMonitor, 1, 1, kInterval,
     "monitor                one line per change of link, nodes, coordinator or PHY rate (±10 %),\n"
     "                       until Ctrl-C\n"
     "    --interval MS            time between two reads (default 1000, at least 100)\n"},
};

constexpr const char* kCommonOptions =
    "options:\n"
    "  -i, --interface NAME   the Ethernet interface the adapter is cabled to\n"
    "                         (default: the one interface on which an adapter answers)\n"
    "  --json                 machine-readable output; errors as {\"error\", \"hint\"} on stderr\n"
    "  --pretty               indented JSON\n"
    "  -y, --yes              do not ask before reset-defaults or config import\n"
    "  -h, --help             this text (coaxctl COMMAND --help: that command's)\n"
    "  --version              the version of coaxctl\n"
    "\n"
    "Options may come before or after the command, as --opt VALUE or --opt=VALUE;\n"
    "-- ends the options. A command may be shortened to a unique beginning (coaxctl stat);\n"
    "coaxctl alone shows the status, and coaxctl help COMMAND a command's help.\n"
    "Exit status: 0 done, 1 failed (the cause on stderr), 2 usage.\n"
    "Capturing needs root, or membership of the group coax, whose members may run the capture\n"
    "helper that holds CAP_NET_RAW.\n";

void printUsage(std::FILE* to) {
    std::fputs("usage: coaxctl COMMAND [options]\n\ncommands:\n", to);
    for (const Command& c : kCommands) {
        // Indent every line of the synopsis by two.
        for (const char* line = c.synopsis; *line;) {
            const char* end = std::strchr(line, '\n');
            std::fprintf(to, "  %.*s\n", static_cast<int>(end - line), line);
            line = end + 1;
        }
    }
    std::fprintf(to, "\n%s", kCommonOptions);
}

void printCommandUsage(const Command& c, std::FILE* to) {
    std::fprintf(to, "usage: coaxctl %s [--interface NAME] [--json] [--pretty]\n\n", c.name);
    for (const char* line = c.synopsis; *line;) {
        const char* end = std::strchr(line, '\n');
        std::fprintf(to, "  %.*s\n", static_cast<int>(end - line), line);
        line = end + 1;
    }
    std::fprintf(to, "\n%s", kCommonOptions);
}

bool parseOnOff(const char* text, std::optional<bool>& out) {
    if (std::strcmp(text, "on") == 0) out = true;
    else if (std::strcmp(text, "off") == 0) out = false;
    else return false;
    return true;
}

bool parseNumber(const char* text, unsigned max, unsigned& out) {
    const std::string s = text;
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long v = std::stoul(s);
    if (v > max) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// A channel of either band; whether it is one of the adapter's band is
// known only once the adapter has been asked.
bool plausibleChannel(unsigned mhz) {
    return (mhz >= 1150 && mhz <= 1600 && mhz % 50 == 0) || (mhz >= 500 && mhz <= 600 && mhz % 25 == 0);
}

// The commands whose name starts with word: the one named exactly, else
// every one it begins.
std::vector<const Command*> commandsFor(const std::string& word) {
    std::vector<const Command*> found;
    for (const Command& c : kCommands) {
        if (word == c.name) return {&c};
        if (!word.empty() && std::strncmp(c.name, word.c_str(), word.size()) == 0) found.push_back(&c);
    }
    return found;
}

// Edit distance, for "did you mean".
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The command nearest to a mistyped word, when one is near enough.
const Command* nearestCommand(const std::string& word) {
    const Command* best = nullptr;
    std::size_t bestDistance = 3;  // two edits at most
    for (const Command& c : kCommands) {
        const std::size_t d = distance(word, c.name);
        if (d < bestDistance) {
            best = &c;
            bestDistance = d;
        }
    }
    return best;
}

bool parseNumber(const char* text, unsigned max, std::optional<unsigned>& out) {
    unsigned v = 0;
    if (!parseNumber(text, max, v)) return false;
    out = v;
    return true;
}

enum LongOnly : int {
    kOptJson = 1000,
    kOptPretty,
    kOptBootRom,
    kOptWithPassword,
    kOptChannel,
    kOptScan,
    kOptBackoff,
    kOptPreferredNc,
    kOptInterval,
    kOptWait,
    kOptBand,
    kOptVersion,
};

// Which extra each option needs, to refuse one the command does not take.
unsigned extraOf(int option) {
    switch (option) {
        case kOptChannel:
        case kOptScan:
        case kOptBackoff:
        case kOptPreferredNc: return kSetOptions;
        case 'y': return kYes;
        case 'f': return kFollow;
        case kOptBootRom: return kBootRom;
        case kOptWithPassword: return kWithPassword;
        case kOptInterval: return kInterval;
        case kOptWait: return kWait;
        case kOptBand:
        case 'v': return kUpgradeOptions;
        default: return kNone;
    }
}

}  // namespace

namespace coaxctl {
namespace {
std::FILE* gOut = stdout;
bool gJsonErrors = false;
bool gPretty = false;
volatile std::sig_atomic_t gInterrupted = 0;
// Written by the handler so that a sleeper wakes at once, whichever thread
// the signal lands on.
int gInterruptPipe[2] = {-1, -1};
extern "C" void onInterrupt(int) {
    gInterrupted = 1;
    const char one = 1;
    if (gInterruptPipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(gInterruptPipe[1], &one, 1);
    }
}
}  // namespace

std::FILE* out() { return gOut; }

void printJson(const Json& document) {
    const std::string text = document.dump(gPretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    std::fprintf(gOut, "%s\n", text.c_str());
    std::fflush(gOut);
}

int fail(const Failure& failure) {
    if (gJsonErrors) {
        Json j;
        j["error"] = failure.error;
        j["hint"] = failure.hint.empty() ? Json(nullptr) : Json(failure.hint);
        std::fprintf(stderr, "%s\n", j.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    } else {
        std::fprintf(stderr, "coaxctl: %s\n", failure.line().c_str());
    }
    return kExitFailure;
}

int fail(const std::string& error, const std::string& hint) { return fail(Failure{error, hint}); }

int usage(const std::string& message) {
    if (gJsonErrors) {
        Json j;
        j["error"] = message;
        j["hint"] = "try 'coaxctl --help'";
        std::fprintf(stderr, "%s\n", j.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    } else {
        std::fprintf(stderr, "coaxctl: %s; try 'coaxctl --help'\n", message.c_str());
    }
    return kExitUsage;
}

bool confirm(const Options& options, const std::string& question) {
    if (options.yes) return true;
    if (!isatty(STDIN_FILENO)) {
        fail(question.substr(0, question.find('?')) + " needs confirmation", "give --yes when not on a terminal");
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
        fail("nothing was changed", "");
        return false;
    }
    return true;
}

void catchInterrupt() {
    if (gInterruptPipe[0] < 0 && pipe2(gInterruptPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        gInterruptPipe[0] = gInterruptPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;  // no SA_RESTART: a wait in progress ends at once
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return gInterrupted != 0; }

bool sleepUnlessInterrupted(std::chrono::milliseconds time, std::span<const int> alsoWakeOn) {
    const auto until = std::chrono::steady_clock::now() + time;
    std::vector<pollfd> wake{{gInterruptPipe[0], POLLIN, 0}};
    for (const int fd : alsoWakeOn) wake.push_back({fd, POLLIN, 0});  // poll skips a negative one
    while (!interrupted()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Without the pipe (it could not be made) the wait is cut into short
        // pieces so that an interrupt is still seen.
        const int timeout = static_cast<int>(wake[0].fd >= 0 ? left.count() : std::min<long long>(left.count(), 20));
        if (::poll(wake.data(), wake.size(), timeout) <= 0 || interrupted()) continue;
        for (std::size_t i = 1; i < wake.size(); ++i)
            if (wake[i].revents & (POLLIN | POLLHUP | POLLERR)) return false;
    }
    return true;
}

namespace {
volatile std::sig_atomic_t gHeldSignal = 0;
extern "C" void onHeldSignal(int signal) {
    if (gHeldSignal == 0) {
        gHeldSignal = signal;
        return;
    }
    static const char kFinishing[] =
        "coaxctl: finishing the change first: the adapter's network is being enabled again\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kFinishing, sizeof kFinishing - 1);
}
}  // namespace

HeldInterrupts::HeldInterrupts() {
    gHeldSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = onHeldSignal;
    sa.sa_flags = SA_RESTART;  // the cycle's waits go on as if nothing happened
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &savedInt_);
    sigaction(SIGTERM, &sa, &savedTerm_);
}

HeldInterrupts::~HeldInterrupts() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGTERM, &savedTerm_, nullptr);
}

int HeldInterrupts::caught() const { return gHeldSignal; }

std::string timestamp() { return coax::utcTimestamp(); }

}  // namespace coaxctl

int main(int argc, char** argv) {
    // The device library prints a console line of its own on standard
    // output when a PHY-rate calculation finds no link. The tool keeps
    // standard output for its text and JSON, so that a script reading them
    // never finds a stray line: that line goes to standard error.
    adapterops::sendConsoleLinesTo(stderr);
    // Errors are JSON from the first one on when --json is anywhere before --.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--json") == 0) coaxctl::gJsonErrors = true;

    static const option kLong[] = {
        {"interface", required_argument, nullptr, 'i'},
        {"json", no_argument, nullptr, kOptJson},
        {"pretty", no_argument, nullptr, kOptPretty},
        {"yes", no_argument, nullptr, 'y'},
        {"follow", no_argument, nullptr, 'f'},
        {"boot-rom", no_argument, nullptr, kOptBootRom},
        {"with-password", no_argument, nullptr, kOptWithPassword},
        {"channel", required_argument, nullptr, kOptChannel},
        {"scan-whole-band", required_argument, nullptr, kOptScan},
        {"beacon-backoff", required_argument, nullptr, kOptBackoff},
        {"preferred-coordinator", required_argument, nullptr, kOptPreferredNc},
        {"interval", required_argument, nullptr, kOptInterval},
        {"wait", required_argument, nullptr, kOptWait},
        {"band", required_argument, nullptr, kOptBand},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptVersion},
        {nullptr, 0, nullptr, 0},
    };
    coaxctl::Options options;
    unsigned extrasGiven = 0;
    std::string extraName;  // the first extra option given, for the refusal
    bool help = false;
    opterr = 0;
    int c;
    int longIndex = -1;
    while ((c = getopt_long(argc, argv, ":i:yfhv", kLong, &longIndex)) != -1) {
        const char* name = longIndex >= 0 ? kLong[longIndex].name : nullptr;
        const std::string shown = name ? std::string("--") + name : std::string("-") + static_cast<char>(c);
        longIndex = -1;
        if (const unsigned extra = extraOf(c); extra != kNone) {
            extrasGiven |= extra;
            if (extraName.empty()) extraName = shown;
        }
        switch (c) {
            case 'i':
                if (*optarg == '\0') return coaxctl::usage(shown + " needs an interface name");
                options.interface = optarg;
                break;
            case kOptJson: options.json = true; break;
            case kOptPretty: options.pretty = coaxctl::gPretty = true; break;
            case 'y': options.yes = true; break;
            case 'f': options.follow = true; break;
            case kOptBootRom: options.bootRom = true; break;
            case kOptWithPassword: options.withPassword = true; break;
            case kOptChannel:
                if (!parseNumber(optarg, 100000, options.channelMhz) || !plausibleChannel(*options.channelMhz))
                    return coaxctl::usage(
                        "--channel takes MHz: 1150..1600 in steps of 50 (band D) or 500..600 in "
                        "steps of 25 (band E)");
                break;
            case kOptBackoff:
                if (!parseNumber(optarg, 15, options.beaconBackoff))
                    return coaxctl::usage("--beacon-backoff takes 0..15");
                break;
            case kOptScan:
                if (!parseOnOff(optarg, options.scan)) return coaxctl::usage("--scan-whole-band takes on or off");
                break;
            case kOptPreferredNc:
                if (!parseOnOff(optarg, options.preferredNc))
                    return coaxctl::usage("--preferred-coordinator takes on or off");
                break;
            case kOptInterval:
                if (!parseNumber(optarg, 3600000, options.intervalMs) || options.intervalMs < 100)
                    return coaxctl::usage("--interval takes milliseconds, 100 or more");
                break;
            case kOptWait:
                if (!parseNumber(optarg, 3600, options.waitSeconds))
                    return coaxctl::usage("--wait takes seconds, 0 (until interrupted) to 3600");
                break;
            case 'v': options.verbose = true; break;
            case kOptBand:
                if (std::strcmp(optarg, "D") != 0 && std::strcmp(optarg, "d") != 0 && std::strcmp(optarg, "E") != 0 &&
                    std::strcmp(optarg, "e") != 0)
                    return coaxctl::usage("--band takes D or E");
                options.band = static_cast<char>(optarg[0] & ~0x20);
                break;
            case 'h': help = true; break;
            case kOptVersion: std::fprintf(coaxctl::out(), "coaxctl %s\n", coax::kVersion); return coaxctl::kExitOk;
            case ':': return coaxctl::usage(std::string(argv[optind - 1]) + " needs a value");
            default: return coaxctl::usage("unknown option " + std::string(argv[optind - 1]));
        }
    }
    for (int i = optind; i < argc; ++i) options.words.emplace_back(argv[i]);
    // "help" and "help COMMAND", as --help and COMMAND --help.
    if (!options.words.empty() && options.words[0] == "help") {
        options.words.erase(options.words.begin());
        if (options.words.size() > 1) return coaxctl::usage("help takes one COMMAND");
        help = true;
    }
    // coaxctl alone shows the status of the one adapter, as ip link shows the links.
    if (options.words.empty()) {
        if (help) {
            printUsage(coaxctl::out());
            return coaxctl::kExitOk;
        }
        if (extrasGiven != 0) return coaxctl::usage(extraName + " needs a command");
        options.words.emplace_back("status");
    }
    const std::vector<const Command*> matches = commandsFor(options.words[0]);
    if (matches.size() > 1) {
        std::string names;
        for (const Command* m : matches) names += std::string(names.empty() ? "" : ", ") + m->name;
        return coaxctl::usage("'" + options.words[0] + "' could be " + names);
    }
    if (matches.empty()) {
        const Command* near = nearestCommand(options.words[0]);
        return coaxctl::usage("unknown command " + options.words[0] +
                              (near ? std::string(" (did you mean ") + near->name + "?)" : ""));
    }
    const Command& command = *matches[0];
    options.words[0] = command.name;
    if (help) {
        printCommandUsage(command, coaxctl::out());
        return coaxctl::kExitOk;
    }
    // config alone shows the settings.
    if (options.words.size() == 1 && options.words[0] == "config") options.words.emplace_back("show");
    if (extrasGiven & ~command.extras) return coaxctl::usage(extraName + " does not apply to " + command.name);
    if (options.words.size() > command.maxWords)
        return coaxctl::usage("unexpected argument " + options.words[command.maxWords]);
    if (options.words.size() < command.minWords)
        return coaxctl::usage(std::string(command.name) + " needs " + command.needs);
    return command.run(options);
}
