// The status records an adapter answers GetParam with, as they travel in
// the result data (from frame offset 32): the firmware version record and
// the MAC-control record with its node table. Multi-byte fields are
// big-endian; the records are read and written through coax/bytes.hpp at
// these offsets, never cast.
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
constexpr std::size_t NodeCount = offsetof(Header, nodeCount);
constexpr std::size_t NodeTable = sizeof(Header);
constexpr std::size_t NodeSize = sizeof(Node);
constexpr std::size_t Size = NodeTable + MaxNodes * NodeSize;

// Fields of a node entry, from the entry's start.
constexpr std::size_t NodeId = offsetof(Node, nodeId);
constexpr std::size_t VersionWord = offsetof(Node, versionWord);
constexpr std::size_t MacAddress = offsetof(Node, macAddress);
constexpr std::size_t PhyRate = offsetof(Node, phyRate);
constexpr std::size_t Word20 = offsetof(Node, word20);
constexpr std::size_t Word24 = offsetof(Node, word24);
constexpr std::size_t Half28 = offsetof(Node, half28);
constexpr std::size_t PowerDbm = offsetof(Node, powerDbm);
constexpr std::size_t Half32 = offsetof(Node, half32);
constexpr std::size_t Word36 = offsetof(Node, word36);

// Where entry n starts in the record.
constexpr std::size_t nodeAt(std::size_t n) { return NodeTable + n * NodeSize; }

static_assert(NodeTable == 20 && NodeSize == 40 && Size == 660, "a 20-byte header and 16 entries of 40 bytes");
static_assert(LinkStatus == 4 && MyNodeId == 12 && NcNodeId == 13 && NodeCount == 16, "the header's fields");
static_assert(VersionWord == 4 && MacAddress == 8 && PhyRate == 16 && PowerDbm == 30 && Word36 == 36,
              "a node entry's fields");

}  // namespace mac_control

}  // namespace coax::status_records
