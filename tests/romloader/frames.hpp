// Builders of the boot ROM's frames for loader tests.
#pragma once

#include <cstdint>
#include <vector>

#include "coax/boot_frames.hpp"
#include "coax/bytes.hpp"
#include "proto.hpp"

namespace romtest {

namespace boot = coax::boot;

inline std::vector<std::uint8_t> romHeader(std::size_t size, std::uint16_t lenType, std::uint16_t type,
                                           std::uint32_t xact, std::uint8_t target = 252) {
    std::vector<std::uint8_t> f(size, 0);
    const std::uint8_t host[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, 0xfe};
    const std::uint8_t rom[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, target};
    std::copy(host, host + 6, f.begin());
    std::copy(rom, rom + 6, f.begin() + 6);
    coax::Writer w(f);
    w.be16(boot::kLenType, lenType);
    w.be16(boot::kFrameType, type);
    w.be32(boot::kXact, xact);
    return f;
}

inline std::vector<std::uint8_t> request(std::uint32_t xact = 1, std::uint8_t target = 252) {
    auto f = romHeader(boot::kRequestSize, boot::kRequestLen, boot::Request, xact, target);
    coax::Writer w(f);
    w.le32(boot::kRequestHardware, 0x00020005);  // hardware 2.5
    const std::uint8_t software[4] = {1, 2, 3, 0xfc};  // 1.2.3.-4
    w.bytes(boot::kRequestSoftware, software);
    return f;
}

inline std::vector<std::uint8_t> ack(std::uint16_t recv, std::uint16_t req, std::uint32_t status = 0,
                                     std::uint8_t target = 252) {
    auto f = romHeader(boot::kAckSize, boot::kAckLen, boot::Ack, 0x80000000u | req, target);
    coax::Writer w(f);
    w.le16(boot::kAckRecv, recv);
    w.le16(boot::kAckReq, req);
    w.be32(boot::kAckStatus, status);
    return f;
}

inline std::vector<std::uint8_t> stats(std::uint32_t type, std::uint16_t next, std::uint16_t lenType) {
    auto f = romHeader(static_cast<std::size_t>(lenType) + boot::kFrameType, lenType, boot::Stats, 7);
    coax::Writer w(f);
    w.le16(boot::kStatsSend, 1);
    w.le16(boot::kStatsNext, next);
    w.le32(boot::kStatsType, type);
    return f;
}

}  // namespace romtest
