// ELF image reader: packs the loadable sections into a stream of
// self-describing segments, 1 KiB per Program frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto.hpp"

namespace romloader::elf {

constexpr std::size_t kMaxSections = 32;
constexpr std::size_t kMaxFrames = 512;
constexpr std::uint32_t kFrameBytes = 1024;
constexpr std::uint32_t kTerminator = 0xFFFFFFFF;
constexpr std::uint32_t kIL = 0x54000;
constexpr std::uint32_t kDL = 0xC000;
constexpr std::uint32_t kChecksumWord = 0xA0A0A0A0;
constexpr std::uint64_t kXp70AddrLimit = 0x500000;
// Largest ELF file read: the loadable part fits 512 frames, the rest is
// symbols and debug sections.
constexpr std::uint64_t kMaxFileSize = 64u << 20;

enum FrameFlag : std::uint8_t {
    FirstAddr = 0x01,
    FirstSize = 0x02,
    LaterAddr = 0x04,
    LaterSize = 0x08,
    EndsImage = 0x10
};

struct Section {
    std::uint64_t addr = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

struct Segment {
    std::uint32_t addr = 0;  // load address of the piece
    std::uint32_t length = 0;
    std::uint64_t offset = 0;  // file offset of the piece
    std::uint64_t sectionSize = 0;
    bool addrWord = false;
    bool sizeWord = false;
};

struct Frame {
    std::uint32_t start = 0;
    std::uint32_t used = 0;
    std::uint8_t flags = 0;
    std::vector<Segment> segments;
};

enum class PackResult { Ok, NoSections, TooManyFrames };

// Packs sections (already sorted) into frames; pure.
PackResult pack(const std::vector<Section>& sections, std::vector<Frame>* frames);
// Sorts by address as signed 32-bit numbers (low 32 bits).
void sortSections(std::vector<Section>& sections);

// Lays out the payload of one frame; readPiece fills a piece's bytes from the
// file and returns false on a failed read (the piece then stays zero).
template <class ReadPiece>
bool layoutPayload(const Frame& frame, bool last, std::uint8_t* payload, ReadPiece readPiece);

int init(proto::ImageInfo* info, const char* name);
int readMem(std::uint32_t* addr, std::uint8_t* payload);
void release();
bool isOpen();

// The parsed tables of the open image (for the dumps and for tests).
const std::vector<Section>& sections();
const std::vector<Frame>& frames();
bool is64();

}  // namespace romloader::elf
