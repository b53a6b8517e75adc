// The frames of the adapter search: the requests it sends, and what each
// frame it captures says. Pure functions of bytes, so that they are tested
// without a network.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace coaxctl {

// What one captured frame says to the search. Pure: bytes in, reading out.
struct ProbeReading {
    enum Kind { Other, Version, Block, Cut, Refused, Stray, BootRequest } kind = Other;
    std::uint8_t node = 0;  // last byte of the sender's address
    std::uint32_t firmware = 0;  // Version: the firmware version word
    std::array<std::uint8_t, 6> mac{};  // Block: the adapter's MAC address
    std::int32_t status = 0;  // Refused: the adapter's status word
    std::uint32_t opId = 0;  // the op_id an answer echoes
};
ProbeReading readProbeFrame(std::span<const std::uint8_t> frame);

// The two requests of the search, as they go on the wire.
std::vector<std::uint8_t> probeRequest(std::uint32_t opId, std::uint32_t seq);

}  // namespace coaxctl
