// What the capture helper lets through. The helper is the one program that
// holds CAP_NET_RAW; the tools reach the wire through it, so it captures and
// sends only the two protocols, and only between management addresses
// (02:00:00:0a:08:xx): membership of the group that may run it means "may
// talk to the adapter", never "may capture or forge any frame".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "coax/boot_frames.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"

namespace coax::capture {

// The capture filter, fixed: management frames (EtherType 0x8870) and boot
// frames (802.3 length field), from or to a management address.
inline constexpr const char* kFilter =
    "(ether proto 0x8870 or ether[12:2] <= 1500)"
    " and ((ether[0:4] = 0x0200000a and ether[4] = 0x08) or (ether[6:4] = 0x0200000a and ether[10] = 0x08))";

// The largest frame either protocol sends: a whole management command
// record behind its header, within an Ethernet frame.
inline constexpr std::size_t kMaxFrame = 1514;

inline bool isManagementAddress(std::span<const std::uint8_t> mac) {
    for (std::size_t i = 0; i < mgmt::kMacPrefix.size(); ++i)
        if (mac[i] != mgmt::kMacPrefix[i]) return false;
    return true;
}

// Why a frame a program asked to send may not go out; empty when it may.
// Both addresses must be management addresses; the frame is a management
// frame whose length field fits it, or a boot frame from the loader (Init
// or Program) whose 802.3 length is the frame's.
inline std::string refusalOf(std::span<const std::uint8_t> frame) {
    if (frame.size() < mgmt::kHeaderSize) return "cut short (" + std::to_string(frame.size()) + " bytes)";
    if (frame.size() > kMaxFrame) return "too long (" + std::to_string(frame.size()) + " bytes)";
    if (!isManagementAddress(frame.subspan(mgmt::kDstMac, 6))) return "addressed outside the management addresses";
    if (!isManagementAddress(frame.subspan(mgmt::kSrcMac, 6))) return "sent from outside the management addresses";
    const std::uint16_t type = loadBe16(frame.data() + mgmt::kEtherTypeOff);
    if (type == mgmt::kEtherType) {
        if (loadBe16(frame.data() + mgmt::kHdrFormat) != mgmt::kHdrFormatValue) return "management header format";
        if (loadBe16(frame.data() + mgmt::kLength) > frame.size() - mgmt::kHeaderSize)
            return "management length field past the frame";
        return {};
    }
    if (type > 1500)
        return "EtherType 0x" + [&] {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", type);
            return std::string(hex);
        }() + " is neither protocol";
    if (frame.size() < boot::kHeaderSize) return "boot frame cut short";
    if (type != boot::lengthOf(frame.size())) return "802.3 length does not match the frame";
    const std::uint16_t frameType = loadBe16(frame.data() + boot::kFrameType);
    if (frameType != boot::Init && frameType != boot::Program) return "boot frame type a loader does not send";
    if (loadBe16(frame.data() + boot::kHdrFormat) != boot::kHdrFormatValue) return "boot header format";
    return {};
}

}  // namespace coax::capture
