// Builds adapter-to-host management frames for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coax/device_messages.hpp"
#include "coax/mgmt_frame.hpp"

namespace coaxtest {

inline std::vector<std::uint8_t> adapterFrame(std::uint16_t ctrl, const std::vector<std::uint8_t>& payload,
                                              std::uint8_t srcNode = coax::mgmt::kDefaultDeviceNode) {
    std::vector<std::uint8_t> frame(coax::mgmt::kHeaderSize + payload.size());
    coax::mgmt::fillHeader(frame, coax::mgmt::kHostNode, srcNode, ctrl, 0, static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + coax::mgmt::kHeaderSize);
    return frame;
}

// Payload offsets: the frame offsets less the header.
constexpr std::size_t payloadOffset(std::size_t frameOffset) { return frameOffset - coax::mgmt::kHeaderSize; }

inline std::vector<std::uint8_t> devTextPayload(std::uint32_t code, const std::string& text) {
    namespace dm = coax::device_messages;
    std::vector<std::uint8_t> p(payloadOffset(dm::Text) + text.size() + 1);
    coax::storeBe32(&p[payloadOffset(dm::TextCode)], code);
    std::copy(text.begin(), text.end(), p.begin() + static_cast<std::ptrdiff_t>(payloadOffset(dm::Text)));
    return p;
}

// DevLog payload (frame bytes 24..127): code, format text, category, four
// argument words least significant byte first, uptime.
inline std::vector<std::uint8_t> devLogPayload(std::uint32_t code, const std::string& format, std::uint8_t category,
                                               std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                                               std::uint32_t uptime) {
    namespace dm = coax::device_messages;
    std::vector<std::uint8_t> p(payloadOffset(dm::LogFrameSize));
    coax::storeBe32(&p[payloadOffset(dm::LogCode)], code);
    for (std::size_t i = 0; i < format.size() && i < dm::LogMaxFormat; ++i)
        p[payloadOffset(dm::LogFormat) + i] = static_cast<std::uint8_t>(format[i]);
    p[payloadOffset(dm::LogCategory)] = category;
    const std::uint32_t args[dm::LogArgCount] = {a0, a1, a2, a3};
    for (std::size_t i = 0; i < dm::LogArgCount; ++i) coax::storeLe32(&p[payloadOffset(dm::LogArgs) + 4 * i], args[i]);
    coax::storeBe32(&p[payloadOffset(dm::LogUptime)], uptime);
    return p;
}

}  // namespace coaxtest
