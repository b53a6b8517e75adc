// Builders of the boot ROM's frames for loader tests.
#pragma once

#include <cstdint>
#include <vector>

#include "coax/bytes.hpp"
#include "proto.hpp"

namespace romtest {

inline std::vector<std::uint8_t> romHeader(std::size_t size, std::uint16_t lenType, std::uint16_t type,
                                           std::uint32_t xact, std::uint8_t target = 252) {
    std::vector<std::uint8_t> f(size, 0);
    const std::uint8_t host[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, 0xfe};
    const std::uint8_t rom[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, target};
    std::copy(host, host + 6, f.begin());
    std::copy(rom, rom + 6, f.begin() + 6);
    coax::Writer w(f);
    w.be16(12, lenType);
    w.be16(14, type);
    w.be32(16, xact);
    return f;
}

inline std::vector<std::uint8_t> request(std::uint32_t xact = 1, std::uint8_t target = 252) {
    auto f = romHeader(32, 18, 1, xact, target);
    coax::Writer w(f);
    w.le32(24, 0x00020005);  // hardware 2.5
    f[28] = 1;
    f[29] = 2;
    f[30] = 3;
    f[31] = 0xfc;  // -4
    return f;
}

inline std::vector<std::uint8_t> ack(std::uint16_t recv, std::uint16_t req, std::uint32_t status = 0,
                                     std::uint8_t target = 252) {
    auto f = romHeader(36, 22, 4, 0x80000000u | req, target);
    coax::Writer w(f);
    w.le16(24, recv);
    w.le16(26, req);
    w.be32(32, status);
    return f;
}

inline std::vector<std::uint8_t> stats(std::uint32_t type, std::uint16_t next, std::uint16_t lenType) {
    auto f = romHeader(static_cast<std::size_t>(lenType) + 14, lenType, 5, 7);
    coax::Writer w(f);
    w.le16(24, 1);
    w.le16(26, next);
    w.le32(28, type);
    return f;
}

}  // namespace romtest
