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
#include "raw_link.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

namespace mgmt = coax::mgmt;
using Clock = std::chrono::steady_clock;

constexpr auto kQuiet = std::chrono::seconds(1);  // without --follow: stop after a quiet second
constexpr auto kAtMost = std::chrono::seconds(10);  // and in any case after this
constexpr std::size_t kNotifyBytesShown = 16;

struct Message {
    const char* kind = nullptr;  // null: not a message of the adapter
    std::string text;
};

Message describe(std::span<const std::uint8_t> frame) {
    if (frame.size() < mgmt::kHeaderSize) return {};
    const std::uint16_t ctrl = coax::Reader(frame).be16(mgmt::kCtrl);
    if (ctrl == mgmt::DevText || ctrl == mgmt::DevLog) {
        auto line = adapterops::deviceMessageLine(frame, true);
        if (!line) return {};
        return {ctrl == mgmt::DevText ? "text" : "log", std::move(*line)};
    }
    if (ctrl == mgmt::BootReq)
        return {"boot_request", mgmt::macText(frame.subspan(mgmt::kSrcMac, 6)) + ": boot request"};
    if (mgmt::isNotify(ctrl)) {
        char head[48];
        std::snprintf(head, sizeof head, ": notification 0x%04x:", ctrl);
        std::string text = mgmt::macText(frame.subspan(mgmt::kSrcMac, 6)) + head;
        for (std::size_t i = mgmt::kHeaderSize; i < frame.size() && i < mgmt::kHeaderSize + kNotifyBytesShown; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02x", frame[i]);
            text += byte;
        }
        return {"notify", text};
    }
    return {};
}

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
            const Message m = describe(frame);
            if (!m.kind) continue;
            lastSeen = Clock::now();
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
    return kExitOk;
}

}  // namespace coaxctl
