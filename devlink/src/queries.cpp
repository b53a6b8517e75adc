#include "queries.hpp"

#include <algorithm>
#include <cstring>

#include "coax/bytes.hpp"
#include "commands.hpp"
#include "mdif.hpp"

namespace devlink {

void decodeVersion(std::span<const std::uint8_t, kVersionDataSize> d, get_version_info& info) {
    namespace v = coax::status_records::version;
    coax::Reader r(d);
    info.word0 = r.be32(v::Word0);
    info.word1 = r.be32(v::Word1);
    info.fw_version = r.be32(v::FwVersion);
    info.word3 = r.be32(v::Word3);
    info.word4 = r.be32(v::Word4);
    info.word5 = r.be32(v::Word5);
    info.word6 = r.be32(v::Word6);
    static_assert(sizeof info.tail == v::TailSize);
    std::memcpy(info.tail, d.data() + v::Tail, v::TailSize);
}

void decodeMacControl(std::span<const std::uint8_t, kMacControlDataSize> d, get_mac_ctrl& ctrl) {
    const std::uint8_t* p = d.data();
    static_assert(sizeof(get_mac_ctrl) == kMacControlDataSize);
    std::memcpy(&ctrl, p, sizeof ctrl);  // as received; converted fields follow
    namespace m = coax::status_records::mac_control;
    static_assert(offsetof(get_mac_ctrl, nodes) == m::NodeTable && sizeof(mac_ctrl_node) == m::NodeSize);
    coax::Reader r(d);
    ctrl.word0 = r.be32(m::Word0);
    ctrl.link_status = r.be32(m::LinkStatus);
    ctrl.word8 = r.be32(m::Word8);
    ctrl.node_count = r.be32(m::NodeCount);
    const std::size_t count = std::min<std::size_t>(ctrl.node_count, kMaxNodes);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t e = m::nodeAt(n);
        mac_ctrl_node& node = ctrl.nodes[n];
        node.version_word = r.be32(e + m::VersionWord);
        node.phy_rate = r.be32(e + m::PhyRate);
        node.word20 = r.be32(e + m::Word20);
        node.word24 = r.be32(e + m::Word24);
        node.half28 = r.be16(e + m::Half28);
        node.power_dbm = static_cast<std::int16_t>(r.be16(e + m::PowerDbm));
        node.half32 = r.be16(e + m::Half32);
        node.word36 = r.be32(e + m::Word36);
    }
}

std::size_t macControlLength(std::span<const std::uint8_t> data) {
    namespace m = coax::status_records::mac_control;
    const std::size_t count = std::min<std::size_t>(coax::Reader(data).be32(m::NodeCount), kMaxNodes);
    return m::nodeAt(count);
}

}  // namespace devlink

namespace devlink::cmd {
namespace {

std::span<const std::uint8_t> resultData(const NpIf_Command& frame, std::size_t n) {
    return {frame.bytes + coax::mgmt::kResultData, n};
}

}  // namespace

std::uint32_t GetVersion(const Target& t, get_version_info* info) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, coax::mgmt::op::Version, frame);
    if (r == 0) r = requireResultData(t.link, "Version", kVersionDataSize);
    if (r != 0) return r;
    if (info) decodeVersion(resultData(frame, kVersionDataSize).first<kVersionDataSize>(), *info);
    return 0;
}

std::uint32_t GetMacControl(const Target& t, get_mac_ctrl* ctrl) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, coax::mgmt::op::MacControl, frame);
    if (r == 0) r = requireResultData(t.link, "MAC control", macControlLength(resultData(frame, kMacControlDataSize)));
    if (r != 0) return r;
    if (ctrl) decodeMacControl(resultData(frame, kMacControlDataSize).first<kMacControlDataSize>(), *ctrl);
    return 0;
}

}  // namespace devlink::cmd
