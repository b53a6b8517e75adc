// How status values read to a person; shared by the command-line tool and
// the desktop application so both say the same thing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace coax {

// Firmware version word: bit 31 beta, bit 30 series ("G2" rather than
// "v2"), bits 29..16 and 15..0 the two numbers.
inline std::string firmwareVersionText(std::uint32_t word) {
    char text[32];
    const unsigned a = (word >> 16) & 0x3fff;
    const unsigned b = word & 0xffff;
    int n = std::snprintf(text, sizeof text, (word & 0x40000000u) ? "G2.%d.%d" : "v2.%d.%d", a, b);
    if ((word & 0x80000000u) && n > 0 && static_cast<std::size_t>(n) < sizeof text)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " (Beta)");
    return text;
}

// MoCA version of a node from bits 31..24 of its version word; empty when
// the code is not one of the known versions.
inline std::string mocaVersionText(std::uint32_t versionWord) {
    switch (versionWord >> 24) {
        case 0x20: return "2.0";
        case 0x11: return "1.1";
        case 0x00: return "1.0";
        default: return "";
    }
}

}  // namespace coax
