// Console loader: downloads an image into the adapter's boot ROM.
// Exit status 0 when the boot ROM accepted the image (or --help or
// --version was asked for), 1 when the download failed, 2 for a usage
// mistake, 130 when interrupted.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <romloader/mld.h>

#include "coax/version.hpp"

namespace {

// Unless told otherwise, a run gives up after a minute without a Request.
constexpr int kDefaultWait = 60;
// The address the adapters' boot ROMs answer from.
constexpr int kDefaultTarget = 252;
constexpr int kDefaultPriority = 5;
constexpr int kBarWidth = 40;
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130;

constexpr const char* kHelp =
    "usage: mld --file IMAGE --interface NAME [options]\n"
    "\n"
    "Downloads a firmware image into the adapter's boot ROM: a raw image, or an\n"
    "ELF program when the file name ends in \"main\".\n"
    "\n"
    "  -f, --file IMAGE       the image to load\n"
    "  -i, --interface NAME   the Ethernet interface the adapter is cabled to\n"
    "  -t, --target ID        the boot ROM's address 02:00:00:0a:08:ID, in decimal or\n"
    "                         0x hexadecimal (default 252, 0xfc)\n"
    "  -F, --force            start the download without waiting for a Request\n"
    "      --wait SECONDS     how long to wait for the boot ROM's first Request;\n"
    "                         0 waits until interrupted (default 60)\n"
    "  -v, --verbose          show the loader's log lines\n"
    "  -p, --priority N       the most detailed log lines shown with -v, 0 (emerg)\n"
    "                         to 7 (debug) (default 5)\n"
    "  -h, --help             this text\n"
    "      --version          the version of mld\n"
    "\n"
    "Exit status: 0 the boot ROM accepted the image, 1 the download failed,\n"
    "2 usage, 130 interrupted.\n";

constexpr const char* kLevelNames[] = {"emerg", "alert", "crit", "err", "warn", "note", "info", "debug"};

struct Run {
    bool bar = false;
    bool verbose = false;
    bool barShown = false;  // a bar line is on the terminal, not yet ended
    int shownTenth = -1;
};

void endBar(Run& run) {
    if (!run.barShown) return;
    std::fputc('\n', stderr);
    run.barShown = false;
}

void onProgress(void* user, std::uint32_t sent, std::uint32_t total) {
    auto& run = *static_cast<Run*>(user);
    const int percent = total ? static_cast<int>(std::uint64_t{sent} * 100 / total) : 0;
    if (run.bar) {
        const int filled = percent * kBarWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d %%  %u of %u frames",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent, sent, total);
        std::fflush(stderr);
        run.barShown = true;
        return;
    }
    if (percent / 10 == run.shownTenth) return;
    run.shownTenth = percent / 10;
    std::fprintf(stderr, "mld: %u of %u frames sent, %d %%\n", sent, total, percent);
}

void onLog(void* user, std::int32_t level, const char* text) {
    auto& run = *static_cast<Run*>(user);
    if (!run.verbose) return;
    endBar(run);
    std::printf("%s %s\n", level >= 0 && level <= 7 ? kLevelNames[level] : "?", text);
    std::fflush(stdout);
}

void onInterrupt(int) { mld_cancel(); }

int usage(const std::string& message) {
    std::fprintf(stderr, "mld: %s; try 'mld --help'\n", message.c_str());
    return kExitUsage;
}

// A whole number in [low, high]; decimal, or hexadecimal after 0x.
bool number(const char* text, long low, long high, long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long n = std::strtol(hex ? text + 2 : text, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || end == (hex ? text + 2 : text) || n < low || n > high) return false;
    *out = n;
    return true;
}

std::string quoted(const std::string& s) {
    return s.find_first_of(" \t'\"\\$") == std::string::npos ? s : "'" + s + "'";
}

}  // namespace

int main(int argc, char* argv[]) {
    enum { kOptWait = 1000, kOptVersion };
    static const option kLong[] = {
        {"file", required_argument, nullptr, 'f'},      {"interface", required_argument, nullptr, 'i'},
        {"target", required_argument, nullptr, 't'},    {"force", no_argument, nullptr, 'F'},
        {"wait", required_argument, nullptr, kOptWait}, {"verbose", no_argument, nullptr, 'v'},
        {"priority", required_argument, nullptr, 'p'},  {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptVersion}, {nullptr, 0, nullptr, 0},
    };
    std::string file, interface;
    long target = kDefaultTarget, wait = kDefaultWait, priority = kDefaultPriority;
    bool force = false;
    Run run;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":f:i:t:Fvp:h", kLong, nullptr)) != -1) {
        switch (c) {
            case 'f': file = optarg; break;
            case 'i': interface = optarg; break;
            case 't':
                if (!number(optarg, 0, 255, &target)) return usage("--target takes 0..255 (252 or 0xfc)");
                break;
            case 'F': force = true; break;
            case kOptWait:
                if (!number(optarg, 0, 86400, &wait))
                    return usage("--wait takes seconds, 0 (until interrupted) or more");
                break;
            case 'v': run.verbose = true; break;
            case 'p':
                if (!number(optarg, 0, 7, &priority)) return usage("--priority takes 0..7");
                break;
            case 'h': std::fputs(kHelp, stdout); return kExitOk;
            case kOptVersion: std::printf("mld %s\n", coax::kVersion); return kExitOk;
            case ':': return usage(std::string(argv[optind - 1]) + " needs a value");
            default: return usage("unknown option " + std::string(argv[optind - 1]));
        }
    }
    if (optind < argc) return usage("unexpected argument " + std::string(argv[optind]));
    if (file.empty()) return usage("no image given (--file IMAGE)");
    if (interface.empty()) return usage("no interface given (--interface NAME)");

    // Ctrl-C cancels the run; the run ends, the tool says so.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    run.bar = !run.verbose && isatty(STDERR_FILENO) == 1;
    mld_request request{};
    request.image_path = file.c_str();
    request.interface_name = interface.c_str();
    request.target = static_cast<std::uint8_t>(target);
    request.force = force ? 1 : 0;
    request.wait_seconds = static_cast<std::int32_t>(wait);
    request.log_priority = static_cast<std::int32_t>(priority);
    mld_callbacks callbacks{};
    callbacks.user = &run;
    callbacks.progress = onProgress;
    callbacks.log = onLog;
    mld_result result{};
    mld_run(&request, &callbacks, &result);
    endBar(run);

    const std::string again = "mld -f " + quoted(file) + " -i " + quoted(interface) + " -t " + std::to_string(target);
    switch (result.outcome) {
        case MLD_OUTCOME_PASS:
            std::fprintf(stderr, "mld: the boot ROM accepted the image (%u frames)\n", result.frames_sent);
            return kExitOk;
        case MLD_OUTCOME_CANCELLED:
            if (result.rom_heard)
                std::fprintf(stderr,
                             "mld: interrupted after %u of %u frames; the adapter waits in its boot ROM: load it "
                             "with: %s\n",
                             result.frames_sent, result.frames_total, again.c_str());
            else
                std::fprintf(stderr, "mld: interrupted before a boot ROM answered on %s; to load it later: %s\n",
                             interface.c_str(), again.c_str());
            return kExitInterrupted;
        default: break;
    }
    if (result.cause == MLD_CAUSE_OTHER_TARGET) {
        std::fprintf(stderr, "mld: %s: mld -f %s -i %s -t %d\n", result.detail, quoted(file).c_str(),
                     quoted(interface).c_str(), result.other_target);
        return kExitFailed;
    }
    if (result.cause == MLD_CAUSE_IMAGE_REFUSED || result.cause == MLD_CAUSE_LINK_FAILED ||
        result.cause == MLD_CAUSE_BUSY || result.frames_sent == 0)
        std::fprintf(stderr, "mld: %s\n", result.detail);
    else
        std::fprintf(stderr, "mld: the download failed after %u of %u frames: %s\n", result.frames_sent,
                     result.frames_total, result.detail);
    return kExitFailed;
}
