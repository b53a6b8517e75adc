// coaxctl upgrade: the image check, FwUpgrade, the boot-ROM download through
// the loader library, and the adapter's new firmware version.
//
// Every phase has its bound and its own failure: the adapter not answering
// before, no Request from the boot ROM within --wait, the download failing,
// the adapter not answering within --wait after it, or the same firmware as
// before.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <romloader/mld.h>

#include "adapterops.hpp"
#include "coax/image_check.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "discover.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBarWidth = 40;
constexpr auto kAskAgain = std::chrono::milliseconds(300);  // between version requests while the adapter restarts

// The loader reports progress through plain function pointers.
struct Progress {
    bool json = false;
    bool bar = false;
    unsigned frames = 0;
    int shownTenth = -1;
} gProgress;
bool gDownloading = false;

UpgradeStatus gStatus = Fail;
void keepStatus(UpgradeStatus status) { gStatus = status; }

// The loader reports 20..89 per Program frame: 20 + 70 * frame / frames.
void drawBar(int percent) {
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d %%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent);
    std::fflush(stderr);
}

void onProgress(std::int32_t value) {
    ++gProgress.frames;
    const int percent = value <= 20 ? 0 : (value - 20) * 100 / 70;
    if (gProgress.bar) {
        drawBar(percent);
        return;
    }
    if (percent / 10 == gProgress.shownTenth) return;
    gProgress.shownTenth = percent / 10;
    if (gProgress.json)
        printJson({{"phase", "download"}, {"percent", percent / 10 * 10}, {"frames_sent", gProgress.frames}});
    else std::fprintf(stderr, "coaxctl: download %d %%\n", percent / 10 * 10);
}

// The loader ends the process with status 0 on Ctrl-C. An upgrade cut off
// that way did not succeed: the exit status says so.
void onExitDuringDownload() {
    if (!gDownloading) return;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "\ncoaxctl: the upgrade was interrupted during the download: the adapter waits in its boot ROM; "
                 "load it with: coaxctl upgrade --boot-rom IMAGE\n");
    _exit(130);
}

bool elfByName(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, "main") == 0;  // the loader's rule
}

// The image check before anything is sent; band 9 when the adapter's band
// is not known (in its boot ROM).
Failure checkImage(const std::string& path, int bandFlag, std::string& format) {
    std::uint64_t size = 0;
    std::vector<std::uint8_t> head;
    if (!coax::imagecheck::readHead(path, size, head))
        return {"cannot read the image " + path + ": " + std::strerror(errno), ""};
    if (elfByName(path)) {
        format = "elf";
        static constexpr std::uint8_t kMagic[4] = {0x7f, 'E', 'L', 'F'};
        if (head.size() < 4 || std::memcmp(head.data(), kMagic, 4) != 0)
            return {path + " is named like an ELF program (…main) but is not an ELF file", "give the raw .bin image"};
        return {};
    }
    format = "raw";
    using coax::imagecheck::Verdict;
    const auto inspection = coax::imagecheck::inspect(size, head);
    Verdict v = coax::imagecheck::judge(inspection, bandFlag);
    // In the boot ROM the band is not known: everything else is still checked.
    if (bandFlag != 0 && bandFlag != 1 && v == Verdict::WrongBand)
        v = inspection.storedChecksum == inspection.computedChecksum ? Verdict::Valid : Verdict::BadChecksum;
    char detail[96];
    switch (v) {
        case Verdict::Valid: return {};
        case Verdict::Unreadable: return {"cannot read the image " + path, ""};
        case Verdict::Cut:
            std::snprintf(detail, sizeof detail, "%llu bytes, a whole image has 0x%x",
                          static_cast<unsigned long long>(size), coax::rawimage::kImageSize);
            return {"the image " + path + " is cut: " + detail, "download the image again"};
        case Verdict::ITooLong: return {"the image " + path + " is damaged: its I section runs past 0x58000", ""};
        case Verdict::WrongBand: {
            const char* image = inspection.bandWord == coax::imagecheck::kBandDWord   ? "band D"
                                : inspection.bandWord == coax::imagecheck::kBandEWord ? "band E"
                                                                                      : "no known band";
            return {"the image " + path + " is for " + image + "; the adapter runs band " + (bandFlag == 0 ? "D" : "E"),
                    "use the image of the adapter's band"};
        }
        case Verdict::BadChecksum:
            std::snprintf(detail, sizeof detail, "stored 0x%x, computed 0x%04x", inspection.storedChecksum,
                          inspection.computedChecksum);
            return {"the image " + path + " fails its RF checksum (" + detail + ")", "download the image again"};
    }
    return {};
}

// Runs the loader with its output kept aside; the last line it wrote, for
// the failure message (the loader writes its log lines to standard output,
// which the tool keeps for itself).
UpgradeStatus download(const std::string& image, const std::string& interface, unsigned node, unsigned waitSeconds,
                       std::string& loaderLine) {
    std::vector<std::string> args = {"coaxctl", "-f", image,     "-t",     std::to_string(node),       "-p",
                                     "3",       "-i", interface, "--wait", std::to_string(waitSeconds)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::FILE* kept = std::tmpfile();
    std::fflush(stdout);
    if (kept) dup2(fileno(kept), STDOUT_FILENO);
    gStatus = Fail;
    gDownloading = true;
    const std::int32_t returned = mld_main(static_cast<std::int32_t>(argv.size()), argv.data(), keepStatus, onProgress);
    gDownloading = false;
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const UpgradeStatus status = returned == 0 ? gStatus : Fail;
    if (gProgress.bar && gProgress.frames > 0) {
        if (status == Pass) drawBar(100);  // the last frame reports 98 %
        std::fputc('\n', stderr);
    }
    if (kept) {
        std::rewind(kept);
        char line[512];
        while (std::fgets(line, sizeof line, kept)) {
            // What the loader said, after the bar, when it matters.
            if (status != Pass) std::fputs(line, stderr);
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            if (!text.empty()) loaderLine = text;
        }
        std::fclose(kept);
    }
    if (returned != 0) loaderLine = "the loader refused its arguments";
    return status;
}

}  // namespace

int runUpgrade(const Options& options) {
    const std::string image = options.words[1];
    const unsigned wait = options.waitSeconds;
    gProgress = {};
    gProgress.json = options.json;
    gProgress.bar = !options.json && isatty(STDERR_FILENO) == 1;
    std::atexit(onExitDuringDownload);

    std::string interface = options.interface;
    unsigned node = coax::mgmt::kDefaultDeviceNode;
    std::optional<std::uint32_t> before;
    std::string format;
    if (options.bootRom) {
        if (interface.empty()) {
            const Search search =
                searchAdapters(SearchLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(550), {}});
            std::vector<const FoundAdapter*> roms;
            for (const auto& a : search.adapters)
                if (a.bootRom) roms.push_back(&a);
            if (roms.empty())
                return fail("no adapter waits in its boot ROM on any Ethernet interface",
                            "power-cycle the adapter, or name the interface with --interface");
            if (roms.size() > 1)
                return fail("boot ROMs ask on " + roms[0]->interface + " and " + roms[1]->interface,
                            "name one with --interface");
            interface = roms[0]->interface;
            node = roms[0]->node;
        }
        if (Failure f = checkImage(image, 9, format); !f.error.empty()) return fail(f);
    } else {
        Failure failure;
        auto session = Session::open(interface, &failure);
        if (!session) return fail("the adapter is not answering: " + failure.error, failure.hint);
        interface = session->interface();
        get_version_info version;
        enable_operation_request block;
        unsigned r = mdif_GetVersion(&version);
        if (r == 0) r = mdif_GetEnableParam(&block);
        if (r != 0) return fail(explainResult(interface, r));
        before = version.fw_version;
        const adapterops::Band band = adapterops::bandOfLof(block.lof);
        const int flag = band == adapterops::Band::D ? 0 : band == adapterops::Band::E ? 1 : 9;
        if (flag == 9)
            return fail("the adapter's band is not known (channel " + std::to_string(block.lof * 25) + " MHz)",
                        "set a channel of band D or E first: coaxctl config set --channel MHZ");
        if (Failure f = checkImage(image, flag, format); !f.error.empty()) return fail(f);
        // FwUpgrade has no answer: the boot ROM's Request is the answer.
        if (mdif_fwUpgrade() != 1)
            return fail("could not send FwUpgrade on " + interface, "check that the interface is up");
    }
    // The loader opens a capture of its own; the management link is not
    // needed until the adapter is back.
    mdif_Detach();
    if (!options.json)
        std::fprintf(stderr, "coaxctl: downloading %s (%s) on %s\n", image.c_str(), format.c_str(), interface.c_str());
    const auto started = Clock::now();
    std::string loaderLine;
    const UpgradeStatus status = download(image, interface, node, wait, loaderLine);
    const auto tookSeconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    const std::string recover = "the adapter waits in its boot ROM: load it with: coaxctl upgrade --boot-rom " + image +
                                " --interface " + interface;
    if (status != Pass) {
        if (gProgress.frames == 0 && tookSeconds + 1 >= static_cast<long long>(wait))
            return fail("no Request from the boot ROM within " + std::to_string(wait) + " s on " + interface,
                        options.bootRom ? "power-cycle the adapter so that its boot ROM asks again"
                                        : "the adapter did not enter its boot ROM; power-cycle it and try --boot-rom");
        return fail("the download failed after " + std::to_string(gProgress.frames) + " frames" +
                        (loaderLine.empty() ? std::string() : " (" + loaderLine + ")"),
                    recover);
    }
    if (options.json) printJson({{"phase", "download"}, {"percent", 100}, {"frames_sent", gProgress.frames}});

    // The adapter restarts from the new image: ask for its version until it
    // answers, within the same bound.
    initDeviceLink();
    get_version_info after{};
    unsigned r = MDIF_TIMEOUT;
    const auto until = Clock::now() + std::chrono::seconds(wait);
    while (Clock::now() < until && !interrupted()) {
        if (mdif_IsAttached() || mdif_Attach(interface.c_str(), MDIF_DEVICE_NODE)) {
            r = mdif_GetVersion(&after);
            if (r == 0) break;
        }
        std::this_thread::sleep_for(kAskAgain);
    }
    if (r != 0)
        return fail(
            "the adapter did not answer within " + std::to_string(wait) + " s after the download on " + interface,
            "power-cycle it; if it still does not answer, " + recover);
    mdif_Detach();
    if (before && *before == after.fw_version)
        return fail(
            "the adapter still reports firmware " + coax::firmwareVersionText(after.fw_version) + " after the download",
            "the image may hold the same version, or the adapter kept its old firmware");
    if (options.json) {
        printJson({{"interface", interface},
                   {"image", image},
                   {"format", format},
                   {"firmware_before", before ? Json(coax::firmwareVersionText(*before)) : Json(nullptr)},
                   {"firmware_after", coax::firmwareVersionText(after.fw_version)},
                   {"frames_sent", gProgress.frames}});
    } else {
        if (before)
            std::fprintf(out(), "Upgraded the adapter on %s: firmware %s -> %s (%u frames)\n", interface.c_str(),
                         coax::firmwareVersionText(*before).c_str(),
                         coax::firmwareVersionText(after.fw_version).c_str(), gProgress.frames);
        else
            std::fprintf(out(), "Loaded the adapter on %s from its boot ROM: it reports firmware %s (%u frames)\n",
                         interface.c_str(), coax::firmwareVersionText(after.fw_version).c_str(), gProgress.frames);
    }
    return kExitOk;
}

}  // namespace coaxctl
