// Console loader: downloads an image into the adapter's boot ROM.
// Exit status 0 when the boot ROM accepted the image (or --help was asked
// for), 2 for an argument vector the loader refused, 1 otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <romloader/mld.h>

#include "coax/version.hpp"

namespace {

// Unless told otherwise, a run gives up after a minute without a Request.
constexpr const char* kDefaultWait = "60";
constexpr int kBarWidth = 40;

UpgradeStatus g_status = Fail;
unsigned g_frames = 0;
int g_shown = -100;  // percent of the last line written
bool g_bar = false;

void onStatus(UpgradeStatus status) { g_status = status; }

// The loader reports 20..89 per Program frame: 20 + 70 * frame / frames.
void onProgress(std::int32_t value) {
    ++g_frames;
    const int percent = value <= 20 ? 0 : (value - 20) * 100 / 70;
    if (g_bar) {
        const int filled = percent * kBarWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d %%  %u frames sent",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent, g_frames);
        std::fflush(stderr);
    } else if (percent / 10 != g_shown / 10) {
        std::fprintf(stderr, "mld: %u frames sent, %d %%\n", g_frames, percent);
    }
    g_shown = percent;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mld %s\n", coax::kVersion);
        return 0;
    }
    std::vector<char*> args(argv, argv + argc);
    // The default bound goes first so that a --wait of the caller's wins; a
    // bare "mld" still gets the usage text.
    std::string waitOption = "--wait", waitValue = kDefaultWait;
    if (argc >= 2) args.insert(args.begin() + 1, {waitOption.data(), waitValue.data()});
    g_bar = isatty(STDERR_FILENO) == 1;
    const int returned = mld_main(static_cast<int>(args.size()), args.data(), onStatus, onProgress);
    if (g_frames > 0) {
        if (g_bar) std::fputc('\n', stderr);
        std::fprintf(stderr, "mld: %u frames sent; %s\n", g_frames,
                     g_status == Pass ? "the boot ROM accepted the image" : "the download failed");
    }
    if (returned == MLD_SHOWN_HELP) {
        std::printf("    mld waits %s seconds unless given --wait.\n\n", kDefaultWait);
        return 0;
    }
    if (returned == MLD_REFUSED_ARGS) return 2;
    return g_status == Pass ? 0 : 1;
}
