// The firmware image check before an upgrade: does a raw image file suit the
// adapter's band, and does its RF block carry the checksum it claims?
//
// The desktop application's upgrade page and coaxctl upgrade judge a file by
// this one rule. Header-only and free of any library (no Qt, no libpcap), so
// the application's fuzz build and the tool can both include it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "coax/bytes.hpp"
#include "coax/raw_image.hpp"

namespace coax::imagecheck {

// Band words of a raw image.
constexpr std::uint32_t kBandDWord = 100;
constexpr std::uint32_t kBandEWord = 101;
constexpr std::uint32_t kRfDataSize = rawimage::kImageSize - rawimage::kNOffset;

// The 16-bit end-around-carry sum of little-endian words, not inverted: the
// loader's running checksum too. An odd last byte counts as the low byte of
// a word whose high byte is zero, as if the bytes were padded to a whole
// word. The image check never meets one: it sums the RF block, 0xA000 bytes
// taken from the file and zero-filled past its end, an even length.
inline std::uint16_t checksum(std::span<const std::uint8_t> bytes) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; bytes.size() - i >= 2; i += 2) sum += static_cast<std::uint32_t>(bytes[i] | bytes[i + 1] << 8);
    if (i < bytes.size()) sum += bytes[i];
    while (sum >> 16) sum = (sum & 0xffffu) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

struct Inspection {
    std::uint64_t fileSize = 0;
    std::uint32_t bandWord = 0;  // little-endian word at 0x58010, 0 when the file is not longer than that
    std::uint32_t storedChecksum = 0;  // word at 0x5800C
    std::uint16_t computedChecksum = 0;  // over the RF block, zero-filled past the end of the file
    rawimage::Fault fault = rawimage::Fault::Short;  // size and I-length word as the loader's reader judges them
};

// Judges the start of a file (its first 0x6E000 bytes, or all of it when it
// is shorter) of fileSize bytes.
inline Inspection inspect(std::uint64_t fileSize, std::span<const std::uint8_t> head) {
    Inspection r;
    r.fileSize = fileSize;
    if (fileSize <= rawimage::kBandWordOffset) return r;
    auto le32 = [&head](std::size_t at) { return at + 4 <= head.size() ? loadLe32(head.data() + at) : 0u; };
    r.bandWord = le32(rawimage::kBandWordOffset);
    r.storedChecksum = le32(rawimage::kRfChecksumOffset);
    r.fault = rawimage::check(fileSize, le32(rawimage::kILengthOffset));
    std::vector<std::uint8_t> rf(kRfDataSize, 0);
    for (std::size_t i = 0; i < kRfDataSize && rawimage::kNOffset + i < head.size(); ++i)
        rf[i] = head[rawimage::kNOffset + i];
    r.computedChecksum = checksum(rf);
    return r;
}

// The band word an adapter of band D (bandFlag 0) or E (1) takes; 0 for any
// other flag, which no image fits.
constexpr std::uint32_t bandWordFor(int bandFlag) {
    return bandFlag == 0 ? kBandDWord : bandFlag == 1 ? kBandEWord : 0;
}

enum class Verdict { Valid, Unreadable, Cut, Oversized, ITooLong, WrongBand, BadChecksum };

inline Verdict judge(const Inspection& i, int bandFlag) {
    if (i.fault == rawimage::Fault::Short) return Verdict::Cut;
    if (i.fault == rawimage::Fault::Long) return Verdict::Oversized;
    if (i.fault == rawimage::Fault::ITooLong) return Verdict::ITooLong;
    if (bandWordFor(bandFlag) == 0 || i.bandWord != bandWordFor(bandFlag)) return Verdict::WrongBand;
    // Compared as 32-bit words: a stored word with its upper half set never matches.
    if (i.storedChecksum != i.computedChecksum) return Verdict::BadChecksum;
    return Verdict::Valid;
}

// Reads at most the image's size from path. False when the file cannot be
// opened or read.
inline bool readHead(const std::string& path, std::uint64_t& fileSize, std::vector<std::uint8_t>& head) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        fileSize = static_cast<std::uint64_t>(size);
        head.resize(static_cast<std::size_t>(fileSize < rawimage::kImageSize ? fileSize : rawimage::kImageSize));
        ok = std::fread(head.data(), 1, head.size(), f) == head.size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace coax::imagecheck
