// What a raw firmware image file must be before any of it goes to a boot ROM.
//
// One rule for the loader's raw reader and for the console's image check, so
// that an image the console offers is one the loader sends, and the other way
// round. Header-only and free of any library, so both can include it.
#pragma once

#include <cstdint>

namespace coax::rawimage {

// File layout: the I section from 0x4000 up to the length words at 0x58000,
// the D section from 0x58020 and the N (RF) section from 0x64000 to the end.
constexpr std::uint32_t kIOffset = 0x4000;
constexpr std::uint32_t kWordsOffset = 0x58000;
constexpr std::uint32_t kILengthOffset = kWordsOffset + 4;
constexpr std::uint32_t kFirmwareChecksumOffset = kWordsOffset + 8;
constexpr std::uint32_t kRfChecksumOffset = kWordsOffset + 12;
constexpr std::uint32_t kBandWordOffset = kWordsOffset + 16;
constexpr std::uint32_t kDOffset = 0x58020;
constexpr std::uint32_t kNOffset = 0x64000;
// The N section's 40 KiB end the image: a file that stops earlier is cut.
constexpr std::uint32_t kImageSize = 0x6E000;
// The longest I section that ends before the words at 0x58000.
constexpr std::uint32_t kIMax = kWordsOffset - kIOffset;

enum class Fault {
    None,
    Short,  // the file ends before 0x6E000
    Long,  // the file goes on past 0x6E000: not an image of this layout
    ITooLong,  // the I-length word runs the I section into the words at 0x58000
};

constexpr Fault check(std::uint64_t fileSize, std::uint32_t iLength) {
    if (fileSize < kImageSize) return Fault::Short;
    if (fileSize > kImageSize) return Fault::Long;
    if (iLength > kIMax) return Fault::ITooLong;
    return Fault::None;
}

}  // namespace coax::rawimage
