// The boot protocol's frames: IEEE 802.3 length-field frames between the
// loader (02:00:00:0a:08:fe) and the boot ROM (02:00:00:0a:08:<target>).
// The header is big-endian; the fields after it mix byte orders field by
// field, as each layout's comments say. Read and written through
// coax/bytes.hpp at the offsets below, never cast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coax/bytes.hpp"

namespace coax::boot {

// frame_type
enum FrameType : std::uint16_t { Request = 1, Init = 2, Program = 3, Ack = 4, Stats = 5 };

// Every frame starts with this header (big-endian fields).
struct HeaderLayout {
    std::uint8_t dst[6];
    std::uint8_t src[6];
    std::uint8_t lenType[2];  // 802.3 length: the bytes after this field
    std::uint8_t frameType[2];
    std::uint8_t xact[4];  // transaction id
    std::uint8_t hdrFormat[2];  // 3 in the loader's frames
    std::uint8_t paramLen[2];  // the loader's frames: parameter bytes after the header
};

// Request, boot ROM to loader.
struct RequestLayout {
    HeaderLayout header;
    std::uint8_t hardware[4];  // little-endian: bits 31..16 major, 7..0 minor
    std::uint8_t software[4];  // four signed bytes, shown a.b.c.d
};

// Init, loader to boot ROM: little-endian words.
struct InitLayout {
    HeaderLayout header;
    std::uint8_t prog[4];  // program version
    std::uint8_t main[4];  // entry address
    std::uint8_t frameCount[4];  // Program frames to come
    std::uint8_t update[4];
    std::uint8_t iLength[4];
    std::uint8_t dLength[4];
    std::uint8_t rfChecksum[4];
    std::uint8_t fwChecksum[4];
};

// Program, loader to boot ROM.
struct ProgramLayout {
    HeaderLayout header;
    std::uint8_t send[2];  // little-endian: this frame's number
    std::uint8_t next[2];  // little-endian: the next frame's, 0xFFFF after the last
    std::uint8_t addr[4];  // little-endian load address
    std::uint8_t payload[1024];
    std::uint8_t runningChecksum[4];  // big-endian, in the last frame only
};

// ACK, boot ROM to loader.
struct AckLayout {
    HeaderLayout header;
    std::uint8_t recv[2];  // little-endian: the frame received
    std::uint8_t req[2];  // little-endian: the frame wanted next, 0xFFFF in a final ACK
    std::uint8_t unused[4];
    std::uint8_t status[4];  // big-endian, final ACK: see AckStatus
};

// Stats, boot ROM to loader: 64-bit counters stored as two little-endian
// words, the high one first.
template <std::size_t Counters>
struct StatsLayout {
    HeaderLayout header;
    std::uint8_t send[2];  // little-endian
    std::uint8_t next[2];  // little-endian, 0xFFFF in the last Stats frame
    std::uint8_t statsType[4];  // little-endian: 1 receive, 2 transmit
    std::uint8_t counters[Counters][8];
};
constexpr std::size_t kRxCounterCount = 23;
constexpr std::size_t kTxCounterCount = 21;
using RxStatsLayout = StatsLayout<kRxCounterCount>;
using TxStatsLayout = StatsLayout<kTxCounterCount>;
constexpr std::uint32_t kRxStatsType = 1;
constexpr std::uint32_t kTxStatsType = 2;

enum AckStatus : std::uint32_t { AckStop = 1, AckComplete = 2, AckChecksumFailed = 3 };
constexpr std::uint16_t kNone = 0xFFFF;  // no next frame
constexpr std::uint16_t kHdrFormatValue = 3;
constexpr std::uint32_t kUpdateWord = 0x03500000;

// Header fields.
constexpr std::size_t kDst = offsetof(HeaderLayout, dst);
constexpr std::size_t kSrc = offsetof(HeaderLayout, src);
constexpr std::size_t kLenType = offsetof(HeaderLayout, lenType);
constexpr std::size_t kFrameType = offsetof(HeaderLayout, frameType);
constexpr std::size_t kXact = offsetof(HeaderLayout, xact);
constexpr std::size_t kHdrFormat = offsetof(HeaderLayout, hdrFormat);
constexpr std::size_t kParamLen = offsetof(HeaderLayout, paramLen);
constexpr std::size_t kHeaderSize = sizeof(HeaderLayout);

// The 802.3 length of a frame of size bytes: what follows the length field.
constexpr std::uint16_t lengthOf(std::size_t size) { return static_cast<std::uint16_t>(size - kFrameType); }

constexpr std::size_t kRequestSize = sizeof(RequestLayout);
constexpr std::size_t kInitSize = sizeof(InitLayout);
constexpr std::size_t kProgramSize = sizeof(ProgramLayout);
constexpr std::size_t kAckSize = sizeof(AckLayout);
constexpr std::size_t kRxStatsSize = sizeof(RxStatsLayout);
constexpr std::size_t kTxStatsSize = sizeof(TxStatsLayout);
constexpr std::uint16_t kRequestLen = lengthOf(kRequestSize);
constexpr std::uint16_t kInitLen = lengthOf(kInitSize);
constexpr std::uint16_t kProgramLen = lengthOf(kProgramSize);
constexpr std::uint16_t kAckLen = lengthOf(kAckSize);
constexpr std::uint16_t kRxStatsLen = lengthOf(kRxStatsSize);
constexpr std::uint16_t kTxStatsLen = lengthOf(kTxStatsSize);
// param_len of the loader's frames: 16 in an Init (the value the boot ROM
// has always been sent, though eight words follow), and in a Program the
// frame numbers, address and payload (the trailing checksum not counted).
constexpr std::uint16_t kInitParamLen = 16;
constexpr std::uint16_t kProgramParamLen =
    static_cast<std::uint16_t>(offsetof(ProgramLayout, runningChecksum) - kHeaderSize);

// Request fields.
constexpr std::size_t kRequestHardware = offsetof(RequestLayout, hardware);
constexpr std::size_t kRequestSoftware = offsetof(RequestLayout, software);
// Init fields.
constexpr std::size_t kInitProg = offsetof(InitLayout, prog);
constexpr std::size_t kInitMain = offsetof(InitLayout, main);
constexpr std::size_t kInitFrameCount = offsetof(InitLayout, frameCount);
constexpr std::size_t kInitUpdate = offsetof(InitLayout, update);
constexpr std::size_t kInitILength = offsetof(InitLayout, iLength);
constexpr std::size_t kInitDLength = offsetof(InitLayout, dLength);
constexpr std::size_t kInitRfChecksum = offsetof(InitLayout, rfChecksum);
constexpr std::size_t kInitFwChecksum = offsetof(InitLayout, fwChecksum);
// Program fields.
constexpr std::size_t kProgramSend = offsetof(ProgramLayout, send);
constexpr std::size_t kProgramNext = offsetof(ProgramLayout, next);
constexpr std::size_t kProgramAddr = offsetof(ProgramLayout, addr);
constexpr std::size_t kPayloadOffset = offsetof(ProgramLayout, payload);
constexpr std::size_t kPayloadSize = sizeof(ProgramLayout::payload);
constexpr std::size_t kRunningCsOffset = offsetof(ProgramLayout, runningChecksum);
// ACK fields.
constexpr std::size_t kAckRecv = offsetof(AckLayout, recv);
constexpr std::size_t kAckReq = offsetof(AckLayout, req);
constexpr std::size_t kAckStatus = offsetof(AckLayout, status);
// Stats fields (the same in both kinds).
constexpr std::size_t kStatsSend = offsetof(RxStatsLayout, send);
constexpr std::size_t kStatsNext = offsetof(RxStatsLayout, next);
constexpr std::size_t kStatsType = offsetof(RxStatsLayout, statsType);
constexpr std::size_t kStatsCounters = offsetof(RxStatsLayout, counters);
constexpr std::size_t kCounterSize = 8;

static_assert(kHeaderSize == 24 && kRequestLen == 18 && kInitLen == 42 && kProgramLen == 1046 && kAckLen == 22 &&
                  kRxStatsLen == 202 && kTxStatsLen == 186,
              "the 802.3 lengths the boot ROM checks");
static_assert(kProgramParamLen == 1032 && kRunningCsOffset == 1056, "Program layout");

// The running image checksum: 16-bit little-endian words added to prev,
// carries folded back, not inverted. An odd last byte is not counted; it
// never arises, since a Program payload is 1024 bytes.
constexpr std::uint32_t endAroundCarrySum(std::uint32_t prev, std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = prev;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += loadLe16(bytes.data() + i);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

}  // namespace coax::boot
