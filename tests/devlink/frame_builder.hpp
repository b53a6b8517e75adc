// Builds adapter-to-host management frames for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coax/mgmt_frame.hpp"

namespace coaxtest {

inline std::vector<std::uint8_t> adapterFrame(std::uint16_t ctrl, const std::vector<std::uint8_t>& payload,
                                              std::uint8_t srcNode = coax::mgmt::kDefaultDeviceNode) {
    std::vector<std::uint8_t> frame(coax::mgmt::kHeaderSize + payload.size());
    coax::mgmt::fillHeader(frame, coax::mgmt::kHostNode, srcNode, ctrl, 0, static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + coax::mgmt::kHeaderSize);
    return frame;
}

inline std::vector<std::uint8_t> devTextPayload(std::uint32_t code, const std::string& text) {
    std::vector<std::uint8_t> p(4 + text.size() + 1);
    coax::storeBe32(p.data(), code);
    std::copy(text.begin(), text.end(), p.begin() + 4);
    return p;
}

// DevLog payload (frame bytes 24..127): code, format text, category, four
// argument words least significant byte first, uptime.
inline std::vector<std::uint8_t> devLogPayload(std::uint32_t code, const std::string& format, std::uint8_t category,
                                               std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                                               std::uint32_t uptime) {
    std::vector<std::uint8_t> p(104);
    coax::storeBe32(&p[0], code);
    for (std::size_t i = 0; i < format.size() && i < 78; ++i) p[4 + i] = static_cast<std::uint8_t>(format[i]);
    p[83] = category;
    coax::storeLe32(&p[84], a0);
    coax::storeLe32(&p[88], a1);
    coax::storeLe32(&p[92], a2);
    coax::storeLe32(&p[96], a3);
    coax::storeBe32(&p[100], uptime);
    return p;
}

}  // namespace coaxtest
