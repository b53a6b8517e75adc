// Raw image reader: fixed D, N and I regions sent as numbered 1 KiB frames.
#pragma once

#include <cstdint>

#include "coax/raw_image.hpp"
#include "proto.hpp"

namespace romloader::rawbin {

constexpr std::uint32_t kIOffset = coax::rawimage::kIOffset;
constexpr std::uint32_t kWordsOffset = coax::rawimage::kWordsOffset;
constexpr std::uint32_t kDOffset = coax::rawimage::kDOffset;
constexpr std::uint32_t kNOffset = coax::rawimage::kNOffset;
constexpr std::uint32_t kIAddr = 0x5FF00178;
constexpr std::uint32_t kDAddr = 0x5FE00000;
constexpr std::uint32_t kNAddr = 0x5FE0C000;
constexpr std::uint32_t kMain = 0x5FF00640;
constexpr std::uint32_t kDFrames = 48;
constexpr std::uint32_t kNFrames = 40;
constexpr std::uint32_t kFixedFrames = kDFrames + kNFrames;
constexpr std::uint32_t kImageSize = coax::rawimage::kImageSize;

// Frame count for an I section of iLength bytes.
std::uint32_t frameCount(std::uint32_t iLength);
// File offset and load address of frame k (k below the frame count).
std::uint32_t fileOffset(std::uint32_t k);
std::uint32_t loadAddress(std::uint32_t k);

// Opens and checks the image: a file shorter than a whole image, or an
// I-length word that runs the I section into the words at 0x58000, is
// refused here, before anything is sent.
int init(const char* name, proto::ImageInfo* info);
// Reads the frame numbered by the download's send into payload (1024 bytes).
int readMem(std::uint8_t* payload, std::uint32_t* addr);
void close();
bool isOpen();

}  // namespace romloader::rawbin
