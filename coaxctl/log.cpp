// coaxctl log: the adapter's own messages as they arrive.
//
// The tool opens a capture of its own for the adapter's frames: it sees
// each one when it arrives, with its sender, whatever node sent it, and a
// run that follows for hours never loses a line to a full queue. The lines
// are made by the device library's exported formatter, so they read
// exactly as a link's log does.
#include <cstdio>
#include <string>
#include <utility>

#include "adapterops.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"
#include "log_frames.hpp"
#include "raw_link.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

namespace mgmt = coax::mgmt;
using Clock = std::chrono::steady_clock;

constexpr auto kQuiet = std::chrono::seconds(1);  // without --follow: stop after a quiet second
constexpr auto kAtMost = std::chrono::seconds(10);  // and in any case after this

}  // namespace

int runLog(const Options& options) {
    Failure failure;
    const auto interface = findInterface(options.interface, &failure);
    if (!interface) return fail(failure);
    std::string error;
    const std::string filter = "ether[12:2]=0x8870 and ether dst " + mgmt::nodeMacText(mgmt::kHostNode);
    auto capture = RawCapture::open(*interface, filter, &error);
    if (!capture) return fail(explainOpenFailure(*interface, error));
    catchInterrupt();
    if (!options.json)
        std::fprintf(stderr, "coaxctl: the adapter's messages on %s%s\n", interface->c_str(),
                     options.follow ? " (Ctrl-C ends)" : "");
    const auto started = Clock::now();
    auto lastSeen = started;
    std::size_t shown = 0;
    std::vector<std::uint8_t> frame;
    while (!interrupted()) {
        const auto now = Clock::now();
        if (!options.follow && (now - lastSeen >= kQuiet || now - started >= kAtMost)) break;
        RawCapture* waiting[] = {capture.get()};
        RawCapture::waitAny(waiting, std::chrono::milliseconds(200));
        for (;;) {
            const auto got = capture->next(frame, &error);
            if (got == RawCapture::Read::None) break;
            if (got == RawCapture::Read::Error)
                return fail("the capture on " + *interface + " ended: " + error, "the interface went away");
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
    }
    // As journalctl says when it has nothing to show; on standard error, so
    // that standard output holds messages only.
    if (shown == 0 && !options.json)
        std::fprintf(stderr, "coaxctl: no messages from the adapter on %s\n", interface->c_str());
    return kExitOk;
}

}  // namespace coaxctl
