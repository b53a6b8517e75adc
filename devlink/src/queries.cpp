#include "queries.hpp"

#include <algorithm>
#include <cstring>

#include "coax/bytes.hpp"
#include "commands.hpp"
#include "mdif.hpp"

namespace devlink {

using coax::loadBe16;
using coax::loadBe32;

void decodeVersion(std::span<const std::uint8_t, kVersionDataSize> d, get_version_info& info) {
    const std::uint8_t* p = d.data();
    info.word0 = loadBe32(p + 0);
    info.word1 = loadBe32(p + 4);
    info.fw_version = loadBe32(p + 8);
    info.word3 = loadBe32(p + 12);
    info.word4 = loadBe32(p + 16);
    info.word5 = loadBe32(p + 20);
    info.word6 = loadBe32(p + 24);
    std::memcpy(info.tail, p + 28, sizeof info.tail);
}

void decodeMacControl(std::span<const std::uint8_t, kMacControlDataSize> d, get_mac_ctrl& ctrl) {
    const std::uint8_t* p = d.data();
    static_assert(sizeof(get_mac_ctrl) == kMacControlDataSize);
    std::memcpy(&ctrl, p, sizeof ctrl);  // as received; converted fields follow
    ctrl.word0 = loadBe32(p + 0);
    ctrl.link_status = loadBe32(p + 4);
    ctrl.word8 = loadBe32(p + 8);
    ctrl.node_count = loadBe32(p + 16);
    const std::size_t count = std::min<std::size_t>(ctrl.node_count, kMaxNodes);
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint8_t* e = p + offsetof(get_mac_ctrl, nodes) + n * sizeof(mac_ctrl_node);
        mac_ctrl_node& node = ctrl.nodes[n];
        node.version_word = loadBe32(e + 4);
        node.phy_rate = loadBe32(e + 16);
        node.word20 = loadBe32(e + 20);
        node.word24 = loadBe32(e + 24);
        node.half28 = loadBe16(e + 28);
        node.power_dbm = static_cast<std::int16_t>(loadBe16(e + 30));
        node.half32 = loadBe16(e + 32);
        node.word36 = loadBe32(e + 36);
    }
}

std::size_t macControlLength(std::span<const std::uint8_t> data) {
    constexpr std::size_t kFixed = offsetof(get_mac_ctrl, nodes);
    const std::size_t count =
        std::min<std::size_t>(coax::Reader(data).be32(offsetof(get_mac_ctrl, node_count)), kMaxNodes);
    return kFixed + count * sizeof(mac_ctrl_node);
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
