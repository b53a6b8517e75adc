#include "log_frames.hpp"

#include <cstdio>

#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "device_messages.hpp"  // devlink's formatting of the adapter's frames

namespace coaxctl {
namespace {

namespace mgmt = coax::mgmt;
constexpr std::size_t kNotifyBytesShown = 16;

}  // namespace

LogMessage describeLogFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < mgmt::kHeaderSize) return {};
    const std::uint16_t ctrl = coax::Reader(frame).be16(mgmt::kCtrl);
    switch (devlink::classifyCtrl(ctrl)) {
        case devlink::FrameKind::DevText: return {"text", devlink::formatDevText(frame, true)};
        case devlink::FrameKind::DevLog: return {"log", devlink::formatDevLog(frame, true)};
        case devlink::FrameKind::BootReq:
            return {"boot_request", mgmt::macText(frame.subspan(mgmt::kSrcMac, 6)) + ": boot request"};
        case devlink::FrameKind::Notify: {
            char head[48];
            std::snprintf(head, sizeof head, ": notification 0x%04x:", ctrl);
            std::string text = mgmt::macText(frame.subspan(mgmt::kSrcMac, 6)) + head;
            for (std::size_t i = mgmt::kHeaderSize; i < frame.size() && i < mgmt::kHeaderSize + kNotifyBytesShown;
                 ++i) {
                char byte[4];
                std::snprintf(byte, sizeof byte, " %02x", frame[i]);
                text += byte;
            }
            return {"notify", text};
        }
        default: return {};
    }
}

}  // namespace coaxctl
