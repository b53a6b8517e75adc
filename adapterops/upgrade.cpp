#include "upgrade.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "coax/image_check.hpp"
#include "coax/status_text.hpp"
#include "devlink/mdif.h"

namespace adapterops::upgrade {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCancelCheck = std::chrono::milliseconds(20);
constexpr auto kAskAgain = std::chrono::milliseconds(300);  // between version requests while the adapter restarts

// Set by cancel(), cleared as a run starts and as it ends; a caller that may
// cancel before the run has started repeats the cancel until it has ended.
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "cancel must be async-signal-safe");

bool cancelled() { return g_cancel.load(); }

// Sleeps up to `span`, in steps short enough to hear a cancel; false when
// cancelled.
bool pause(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        if (cancelled()) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kCancelCheck, until - Clock::now()));
    }
    return !cancelled();
}

const char* bandWordName(std::uint32_t word) {
    return word == coax::imagecheck::kBandDWord   ? "band D"
           : word == coax::imagecheck::kBandEWord ? "band E"
                                                  : "no known band";
}

ImageCheck refuse(ImageCheck c, std::string error, std::string hint) {
    c.ok = false;
    c.error = std::move(error);
    c.hint = std::move(hint);
    return c;
}

// The raw image's band and RF checksum; the loader has checked its layout.
ImageCheck checkBand(ImageCheck c, const std::string& path, std::optional<Band> band) {
    std::uint64_t size = 0;
    std::vector<std::uint8_t> head;
    if (!coax::imagecheck::readHead(path, size, head))
        return refuse(c, "cannot read the image " + path + ": " + std::strerror(errno), "");
    const auto inspection = coax::imagecheck::inspect(size, head);
    int flag = 9;
    if (band == Band::D) flag = 0;
    else if (band == Band::E) flag = 1;
    else if (inspection.bandWord == coax::imagecheck::kBandDWord) flag = 0;  // the image's own band, when known
    else if (inspection.bandWord == coax::imagecheck::kBandEWord) flag = 1;
    if (flag == 9) return refuse(c, "the image " + path + " is for no known band", "use an image made for band D or E");
    using coax::imagecheck::Verdict;
    char detail[96];
    switch (coax::imagecheck::judge(inspection, flag)) {
        case Verdict::Valid: c.ok = true; return c;
        case Verdict::WrongBand:
            return refuse(c,
                          std::string("the image ") + path + " is for " + bandWordName(inspection.bandWord) +
                              "; the adapter runs band " + (flag == 0 ? "D" : "E"),
                          "use the image of the adapter's band");
        case Verdict::BadChecksum:
            std::snprintf(detail, sizeof detail, "stored 0x%x, computed 0x%04x", inspection.storedChecksum,
                          inspection.computedChecksum);
            return refuse(c, "the image " + path + " fails its RF checksum (" + detail + ")",
                          "download the image again");
        // The loader has refused these already; the file changed since.
        case Verdict::Unreadable:
        case Verdict::Cut:
        case Verdict::Oversized:
        case Verdict::ITooLong: return refuse(c, "the image " + path + " changed while it was checked", "");
    }
    return refuse(c, "the image " + path + " was not judged", "");
}

std::string loaderFailure(const mld_result& r) {
    if (r.frames_sent == 0 || r.cause == MLD_CAUSE_IMAGE_REFUSED || r.cause == MLD_CAUSE_LINK_FAILED) return r.detail;
    return "the download failed after " + std::to_string(r.frames_sent) + " of " + std::to_string(r.frames_total) +
           " frames: " + r.detail;
}

}  // namespace

const char* phaseName(Phase phase) {
    switch (phase) {
        case Phase::CheckImage: return "image check";
        case Phase::VersionBefore: return "version before";
        case Phase::SwitchToBootRom: return "switch to the boot ROM";
        case Phase::WaitForBootRom: return "wait for the boot ROM";
        case Phase::Download: return "download";
        case Phase::WaitForAdapter: return "wait for the adapter";
        case Phase::VersionAfter: return "version after";
    }
    return "?";
}

const char* formatName(Format format) { return format == Format::Elf ? "elf" : "raw"; }

Format formatOf(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, "main") == 0 ? Format::Elf : Format::Raw;
}

ImageCheck checkLayout(const std::string& path) {
    ImageCheck c;
    c.format = formatOf(path);
    char why[200] = {};
    if (mld_check_image(path.c_str(), &c.frames, why, sizeof why) != 0) {
        const std::string hint = c.format == Format::Elf
                                     ? "give an ELF program built for the adapter's core, or the raw .bin image"
                                     : "download the image again";
        return refuse(c, "the image " + path + " is refused: " + why, hint);
    }
    c.ok = true;
    return c;
}

ImageCheck checkImage(const std::string& path, std::optional<Band> band) {
    ImageCheck c = checkLayout(path);
    // An ELF program carries no band.
    if (!c.ok || c.format == Format::Elf) return c;
    return checkBand(c, path, band);
}

void cancel() {
    g_cancel.store(true);
    mld_cancel();
}

Result run(const Request& request, const Callbacks& callbacks) {
    Result r;
    g_cancel.store(false);
    struct EndOfRun {
        ~EndOfRun() { g_cancel.store(false); }
    } endOfRun;
    auto enter = [&](Phase phase) {
        r.phase = phase;
        if (callbacks.phase) callbacks.phase(phase);
        return !cancelled();
    };
    auto failed = [&](std::string error, std::string hint = "") {
        r.outcome = Outcome::Failed;
        r.error = std::move(error);
        r.hint = std::move(hint);
        return r;
    };
    auto stopped = [&] {
        r.outcome = Outcome::Cancelled;
        return r;
    };
    r.format = formatOf(request.image);

    std::optional<Band> band = request.band;
    if (!request.bootRom) {
        // The image's own layout first: nothing is asked of the adapter for
        // a file the loader would refuse.
        if (!enter(Phase::CheckImage)) return stopped();
        if (ImageCheck c = checkLayout(request.image); !c.ok) return failed(c.error, c.hint);
        if (!enter(Phase::VersionBefore)) return stopped();
        get_version_info version{};
        enable_operation_request block{};
        unsigned code = mdif_GetVersion(&version);
        if (code == 0) code = mdif_GetEnableParam(&block);
        if (code != 0)
            return failed("the adapter on " + request.interface +
                              " did not answer: " + mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, code),
                          "check the cable and that the adapter is powered");
        r.versionBefore = version.fw_version;
        band = bandOfLof(block.lof);
        if (band == Band::Unknown)
            return failed("the adapter's band is not known (channel " + std::to_string(block.lof * 25) + " MHz)",
                          "set a channel of band D or E first");
    }
    if (!enter(Phase::CheckImage)) return stopped();
    const ImageCheck check = checkImage(request.image, band);
    if (!check.ok) return failed(check.error, check.hint);
    r.framesTotal = check.frames;

    if (!request.bootRom) {
        if (!enter(Phase::SwitchToBootRom)) return stopped();
        // FwUpgrade has no answer: the boot ROM's Request is the answer.
        if (mdif_fwUpgrade() != 1)
            return failed("could not send FwUpgrade on " + request.interface, "check that the interface is up");
    }

    if (!enter(Phase::WaitForBootRom)) return stopped();
    mld_request req{};
    req.image_path = request.image.c_str();
    req.interface_name = request.interface.c_str();
    req.target = request.node;
    req.wait_seconds = static_cast<std::int32_t>(request.waitSeconds);
    req.log_priority = request.logPriority;
    struct Relay {
        const Callbacks* callbacks;
        std::function<void(Phase)> enter;
        bool downloading = false;
    } relay{&callbacks, [&](Phase p) { enter(p); }};
    mld_callbacks cb{};
    cb.user = &relay;
    cb.progress = [](void* user, std::uint32_t sent, std::uint32_t total) {
        auto* rl = static_cast<Relay*>(user);
        if (!rl->downloading) {
            rl->downloading = true;
            rl->enter(Phase::Download);
        }
        if (rl->callbacks->progress) rl->callbacks->progress(sent, total);
    };
    cb.log = [](void* user, std::int32_t level, const char* text) {
        auto* rl = static_cast<Relay*>(user);
        if (rl->callbacks->log) rl->callbacks->log(level, text);
    };
    // A cancel that comes while the loader is starting would find no run to
    // end: the watcher repeats it until the download has returned.
    std::atomic<bool> loaderDone{false};
    std::thread watcher([&loaderDone] {
        while (!loaderDone.load()) {
            if (cancelled()) mld_cancel();
            std::this_thread::sleep_for(kCancelCheck);
        }
    });
    mld_run(&req, &cb, &r.loader);
    loaderDone = true;
    watcher.join();
    r.framesSent = r.loader.frames_sent;
    if (r.loader.frames_total) r.framesTotal = r.loader.frames_total;
    if (r.loader.outcome == MLD_OUTCOME_CANCELLED || cancelled()) return stopped();
    if (r.loader.outcome != MLD_OUTCOME_PASS) {
        if (r.loader.cause == MLD_CAUSE_NO_REQUEST || r.loader.cause == MLD_CAUSE_OTHER_TARGET)
            r.phase = Phase::WaitForBootRom;
        return failed(loaderFailure(r.loader));
    }

    // The adapter restarts from the new image: ask for its version until it
    // answers, within the same bound.
    if (!enter(Phase::WaitForAdapter)) return stopped();
    const auto until = Clock::now() + std::chrono::seconds(request.waitSeconds);
    get_version_info after{};
    unsigned code = MDIF_TIMEOUT;
    while (request.waitSeconds == 0 || Clock::now() < until) {
        if (mdif_IsAttached() || mdif_Attach(request.interface.c_str(), request.node)) {
            code = mdif_GetVersion(&after);
            if (code == 0) break;
        }
        if (!pause(kAskAgain)) return stopped();
    }
    if (code != 0)
        return failed("the adapter did not answer within " + std::to_string(request.waitSeconds) +
                          " s after the download on " + request.interface,
                      "power-cycle it");
    if (!enter(Phase::VersionAfter)) return stopped();
    r.versionAfter = after.fw_version;
    if (request.sameVersionFails && r.versionBefore && *r.versionBefore == after.fw_version)
        return failed(
            "the adapter still reports firmware " + coax::firmwareVersionText(after.fw_version) + " after the download",
            "the image may hold the same version, or the adapter kept its old firmware");
    r.outcome = Outcome::Passed;
    return r;
}

}  // namespace adapterops::upgrade
