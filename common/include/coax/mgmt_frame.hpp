// Management frames (EtherType 0x8870): addresses, header layout and codes.
//
// Shared by the device library, which sends requests, and the simulated
// adapter, which answers them; both build and read frames through these
// offsets only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "coax/bytes.hpp"

namespace coax::mgmt {

constexpr std::uint16_t kEtherType = 0x8870;
constexpr std::uint8_t kHostNode = 0xfe;
constexpr std::uint8_t kDefaultDeviceNode = 0xfc;
constexpr std::uint8_t kAnyDeviceNode = 0xff;
constexpr std::array<std::uint8_t, 5> kMacPrefix{0x02, 0x00, 0x00, 0x0a, 0x08};

// The 24-byte header of every management frame; every multi-byte field is
// big-endian. Each field is a byte array of its width, so the offsets below
// come from this one description.
struct HeaderLayout {
    std::uint8_t dstMac[6];
    std::uint8_t srcMac[6];
    std::uint8_t etherType[2];
    std::uint8_t ctrl[2];  // request or response code (below)
    std::uint8_t seq[4];  // the sender's frame counter
    std::uint8_t hdrFormat[2];  // always 2
    std::uint8_t length[2];  // payload bytes after the header
};

// A SetParam/GetParam request: the operation, then its argument words.
struct ParamRequestLayout {
    HeaderLayout header;
    std::uint8_t opId[4];
    std::uint8_t args[996];
};

// Any response: the adapter's status word; SetParam/GetParam responses then
// echo the request's op_id and carry the result data.
struct ResponseLayout {
    HeaderLayout header;
    std::uint8_t status[4];
    std::uint8_t echoOpId[4];
    std::uint8_t resultData[992];
};

constexpr std::size_t kDstMac = offsetof(HeaderLayout, dstMac);
constexpr std::size_t kSrcMac = offsetof(HeaderLayout, srcMac);
constexpr std::size_t kEtherTypeOff = offsetof(HeaderLayout, etherType);
constexpr std::size_t kCtrl = offsetof(HeaderLayout, ctrl);
constexpr std::size_t kSeq = offsetof(HeaderLayout, seq);
constexpr std::size_t kHdrFormat = offsetof(HeaderLayout, hdrFormat);
constexpr std::size_t kLength = offsetof(HeaderLayout, length);
constexpr std::size_t kHeaderSize = sizeof(HeaderLayout);
constexpr std::uint16_t kHdrFormatValue = 2;

constexpr std::size_t kOpId = offsetof(ParamRequestLayout, opId);
constexpr std::size_t kArgs = offsetof(ParamRequestLayout, args);
constexpr std::size_t kStatus = offsetof(ResponseLayout, status);
constexpr std::size_t kEchoOpId = offsetof(ResponseLayout, echoOpId);
constexpr std::size_t kResultData = offsetof(ResponseLayout, resultData);

// The frame record a host builds requests in and copies responses into
// (NpIf_Command), and the payload of a notification (notify_event: frame
// bytes 24..555).
constexpr std::size_t kCommandSize = sizeof(ResponseLayout);
constexpr std::size_t kNotifySize = 532;

static_assert(kCtrl == 14 && kLength == 22 && kHeaderSize == 24, "the management header");
static_assert(kArgs == 28 && kResultData == 32 && kCommandSize == 1024 && sizeof(ParamRequestLayout) == 1024,
              "request and response payloads");

// Request codes; the response code is the request code plus 0x80.
enum Ctrl : std::uint16_t {
    DisableOp = 0x0201,
    EnableOp = 0x0202,
    SetParam = 0x0203,
    GetParam = 0x0204,
    FwUpgrade = 0x0207,
    SetWatchdog = 0x0208,
    ReCalibrate = 0x0209,
    CfgRecovery = 0x020a,
    DevText = 0xfffd,
    DevLog = 0xfffc,
    BootReq = 0x0001,
};
constexpr std::uint16_t kResponseBit = 0x80;
constexpr std::uint16_t responseCode(std::uint16_t request) { return request + kResponseBit; }
constexpr bool isResponse(std::uint16_t ctrl) { return ctrl >= 0x0280 && ctrl <= 0x028f; }
constexpr bool isNotify(std::uint16_t ctrl) { return ctrl >= 0x0290 && ctrl <= 0x029f; }

// GetParam / SetParam operation identifiers.
namespace op {
constexpr std::uint32_t SpanSetting = 0x00010001;
constexpr std::uint32_t ContinuousTx = 0x00020001;
constexpr std::uint32_t MacControl = 2;
constexpr std::uint32_t PhyControl = 3;
constexpr std::uint32_t LinkProfiles = 4;
constexpr std::uint32_t FullMeshRate = 7;
constexpr std::uint32_t AllStats = 10;
constexpr std::uint32_t Version = 12;
constexpr std::uint32_t PowerState = 20;
constexpr std::uint32_t EnableParams = 26;
constexpr std::uint32_t FlashEnableParams = 28;
constexpr std::uint32_t RfCalibration = 31;
constexpr std::uint32_t FrequencyOffset = 0x00020001;
}  // namespace op

// Adapter status words.
constexpr std::int32_t kStatusSuccess = 0;
constexpr std::int32_t kStatusFailed = -1;
constexpr std::int32_t kStatusUnsupported = -2;  // GetParam: op_id not known

using Mac = std::array<std::uint8_t, 6>;

constexpr Mac nodeMac(std::uint8_t node) {
    return {kMacPrefix[0], kMacPrefix[1], kMacPrefix[2], kMacPrefix[3], kMacPrefix[4], node};
}

// "02:00:00:0a:08:" followed by the node as two lowercase hex digits.
inline std::string nodeMacText(std::uint8_t node) {
    char text[18];
    std::snprintf(text, sizeof text, "02:00:00:0a:08:%02x", node);
    return text;
}

inline std::string macText(std::span<const std::uint8_t> mac) {
    char text[18] = {};
    if (mac.size() >= 6)
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                      mac[5]);
    return text;
}

// Fills the 24-byte header at the start of frame (at least 24 bytes).
inline void fillHeader(std::span<std::uint8_t> frame, std::uint8_t dstNode, std::uint8_t srcNode, std::uint16_t ctrl,
                       std::uint32_t seq, std::uint16_t payloadLength) {
    Writer w(frame);
    w.bytes(kDstMac, nodeMac(dstNode));
    w.bytes(kSrcMac, nodeMac(srcNode));
    w.be16(kEtherTypeOff, kEtherType);
    w.be16(kCtrl, ctrl);
    w.be32(kSeq, seq);
    w.be16(kHdrFormat, kHdrFormatValue);
    w.be16(kLength, payloadLength);
}

}  // namespace coax::mgmt
