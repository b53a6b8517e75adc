#include "log_frames.hpp"

#include <cstdio>
#include <utility>

#include "adapterops.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"

namespace coaxctl {
namespace {

namespace mgmt = coax::mgmt;
constexpr std::size_t kNotifyBytesShown = 16;

}  // namespace

// The adapter's text and log lines read exactly as a link's log shows
// them: the device library's exported formatter makes them.
LogMessage describeLogFrame(std::span<const std::uint8_t> frame) {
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

}  // namespace coaxctl
