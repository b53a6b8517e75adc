// coaxctl upgrade: finds the adapter (or its boot ROM), then runs the shared
// upgrade sequence of adapterops and shows its progress and outcome.
//
// Every phase has its bound and its own failure, named by the sequence; the
// tool adds what a person types next. Ctrl-C cancels the sequence: one line
// says where it stopped and how to recover, exit status 130.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "discover.hpp"
#include "session.hpp"
#include "upgrade.hpp"

namespace coaxctl {
namespace {

namespace up = adapterops::upgrade;

constexpr int kBarWidth = 40;
constexpr int kExitInterrupted = 130;
// How long the boot ROM's first Request and the adapter's answer after a
// download are waited for unless --wait says otherwise.
constexpr unsigned kUpgradeWaitSeconds = 60;

struct Progress {
    bool json = false;
    bool bar = false;
    bool barShown = false;
    int shownTenth = -1;
};

void drawBar(Progress& p, int percent, std::uint32_t sent, std::uint32_t total) {
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d %%  %u of %u frames", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent, sent, total);
    std::fflush(stderr);
    p.barShown = true;
}

void showProgress(Progress& p, std::uint32_t sent, std::uint32_t total) {
    const int percent = total ? static_cast<int>(std::uint64_t{sent} * 100 / total) : 0;
    if (p.bar) {
        drawBar(p, percent, sent, total);
        return;
    }
    if (percent / 10 == p.shownTenth) return;
    p.shownTenth = percent / 10;
    if (p.json) printJson({{"phase", "download"}, {"percent", percent / 10 * 10}, {"frames_sent", sent}});
    else std::fprintf(stderr, "coaxctl: download %d %%\n", percent / 10 * 10);
}

void onInterrupt(int) { up::cancel(); }

std::string recoverCommand(const std::string& image, const std::string& interface) {
    return "coaxctl upgrade --boot-rom " + image + " --interface " + interface;
}

// For --boot-rom: the interface on which a boot ROM asks, and its node; or
// the reason to stop at once (an adapter that answers as running firmware
// is not in its boot ROM, whatever the option says).
std::optional<Failure> findBootRom(const Options& options, std::string& interface, unsigned& node) {
    const SearchLimits limits{std::chrono::milliseconds(1000), std::chrono::milliseconds(550), {}};
    const Search search =
        options.interface.empty() ? adapterops::findAdapters(limits) : adapterops::findAdapters({interface}, limits);
    const FoundAdapter* rom = nullptr;
    const FoundAdapter* running = nullptr;
    int roms = 0;
    for (const auto& a : search.adapters) {
        if (a.bootRom) {
            if (!rom) rom = &a;
            ++roms;
        } else if (!running) {
            running = &a;
        }
    }
    if (roms > 1 && options.interface.empty())
        return Failure{"boot ROMs ask on " + search.adapters[0].interface + " and " + search.adapters[1].interface,
                       "name one with --interface"};
    if (rom) {
        interface = rom->interface;
        node = rom->node;
        return std::nullopt;
    }
    if (running) {
        const std::string firmware = running->firmware ? coax::firmwareVersionText(*running->firmware) : "unknown";
        return Failure{"the adapter on " + running->interface + " answers as running firmware " + firmware +
                           ", not from its boot ROM",
                       "upgrade it without --boot-rom: coaxctl upgrade " + options.words[1] + " --interface " +
                           running->interface};
    }
    // A boot ROM that is not heard yet may still come (a power-cycle): with
    // a named interface the download waits for it within --wait.
    if (options.interface.empty())
        return Failure{"no adapter waits in its boot ROM on any Ethernet interface",
                       "power-cycle the adapter, or name the interface with --interface"};
    return std::nullopt;
}

}  // namespace

int runUpgrade(const Options& options) {
    const std::string image = options.words[1];
    Progress progress;
    progress.json = options.json;
    progress.bar = !options.json && isatty(STDERR_FILENO) == 1;

    up::Request request;
    request.image = image;
    request.bootRom = options.bootRom;
    request.waitSeconds = options.waitSeconds.value_or(kUpgradeWaitSeconds);
    // The loader's lines only when asked for: a failure is one line of its own.
    request.logPriority = options.verbose ? 5 : 0;
    if (options.band) request.band = *options.band == 'D' ? adapterops::Band::D : adapterops::Band::E;
    if (options.band && !options.bootRom)
        return usage("--band is for --boot-rom; a running adapter tells its own band");

    // The device link stays attached through the sequence (the session
    // detaches when it ends).
    Failure failure;
    const std::optional<Session> session =
        options.bootRom ? std::optional<Session>() : Session::open(options.interface, &failure);
    if (options.bootRom) {
        std::string interface = options.interface;
        unsigned node = coax::mgmt::kDefaultDeviceNode;
        // Nothing goes to the adapter for a file the loader would refuse.
        if (up::ImageCheck c = up::checkImage(image, request.band); !c.ok) return fail(c.error, c.hint);
        if (auto f = findBootRom(options, interface, node)) return fail(*f);
        request.interface = interface;
        request.node = static_cast<std::uint8_t>(node);
        initDeviceLink();  // for the adapter's answer after the download
    } else {
        if (!session) return fail("the adapter is not answering: " + failure.error, failure.hint);
        request.interface = session->interface();
    }

    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    up::Callbacks callbacks;
    callbacks.phase = [&](up::Phase phase) {
        if (phase == up::Phase::WaitForBootRom && !options.json)
            std::fprintf(stderr, "coaxctl: downloading %s (%s) on %s\n", image.c_str(),
                         up::formatName(up::formatOf(image)), request.interface.c_str());
    };
    callbacks.progress = [&](std::uint32_t sent, std::uint32_t total) { showProgress(progress, sent, total); };
    if (options.verbose)
        callbacks.log = [&](int level, const std::string& text) {
            static constexpr const char* kLevels[] = {"emerg", "alert", "crit", "err", "warn", "note", "info", "debug"};
            if (progress.barShown) {
                std::fputc('\n', stderr);
                progress.barShown = false;
            }
            std::fprintf(stderr, "coaxctl: loader: %s %s\n", level >= 0 && level <= 7 ? kLevels[level] : "?",
                         text.c_str());
        };
    const up::Result result = up::run(request, callbacks);
    if (progress.barShown) std::fputc('\n', stderr);
    if (!session) adapterops::detach();

    const std::string& interface = request.interface;
    const bool inBootRom = result.loader.rom_heard && result.loader.outcome != MLD_OUTCOME_PASS;
    const bool switched = options.bootRom || result.phase >= up::Phase::WaitForBootRom;
    if (result.outcome == up::Outcome::Cancelled) {
        Failure stop;
        if (inBootRom)
            stop = {"interrupted after " + std::to_string(result.framesSent) + " of " +
                        std::to_string(result.framesTotal) + " frames: the adapter waits in its boot ROM",
                    "load it with: " + recoverCommand(image, interface)};
        else if (switched && result.phase <= up::Phase::Download)
            stop = {"interrupted before a boot ROM answered on " + interface +
                        (options.bootRom ? std::string() : std::string(" (FwUpgrade was sent)")),
                    "to load it: " + recoverCommand(image, interface)};
        else if (switched)
            stop = {"interrupted while waiting for the adapter after the download on " + interface,
                    "see whether it answers with: coaxctl status --interface " + interface};
        else stop = {"interrupted before anything was sent to the adapter", ""};
        // On a terminal the way to load the adapter stays on the line; the
        // wait after the download ends there as it always has.
        const bool hintOnTheLine = inBootRom || (switched && result.phase <= up::Phase::Download);
        if (options.json) fail(stop);
        else if (hintOnTheLine) std::fprintf(stderr, "\ncoaxctl: %s; %s\n", stop.error.c_str(), stop.hint.c_str());
        else std::fprintf(stderr, "\ncoaxctl: %s\n", stop.error.c_str());
        return kExitInterrupted;
    }
    if (result.outcome == up::Outcome::Failed) {
        std::string hint = result.hint;
        if (result.loader.cause == MLD_CAUSE_NO_REQUEST)
            hint = options.bootRom ? "power-cycle the adapter so that its boot ROM asks again"
                                   : "the adapter did not enter its boot ROM; power-cycle it and try --boot-rom";
        else if (result.loader.cause == MLD_CAUSE_OTHER_TARGET)
            hint = "the boot ROM answers at node " + std::to_string(result.loader.other_target);
        else if (inBootRom)
            hint = "the adapter waits in its boot ROM: load it with: " + recoverCommand(image, interface);
        else if (result.phase == up::Phase::WaitForAdapter)
            hint = "power-cycle it; if it still does not answer, load it with: " + recoverCommand(image, interface);
        return fail(result.error, hint);
    }

    const std::string format = up::formatName(result.format);
    const auto& before = result.versionBefore;
    if (options.json) {
        printJson({{"interface", interface},
                   {"image", image},
                   {"format", format},
                   {"firmware_before", before ? Json(coax::firmwareVersionText(*before)) : Json(nullptr)},
                   {"firmware_after", coax::firmwareVersionText(result.versionAfter)},
                   {"frames_sent", result.framesSent}});
    } else if (before) {
        std::fprintf(out(), "Upgraded the adapter on %s: firmware %s -> %s (%u frames)\n", interface.c_str(),
                     coax::firmwareVersionText(*before).c_str(), coax::firmwareVersionText(result.versionAfter).c_str(),
                     result.framesSent);
    } else {
        std::fprintf(out(), "Loaded the adapter on %s from its boot ROM: it reports firmware %s (%u frames)\n",
                     interface.c_str(), coax::firmwareVersionText(result.versionAfter).c_str(), result.framesSent);
    }
    return kExitOk;
}

}  // namespace coaxctl
