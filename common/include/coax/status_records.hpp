// The status records an adapter answers GetParam with, as they travel in
// the result data (from frame offset 32): the firmware version record, the
// MAC-control record with its node table, the full-mesh-rate records and a
// link profile. Multi-byte fields are big-endian; the records are read and
// written through coax/bytes.hpp at these offsets, never cast.
#pragma once

#include <cstddef>
#include <cstdint>

namespace coax::status_records {

namespace version {

struct Layout {
    std::uint8_t word0[4];
    std::uint8_t word1[4];
    std::uint8_t fwVersion[4];  // bit 31 beta, bit 30 series, bits 29..16 and 15..0 the numbers
    std::uint8_t word3[4];
    std::uint8_t word4[4];
    std::uint8_t word5[4];
    std::uint8_t word6[4];
    std::uint8_t tail[32];  // passed on as received
};

constexpr std::size_t Size = sizeof(Layout);
constexpr std::size_t Word0 = offsetof(Layout, word0);
constexpr std::size_t Word1 = offsetof(Layout, word1);
constexpr std::size_t FwVersion = offsetof(Layout, fwVersion);
constexpr std::size_t Word3 = offsetof(Layout, word3);
constexpr std::size_t Word4 = offsetof(Layout, word4);
constexpr std::size_t Word5 = offsetof(Layout, word5);
constexpr std::size_t Word6 = offsetof(Layout, word6);
constexpr std::size_t Tail = offsetof(Layout, tail);
constexpr std::size_t TailSize = sizeof(Layout::tail);

static_assert(Size == 60 && FwVersion == 8 && Word3 == 12 && Tail == 28, "the version record's fields");

}  // namespace version

namespace mac_control {

struct Header {
    std::uint8_t word0[4];
    std::uint8_t linkStatus[4];  // 0: no coax network
    std::uint8_t word8[4];
    std::uint8_t myNodeId[1];
    std::uint8_t ncNodeId[1];  // the network coordinator
    std::uint8_t bytes14[2];
    std::uint8_t nodeCount[4];  // as the adapter claims it, even above 16
};

struct Node {
    std::uint8_t byte0[1];
    std::uint8_t nodeId[1];
    std::uint8_t bytes2[2];
    std::uint8_t versionWord[4];  // bits 31..24: 0x20 MoCA 2.0, 0x11 1.1, 0x00 1.0
    std::uint8_t macAddress[6];
    std::uint8_t bytes14[2];
    std::uint8_t phyRate[4];  // bit/s
    std::uint8_t word20[4];
    std::uint8_t word24[4];
    std::uint8_t half28[2];
    std::uint8_t powerDbm[2];  // signed
    std::uint8_t half32[2];
    std::uint8_t bytes34[2];
    std::uint8_t word36[4];
};

constexpr std::size_t MaxNodes = 16;
constexpr std::size_t Word0 = offsetof(Header, word0);
constexpr std::size_t LinkStatus = offsetof(Header, linkStatus);
constexpr std::size_t Word8 = offsetof(Header, word8);
constexpr std::size_t MyNodeId = offsetof(Header, myNodeId);
constexpr std::size_t NcNodeId = offsetof(Header, ncNodeId);
constexpr std::size_t HeaderBytes14 = offsetof(Header, bytes14);
constexpr std::size_t NodeCount = offsetof(Header, nodeCount);
constexpr std::size_t NodeTable = sizeof(Header);
constexpr std::size_t NodeSize = sizeof(Node);
constexpr std::size_t Size = NodeTable + MaxNodes * NodeSize;

// Fields of a node entry, from the entry's start.
constexpr std::size_t Byte0 = offsetof(Node, byte0);
constexpr std::size_t NodeId = offsetof(Node, nodeId);
constexpr std::size_t Bytes2 = offsetof(Node, bytes2);
constexpr std::size_t VersionWord = offsetof(Node, versionWord);
constexpr std::size_t MacAddress = offsetof(Node, macAddress);
constexpr std::size_t Bytes14 = offsetof(Node, bytes14);
constexpr std::size_t PhyRate = offsetof(Node, phyRate);
constexpr std::size_t Word20 = offsetof(Node, word20);
constexpr std::size_t Word24 = offsetof(Node, word24);
constexpr std::size_t Half28 = offsetof(Node, half28);
constexpr std::size_t PowerDbm = offsetof(Node, powerDbm);
constexpr std::size_t Half32 = offsetof(Node, half32);
constexpr std::size_t Bytes34 = offsetof(Node, bytes34);
constexpr std::size_t Word36 = offsetof(Node, word36);

// Where entry n starts in the record.
constexpr std::size_t nodeAt(std::size_t n) { return NodeTable + n * NodeSize; }

static_assert(NodeTable == 20 && NodeSize == 40 && Size == 660, "a 20-byte header and 16 entries of 40 bytes");
static_assert(LinkStatus == 4 && MyNodeId == 12 && NcNodeId == 13 && NodeCount == 16, "the header's fields");
static_assert(VersionWord == 4 && MacAddress == 8 && PhyRate == 16 && PowerDbm == 30 && Word36 == 36,
              "a node entry's fields");

}  // namespace mac_control

namespace full_mesh_rate {

// The result data: a record count, then the records back to back, each
// 8 + 8 * (entry_count + extra_count) bytes.
struct Answer {
    std::uint8_t recordCount[4];
};

struct RecordHeader {
    std::uint8_t entryCount[1];  // rate entries after the header
    std::uint8_t extraCount[1];  // trailing entries after the rate entries
    std::uint8_t half2[2];  // copied, not interpreted
    std::uint8_t word4[4];  // converted, not interpreted
};

// Rate entry e describes the link to node e.
struct Entry {
    std::uint8_t byte0[1];
    std::uint8_t moca2[1];  // nonzero: a MoCA 2.0 link
    std::uint8_t cpLen[1];  // cyclic-prefix length
    std::uint8_t byte3[1];
    std::uint8_t bitsPerSymbol[2];
    std::uint8_t half6[2];  // converted, not interpreted
};

// A trailing entry: converted, not interpreted by the host.
struct TrailingEntry {
    std::uint8_t word0[4];
    std::uint8_t half4[2];
    std::uint8_t bytes6[2];  // copied unchanged
};

constexpr std::size_t RecordCount = offsetof(Answer, recordCount);
constexpr std::size_t FirstRecord = sizeof(Answer);

// Fields of a record, from the record's start.
constexpr std::size_t EntryCount = offsetof(RecordHeader, entryCount);
constexpr std::size_t ExtraCount = offsetof(RecordHeader, extraCount);
constexpr std::size_t Half2 = offsetof(RecordHeader, half2);
constexpr std::size_t Word4 = offsetof(RecordHeader, word4);
constexpr std::size_t HeaderSize = sizeof(RecordHeader);
constexpr std::size_t EntrySize = sizeof(Entry);

// Fields of a rate entry, from the entry's start.
constexpr std::size_t Moca2 = offsetof(Entry, moca2);
constexpr std::size_t CpLen = offsetof(Entry, cpLen);
constexpr std::size_t BitsPerSymbol = offsetof(Entry, bitsPerSymbol);
constexpr std::size_t Half6 = offsetof(Entry, half6);

// Fields of a trailing entry, from the entry's start.
constexpr std::size_t TrailingWord0 = offsetof(TrailingEntry, word0);
constexpr std::size_t TrailingHalf4 = offsetof(TrailingEntry, half4);
constexpr std::size_t TrailingBytes6 = offsetof(TrailingEntry, bytes6);

// Where entry n starts in its record; the trailing entries follow the rate
// entries, so trailing entry x of a record with e rate entries is entry e + x.
constexpr std::size_t entryAt(std::size_t n) { return HeaderSize + n * EntrySize; }
// Bytes of a record with this many rate and trailing entries.
constexpr std::size_t recordSize(std::size_t entries, std::size_t extras) { return entryAt(entries + extras); }

static_assert(FirstRecord == 4 && HeaderSize == 8 && EntrySize == 8 && sizeof(TrailingEntry) == EntrySize,
              "a count, then records of an 8-byte header and 8-byte entries");
static_assert(EntryCount == 0 && ExtraCount == 1 && Half2 == 2 && Word4 == 4, "the record header's fields");
static_assert(Moca2 == 1 && CpLen == 2 && BitsPerSymbol == 4 && Half6 == 6, "a rate entry's fields");
static_assert(TrailingWord0 == 0 && TrailingHalf4 == 4 && TrailingBytes6 == 6, "a trailing entry's fields");
static_assert(recordSize(16, 1) == 144, "a 16-node record with one trailing entry");

}  // namespace full_mesh_rate

namespace link_profile {

// One node's link profile. The host converts the word at 4 and computes a
// PHY rate from cp_len and the bit-loading table; the other fields are as
// the adapter fills them.
struct Layout {
    std::uint8_t nodeId[1];
    std::uint8_t selector[1];
    std::uint8_t profileCode[2];  // 128 + profile number
    std::uint8_t rate[4];  // bit/s, the word the host converts
    std::uint8_t usedCarriers[4];
    std::uint8_t moca2[1];
    std::uint8_t bytes13[2];
    std::uint8_t cpLen[1];  // cyclic-prefix length
    std::uint8_t bytes16[20];
    std::uint8_t bitLoading[256];  // 512 four-bit values, the even sub-carrier in the high nibble
};

constexpr std::size_t Size = sizeof(Layout);
constexpr std::size_t NodeId = offsetof(Layout, nodeId);
constexpr std::size_t Selector = offsetof(Layout, selector);
constexpr std::size_t ProfileCode = offsetof(Layout, profileCode);
constexpr std::size_t Rate = offsetof(Layout, rate);
constexpr std::size_t UsedCarriers = offsetof(Layout, usedCarriers);
constexpr std::size_t Moca2 = offsetof(Layout, moca2);
constexpr std::size_t CpLen = offsetof(Layout, cpLen);
constexpr std::size_t BitLoading = offsetof(Layout, bitLoading);
constexpr std::size_t BitLoadingSize = sizeof(Layout::bitLoading);

static_assert(Size == 292 && BitLoading == 36 && BitLoadingSize == 256, "a 292-byte profile, bit loading from 36");
static_assert(ProfileCode == 2 && Rate == 4 && UsedCarriers == 8 && Moca2 == 12 && CpLen == 15, "the profile's fields");

}  // namespace link_profile

}  // namespace coax::status_records
