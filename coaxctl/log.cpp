// coaxctl log: the adapter's own messages as they arrive.
//
// The tool opens a device link of its own to any node on the interface and
// takes each message the link receives through its message sink: it sees
// each one when it arrives, with its sender, whatever node sent it, and a
// run that follows for hours never loses a line to a full queue. The lines
// are made by the device library's exported formatter, so they read
// exactly as a link's log does.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "adapterops.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "log_frames.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

namespace mgmt = coax::mgmt;
using Clock = std::chrono::steady_clock;

constexpr auto kQuiet = std::chrono::seconds(1);  // without --follow: stop after a quiet second
constexpr auto kAtMost = std::chrono::seconds(10);  // and in any case after this
constexpr auto kTurn = std::chrono::milliseconds(200);  // the longest wait between looks at Ctrl-C and the link

// What the library said about a link it could not open.
std::string gOpenFailure;
void keepOpenFailure(const char* text) { gOpenFailure = text ? text : ""; }

// Frames handed over by the link's receive thread, taken by the tool's.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<std::uint8_t>> frames;

    static void take(void* user, const std::uint8_t* frame, std::size_t length) {
        auto* self = static_cast<Inbox*>(user);
        {
            std::lock_guard lock(self->mutex);
            self->frames.emplace_back(frame, frame + length);
        }
        self->arrived.notify_one();
    }
    std::deque<std::vector<std::uint8_t>> wait(std::chrono::milliseconds atMost) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, atMost, [this] { return !frames.empty(); });
        return std::exchange(frames, {});
    }
};

}  // namespace

int runLog(const Options& options) {
    Failure failure;
    const auto interface = findInterface(options.interface, &failure);
    if (!interface) return fail(failure);
    gOpenFailure.clear();
    adapterops::Link link = adapterops::openLink(*interface, MDIF_ANY_DEVICE_NODE, keepOpenFailure);
    if (!link) return fail(explainOpenFailure(*interface, gOpenFailure));
    Inbox inbox;
    adapterops::setMessageSink(link, &Inbox::take, &inbox);
    // The link's own log is not shown; its queue is left to drop old lines.
    catchInterrupt();
    if (!options.json)
        std::fprintf(stderr, "coaxctl: the adapter's messages on %s%s\n", interface->c_str(),
                     options.follow ? " (Ctrl-C ends)" : "");
    const auto started = Clock::now();
    auto lastSeen = started;
    std::size_t shown = 0;
    int status = kExitOk;
    while (!interrupted()) {
        const auto now = Clock::now();
        if (!options.follow && (now - lastSeen >= kQuiet || now - started >= kAtMost)) break;
        for (const auto& frame : inbox.wait(kTurn)) {
            const LogMessage m = describeLogFrame(frame);
            if (!m.kind) continue;
            lastSeen = Clock::now();
            ++shown;
            if (options.json)
                printJson({{"time", timestamp()},
                           {"interface", *interface},
                           {"sender", mgmt::macText(std::span<const std::uint8_t>(frame).subspan(mgmt::kSrcMac, 6))},
                           {"kind", m.kind},
                           {"text", m.text}});
            else {
                std::fprintf(out(), "%s %s\n", timestamp().c_str(), m.text.c_str());
                std::fflush(out());
            }
        }
        if (!adapterops::isAttached(link)) {
            status = fail("the link to " + *interface + " was lost", "the interface went away");
            break;
        }
    }
    // No frame is handed over once the sink is gone; then the link closes.
    adapterops::setMessageSink(link, nullptr, nullptr);
    adapterops::closeLink(link);
    if (status != kExitOk) return status;
    // As journalctl says when it has nothing to show; on standard error, so
    // that standard output holds messages only.
    if (shown == 0 && !options.json)
        std::fprintf(stderr, "coaxctl: no messages from the adapter on %s\n", interface->c_str());
    return kExitOk;
}

}  // namespace coaxctl
