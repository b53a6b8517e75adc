#include "probe_frames.hpp"

#include <algorithm>

#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"

namespace coaxctl {
namespace mgmt = coax::mgmt;

namespace {

constexpr std::size_t kVersionData = 60;  // the version record's bytes on the wire
constexpr std::size_t kBlockData = 80;    // the parameter block's
constexpr std::size_t kMinFrame = 60;     // Ethernet's minimum, without the FCS

// A boot ROM's Request: an IEEE 802.3 frame whose length field is 18, frame
// type 1, header format 3 (the loader's boot protocol).
constexpr std::uint16_t kBootRequestLength = 18;
constexpr std::uint16_t kBootRequestType = 1;
constexpr std::uint16_t kBootHdrFormat = 3;
constexpr std::size_t kBootRequestSize = 32;

bool fromAdapterPrefix(std::span<const std::uint8_t> f) {
    return std::equal(mgmt::kMacPrefix.begin(), mgmt::kMacPrefix.end(), f.begin() + mgmt::kSrcMac);
}

}  // namespace

std::vector<std::uint8_t> probeRequest(std::uint32_t opId, std::uint32_t seq) {
    std::vector<std::uint8_t> frame(kMinFrame, 0);
    mgmt::fillHeader(frame, mgmt::kDefaultDeviceNode, mgmt::kHostNode, mgmt::GetParam, seq, 4);
    coax::storeBe32(&frame[mgmt::kOpId], opId);
    return frame;
}

ProbeReading readProbeFrame(std::span<const std::uint8_t> f) {
    ProbeReading r;
    if (f.size() < mgmt::kHeaderSize || !fromAdapterPrefix(f)) return r;
    coax::Reader in(f);
    r.node = f[mgmt::kSrcMac + 5];
    const std::uint16_t type = in.be16(mgmt::kEtherTypeOff);
    if (type == kBootRequestLength) {
        if (f.size() >= kBootRequestSize && in.be16(14) == kBootRequestType && in.be16(20) == kBootHdrFormat)
            r.kind = ProbeReading::BootRequest;
        return r;
    }
    if (type != mgmt::kEtherType) return r;
    if (in.be16(mgmt::kCtrl) != mgmt::responseCode(mgmt::GetParam)) {
        r.kind = ProbeReading::Stray;
        return r;
    }
    if (f.size() < mgmt::kResultData) {
        r.kind = ProbeReading::Cut;
        return r;
    }
    r.status = static_cast<std::int32_t>(in.be32(mgmt::kStatus));
    const std::uint32_t op = in.be32(mgmt::kEchoOpId);
    r.opId = op;
    if (op != mgmt::op::Version && op != mgmt::op::EnableParams) {
        r.kind = ProbeReading::Stray;
    } else if (r.status != mgmt::kStatusSuccess) {
        r.kind = ProbeReading::Refused;
    } else if (op == mgmt::op::Version) {
        r.kind = f.size() < mgmt::kResultData + kVersionData ? ProbeReading::Cut : ProbeReading::Version;
        if (r.kind == ProbeReading::Version) r.firmware = in.be32(mgmt::kResultData + 8);
    } else {
        r.kind = f.size() < mgmt::kResultData + kBlockData ? ProbeReading::Cut : ProbeReading::Block;
        if (r.kind == ProbeReading::Block) std::copy_n(f.begin() + mgmt::kResultData, 6, r.mac.begin());
    }
    return r;
}

}  // namespace coaxctl
