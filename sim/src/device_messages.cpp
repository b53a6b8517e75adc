#include "coaxsim/device_messages.hpp"

#include <algorithm>

#include "coax/mgmt_frame.hpp"

namespace coaxsim {

namespace mgmt = coax::mgmt;

Frame buildDeviceFrame(std::uint8_t srcNode, std::uint16_t ctrl, std::uint32_t seq,
                       std::span<const std::uint8_t> payload) {
    Frame f(mgmt::kHeaderSize + payload.size());
    mgmt::fillHeader(f, mgmt::kHostNode, srcNode, ctrl, seq, static_cast<std::uint16_t>(payload.size()));
    coax::Writer(f).bytes(mgmt::kHeaderSize, payload);
    return f;
}

Frame buildDevText(std::uint8_t srcNode, std::uint32_t seq, std::uint32_t code, std::string_view text) {
    // Keep the frame within a standard Ethernet payload.
    text = text.substr(0, 1400);
    Frame payload(4 + text.size() + 1);
    coax::Writer w(payload);
    w.be32(0, code);
    w.bytes(4, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return buildDeviceFrame(srcNode, mgmt::DevText, seq, payload);
}

Frame buildDevLog(std::uint8_t srcNode, std::uint32_t seq, const DevLogRecord& rec) {
    Frame f(kDevLogFrameSize);
    mgmt::fillHeader(f, mgmt::kHostNode, srcNode, mgmt::DevLog, seq,
                     static_cast<std::uint16_t>(kDevLogFrameSize - mgmt::kHeaderSize));
    coax::Writer w(f);
    w.be32(mgmt::kHeaderSize, rec.code);
    const std::size_t n = std::min(rec.format.size(), kDevLogMaxFormat);
    w.bytes(kDevLogFormat, std::span(reinterpret_cast<const std::uint8_t*>(rec.format.data()), n));
    w.u8(kDevLogCategory, rec.category);
    for (std::size_t i = 0; i < rec.args.size(); ++i) w.le32(kDevLogArgs + 4 * i, rec.args[i]);
    w.be32(kDevLogUptime, rec.uptimeSeconds);
    return f;
}

Frame buildNotify(std::uint8_t srcNode, std::uint32_t seq, std::uint16_t ctrl, std::span<const std::uint8_t> payload) {
    Frame body(mgmt::kNotifySize);
    std::copy_n(payload.begin(), std::min(payload.size(), body.size()), body.begin());
    return buildDeviceFrame(srcNode, ctrl, seq, body);
}

Frame buildBootReq(std::uint8_t srcNode, std::uint32_t seq) { return buildDeviceFrame(srcNode, mgmt::BootReq, seq, {}); }

}  // namespace coaxsim
