// Small ELF files for reader tests, and a decoder of the segment stream the
// loader packs them into.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "coax/bytes.hpp"

namespace romtest {

struct SectionSpec {
    std::string name;
    std::uint32_t type = 1;  // PROGBITS
    std::uint64_t flags = 2;  // ALLOC
    std::uint64_t addr = 0;
    std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 7);
    return v;
}

// An executable with four (empty) program headers and at least seven
// section headers: null, the given ones, padding, .shstrtab.
inline std::vector<std::uint8_t> buildElf(bool is64, std::uint16_t machine, std::vector<SectionSpec> sections,
                                          std::size_t minSections = 7, std::uint16_t programs = 4) {
    while (sections.size() + 2 < minSections)
        sections.push_back({".pad" + std::to_string(sections.size()), 1, 0, 0, {0}});
    const std::size_t ehsize = is64 ? 64 : 52, phentsize = is64 ? 56 : 32, shentsize = is64 ? 64 : 40;
    std::vector<std::uint8_t> out(ehsize + phentsize * programs, 0);
    std::vector<std::uint32_t> nameOffsets, dataOffsets;
    std::string strtab(1, '\0');
    for (const SectionSpec& s : sections) {
        nameOffsets.push_back(static_cast<std::uint32_t>(strtab.size()));
        strtab += s.name + '\0';
        while (out.size() % 4) out.push_back(0);
        dataOffsets.push_back(static_cast<std::uint32_t>(out.size()));
        if (s.type != 8) out.insert(out.end(), s.data.begin(), s.data.end());
    }
    const auto strName = static_cast<std::uint32_t>(strtab.size());
    strtab += std::string(".shstrtab") + '\0';
    const auto strOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), strtab.begin(), strtab.end());
    while (out.size() % 8) out.push_back(0);
    const std::size_t shoff = out.size();
    const std::size_t shnum = sections.size() + 2;
    out.resize(shoff + shentsize * shnum, 0);
    auto put64 = [&](std::size_t at, std::uint64_t v) {
        coax::storeLe32(&out[at], static_cast<std::uint32_t>(v));
        coax::storeLe32(&out[at + 4], static_cast<std::uint32_t>(v >> 32));
    };
    auto header = [&](std::size_t i, std::uint32_t name, std::uint32_t type, std::uint64_t flags, std::uint64_t addr,
                      std::uint64_t offset, std::uint64_t size) {
        std::size_t at = shoff + shentsize * i;
        coax::storeLe32(&out[at], name);
        coax::storeLe32(&out[at + 4], type);
        if (is64) {
            put64(at + 8, flags);
            put64(at + 16, addr);
            put64(at + 24, offset);
            put64(at + 32, size);
            put64(at + 48, 4);
        } else {
            coax::storeLe32(&out[at + 8], static_cast<std::uint32_t>(flags));
            coax::storeLe32(&out[at + 12], static_cast<std::uint32_t>(addr));
            coax::storeLe32(&out[at + 16], static_cast<std::uint32_t>(offset));
            coax::storeLe32(&out[at + 20], static_cast<std::uint32_t>(size));
            coax::storeLe32(&out[at + 32], 4);
        }
    };
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionSpec& s = sections[i];
        header(i + 1, nameOffsets[i], s.type, s.flags, s.addr, dataOffsets[i], s.data.size());
    }
    header(shnum - 1, strName, 3, 0, 0, strOffset, strtab.size());
    const std::uint8_t ident[16] = {0x7f, 'E', 'L', 'F', static_cast<std::uint8_t>(is64 ? 2 : 1), 1, 1};
    std::copy(ident, ident + 16, out.begin());
    coax::storeLe16(&out[16], 2);
    coax::storeLe16(&out[18], machine);
    coax::storeLe32(&out[20], 1);
    if (is64) {
        put64(32, 64);
        put64(40, shoff);
        coax::storeLe16(&out[52], 64);
        coax::storeLe16(&out[54], static_cast<std::uint16_t>(phentsize));
        coax::storeLe16(&out[56], programs);
        coax::storeLe16(&out[58], static_cast<std::uint16_t>(shentsize));
        coax::storeLe16(&out[60], static_cast<std::uint16_t>(shnum));
        coax::storeLe16(&out[62], static_cast<std::uint16_t>(shnum - 1));
    } else {
        coax::storeLe32(&out[28], 52);
        coax::storeLe32(&out[32], static_cast<std::uint32_t>(shoff));
        coax::storeLe16(&out[40], 52);
        coax::storeLe16(&out[42], static_cast<std::uint16_t>(phentsize));
        coax::storeLe16(&out[44], programs);
        coax::storeLe16(&out[46], static_cast<std::uint16_t>(shentsize));
        coax::storeLe16(&out[48], static_cast<std::uint16_t>(shnum));
        coax::storeLe16(&out[50], static_cast<std::uint16_t>(shnum - 1));
    }
    return out;
}

// Rebuilds memory from the payloads of a packed image, the way a boot ROM
// reads the stream: address word, size word, data (after address mod 4 zero
// bytes, padded to a word), a section's data running on into the next frame.
// Returns false when the stream does not end with the terminator.
inline bool decodeSegments(const std::vector<std::vector<std::uint8_t>>& payloads,
                           std::map<std::uint32_t, std::uint8_t>* memory) {
    enum { WantAddr, WantSize, Data } state = WantAddr;
    std::uint32_t addr = 0, remaining = 0;
    for (const auto& p : payloads) {
        std::size_t pos = 0;
        while (pos < p.size()) {
            if (state == WantAddr) {
                if (pos + 4 > p.size()) break;
                addr = coax::loadLe32(&p[pos]);
                pos += 4;
                if (addr == 0xFFFFFFFF) return true;
                state = WantSize;
            } else if (state == WantSize) {
                if (pos + 4 > p.size()) break;
                remaining = coax::loadLe32(&p[pos]);
                pos += 4;
                state = Data;
            } else {
                std::size_t lead = addr % 4;
                if (pos + lead >= p.size()) break;
                std::size_t n = std::min<std::size_t>(remaining, p.size() - pos - lead);
                for (std::size_t i = 0; i < n; ++i) (*memory)[addr + static_cast<std::uint32_t>(i)] = p[pos + lead + i];
                pos += (lead + n + 3) / 4 * 4;
                addr += static_cast<std::uint32_t>(n);
                remaining -= static_cast<std::uint32_t>(n);
                if (remaining == 0) state = WantAddr;
            }
        }
    }
    return false;
}

}  // namespace romtest
