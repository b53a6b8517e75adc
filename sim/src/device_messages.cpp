#include "coaxsim/device_messages.hpp"

#include <algorithm>

#include "coax/device_messages.hpp"
#include "coax/mgmt_frame.hpp"

namespace coaxsim {

namespace mgmt = coax::mgmt;
namespace dm = coax::device_messages;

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
    Frame f(dm::Text + text.size() + 1);
    mgmt::fillHeader(f, mgmt::kHostNode, srcNode, mgmt::DevText, seq,
                     static_cast<std::uint16_t>(f.size() - mgmt::kHeaderSize));
    coax::Writer w(f);
    w.be32(dm::TextCode, code);
    w.bytes(dm::Text, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return f;
}

Frame buildDevLog(std::uint8_t srcNode, std::uint32_t seq, const DevLogRecord& rec) {
    Frame f(dm::LogFrameSize);
    mgmt::fillHeader(f, mgmt::kHostNode, srcNode, mgmt::DevLog, seq,
                     static_cast<std::uint16_t>(dm::LogFrameSize - mgmt::kHeaderSize));
    coax::Writer w(f);
    w.be32(mgmt::kHeaderSize, rec.code);
    const std::size_t n = std::min(rec.format.size(), dm::LogMaxFormat);
    w.bytes(dm::LogFormat, std::span(reinterpret_cast<const std::uint8_t*>(rec.format.data()), n));
    w.u8(dm::LogCategory, rec.category);
    for (std::size_t i = 0; i < rec.args.size(); ++i) w.le32(dm::LogArgs + 4 * i, rec.args[i]);
    w.be32(dm::LogUptime, rec.uptimeSeconds);
    return f;
}

Frame buildNotify(std::uint8_t srcNode, std::uint32_t seq, std::uint16_t ctrl, std::span<const std::uint8_t> payload) {
    Frame body(mgmt::kNotifySize);
    std::copy_n(payload.begin(), std::min(payload.size(), body.size()), body.begin());
    return buildDeviceFrame(srcNode, ctrl, seq, body);
}

Frame buildBootReq(std::uint8_t srcNode, std::uint32_t seq) {
    return buildDeviceFrame(srcNode, mgmt::BootReq, seq, {});
}

}  // namespace coaxsim
