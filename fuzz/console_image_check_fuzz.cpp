// Firmware image files into the upgrade page's check: the band word, the
// stored RF checksum and the RF block, read from a file of any length.
//
// The words sit at 0x5800C and the RF block at 0x64000..0x6E000, so the input
// is laid into a sparse file of that size:
//   byte 0      band flag of the adapter, modulo 3: 0 band D, 1 band E,
//               2 none known yet (flag 9)
//   byte 1      where the file ends, modulo 4: 0 short of the words (0..0xFFFF bytes),
//               1 among the words (0x58000..0x5801F), 2 inside the RF block,
//               3 past it (0x6E000..0x6FFFF)
//   bytes 2-3   little-endian position of the end within that stretch
//   bytes 4-11  the eight bytes at 0x5800C: stored checksum, then band word
//   bytes 12-15 the I-length word at 0x58004
//   the rest    the start of the RF block
// Each verdict is compared with one worked out here from the same bytes, so a
// file read that drifts from the bytes on disk stops the run too.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QString>

#include "coax/raw_image.hpp"
#include "image_check.hpp"

namespace {

constexpr std::size_t kWords = 0x5800C;  // first of the two words the check reads
constexpr std::size_t kILength = 0x58004;
constexpr std::uint32_t kIMax = 0x58000 - 0x4000;  // the I section may not run into the words

std::size_t fileLength(std::uint8_t stretch, std::uint16_t at) {
    switch (stretch % 4) {
        case 0: return at;
        case 1: return 0x58000 + at % 0x20;
        case 2: return coaxconsole::kRfDataOffset + at % coaxconsole::kRfDataSize;
        default: return coaxconsole::kRfDataOffset + coaxconsole::kRfDataSize + at % 0x2000;
    }
}

std::uint32_t le32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[] = "/tmp/console_image_fuzzXXXXXX";
    static int fd = mkstemp(path);
    if (fd < 0 || size < 16) return 0;

    constexpr int kFlags[3] = {0, 1, 9};
    const int flag = kFlags[data[0] % 3];
    const std::size_t length = fileLength(data[1], static_cast<std::uint16_t>(data[2] | data[3] << 8));
    std::array<std::uint8_t, 8> words{};
    std::copy(data + 4, data + 12, words.begin());
    std::array<std::uint8_t, 4> iLength{};
    std::copy(data + 12, data + 16, iLength.begin());
    std::vector<std::uint8_t> rf(coaxconsole::kRfDataSize, 0);
    std::copy(data + 16, data + 16 + std::min<std::size_t>(size - 16, rf.size()), rf.begin());

    // What the file holds: zeros but for the words and the RF block, cut at its length.
    const std::size_t wordsKept = length > kWords ? std::min<std::size_t>(length - kWords, words.size()) : 0;
    const std::size_t rfKept = length > std::size_t(coaxconsole::kRfDataOffset)
                                   ? std::min<std::size_t>(length - coaxconsole::kRfDataOffset, rf.size())
                                   : 0;
    const std::size_t iKept = length > kILength ? std::min<std::size_t>(length - kILength, iLength.size()) : 0;
    std::fill(words.begin() + wordsKept, words.end(), 0);
    std::fill(iLength.begin() + iKept, iLength.end(), 0);
    std::fill(rf.begin() + rfKept, rf.end(), 0);
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(length)) != 0) return 0;
    if (pwrite(fd, words.data(), wordsKept, kWords) != static_cast<ssize_t>(wordsKept)) return 0;
    if (pwrite(fd, iLength.data(), iKept, kILength) != static_cast<ssize_t>(iKept)) return 0;
    if (pwrite(fd, rf.data(), rfKept, coaxconsole::kRfDataOffset) != static_cast<ssize_t>(rfKept)) return 0;

    const coaxconsole::ImageCheck got = coaxconsole::checkFirmwareImage(QString::fromLocal8Bit(path), flag);

    // Nothing is read from a file that ends at or before the band word's offset;
    // a band word cut short reads as 0.
    coaxconsole::ImageCheck want;
    if (length > std::size_t(coaxconsole::kBandWordOffset)) {
        want.storedChecksum = le32(words.data());
        want.bandWord = wordsKept == words.size() ? le32(words.data() + 4) : 0;
        // zeros add nothing to the sum, so summing what is there will do
        want.computedChecksum = coaxconsole::imageChecksum(rf.data(), static_cast<int>(rfKept));
    }
    // Whole: the file reaches the end of the RF block but not past the end
    // of an image, and its I section stops short of the words.
    want.whole = length >= std::size_t(coaxconsole::kRfDataOffset) + coaxconsole::kRfDataSize &&
                 length <= coax::rawimage::kImageSize && le32(iLength.data()) <= kIMax;
    want.valid = want.whole && ((want.bandWord == 100 && flag == 0) || (want.bandWord == 101 && flag == 1)) &&
                 want.storedChecksum == want.computedChecksum;
    if (got.bandWord != want.bandWord || got.storedChecksum != want.storedChecksum ||
        got.computedChecksum != want.computedChecksum || got.whole != want.whole || got.valid != want.valid) {
        std::fprintf(stderr, "length 0x%zx flag %d: band 0x%x/0x%x stored 0x%x/0x%x sum 0x%x/0x%x valid %d/%d\n",
                     length, flag, got.bandWord, want.bandWord, got.storedChecksum, want.storedChecksum,
                     got.computedChecksum, want.computedChecksum, got.valid, want.valid);
        std::abort();
    }
    return 0;
}
