#include "probe_frames.hpp"

#include <algorithm>

#include "coax/status_records.hpp"
#include "coax/boot_frames.hpp"
#include "coax/bytes.hpp"
#include "coax/enable_block.hpp"
#include "coax/mgmt_frame.hpp"

namespace coaxctl {
namespace mgmt = coax::mgmt;

namespace {

namespace boot = coax::boot;

constexpr std::size_t kVersionData = coax::status_records::version::Size;
constexpr std::size_t kBlockData = coax::enable_block::Size;
constexpr std::size_t kMinFrame = 60;  // Ethernet's minimum, without the FCS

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
    // A boot ROM's Request: an 802.3 frame (its length field where the
    // EtherType would be), frame type Request, header format 3.
    if (type == boot::kRequestLen) {
        if (f.size() >= boot::kRequestSize && in.be16(boot::kFrameType) == boot::Request &&
            in.be16(boot::kHdrFormat) == boot::kHdrFormatValue)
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
        if (r.kind == ProbeReading::Version)
            r.firmware = in.be32(mgmt::kResultData + coax::status_records::version::FwVersion);
    } else {
        r.kind = f.size() < mgmt::kResultData + kBlockData ? ProbeReading::Cut : ProbeReading::Block;
        if (r.kind == ProbeReading::Block) std::copy_n(f.begin() + mgmt::kResultData, 6, r.mac.begin());
    }
    return r;
}

}  // namespace coaxctl
