#include "coaxsim/model.hpp"

#include <algorithm>

#include "coaxsim/device_messages.hpp"
#include "coaxsim/network.hpp"

namespace coaxsim {

namespace mgmt = coax::mgmt;

namespace {

// Typical PHY rates per version, lowered a little per node so rows differ.
std::uint32_t defaultPhyRate(MocaVersion v, std::uint8_t nodeId) {
    const std::uint32_t step = 7'000'000u * nodeId;
    switch (v) {
        case MocaVersion::V2_0: return 712'000'000u - step;
        case MocaVersion::V1_1: return 235'000'000u - step / 2;
        case MocaVersion::V1_0: return 150'000'000u - step / 2;
    }
    return 0;
}

// Reserved ranges of the MAC-control record, relative to its start or to a
// node entry; filled with a pattern on request.
struct Range {
    std::size_t off;
    std::size_t len;
};
namespace mac = coax::status_records::mac_control;
constexpr Range kMacHeaderReserved[] = {{mac::Word0, sizeof(mac::Header::word0)},
                                        {mac::Word8, sizeof(mac::Header::word8)},
                                        {mac::HeaderBytes14, sizeof(mac::Header::bytes14)}};
constexpr Range kNodeReserved[] = {
    {mac::Byte0, sizeof(mac::Node::byte0)},     {mac::Bytes2, sizeof(mac::Node::bytes2)},
    {mac::Bytes14, sizeof(mac::Node::bytes14)}, {mac::Word20, sizeof(mac::Node::word20)},
    {mac::Word24, sizeof(mac::Node::word24)},   {mac::Half28, sizeof(mac::Node::half28)},
    {mac::Half32, sizeof(mac::Node::half32)},   {mac::Bytes34, sizeof(mac::Node::bytes34)},
    {mac::Word36, sizeof(mac::Node::word36)}};

void fillPattern(std::span<std::uint8_t> record, std::size_t base, std::span<const Range> ranges) {
    for (const Range& r : ranges)
        for (std::size_t i = 0; i < r.len; ++i) record[base + r.off + i] = static_cast<std::uint8_t>(base + r.off + i);
}

}  // namespace

NodeInfo makeNode(std::uint8_t nodeId, MocaVersion version) {
    NodeInfo n;
    n.nodeId = nodeId;
    n.versionWord = versionWord(version);
    // Locally administered, distinct per node.
    n.mac = {0x02, 0x5c, 0x0a, 0x10, 0x00, static_cast<std::uint8_t>(0x10 + nodeId)};
    n.phyRateBps = defaultPhyRate(version, nodeId);
    n.powerDbm = static_cast<std::int16_t>(-30 - 2 * nodeId);
    return n;
}

Mac adapterMac(const Scenario& s) {
    if (const NodeInfo* self = findNode(s, s.myNodeId)) return self->mac;
    return {0x02, 0x5c, 0x0a, 0x10, 0x00, 0x0f};
}

EnableBlock factoryBlock(const Scenario& s) {
    return encodeEnableBlock(factoryEnableParams(s.band, adapterMac(s), s.privacyPassword));
}

bool joinsNetwork(const Scenario& s) {
    if (!s.networkPrivacy) return true;
    const EnableParams p = decodeEnableBlock(s.enableBlock);
    if (!s.networkPrivacy->on) return p.passwordEnabled == 0;
    return p.passwordEnabled != 0 && p.password == s.networkPrivacy->password;
}

Scenario networkView(const Scenario& s) {
    if (joinsNetwork(s)) return s;
    Scenario alone = s;
    alone.nodes.clear();
    alone.reportedNodeCount.reset();
    if (const NodeInfo* self = findNode(s, s.myNodeId)) alone.nodes.push_back(*self);
    alone.ncNodeId = s.myNodeId;
    return alone;
}

Scenario makeScenario(std::span<const MocaVersion> versions) {
    Scenario s;
    const std::size_t count = std::min(versions.size(), kMaxNodes);
    for (std::size_t i = 0; i < count; ++i) s.nodes.push_back(makeNode(static_cast<std::uint8_t>(i), versions[i]));
    s.myNodeId = 0;
    s.ncNodeId = count > 1 ? 1 : 0;
    s.enableBlock = s.flashBlock = factoryBlock(s);
    return s;
}

Scenario makeScenario(const ScenarioOptions& options) {
    Scenario s = makeScenario(options.nodes, options.mix);
    s.band = options.band;
    s.privacyPassword = options.privacyPassword;
    s.enableBlock = s.flashBlock = factoryBlock(s);
    if (options.closedNetwork)
        s.networkPrivacy = NetworkPrivacy{options.privacyPassword.has_value(), options.privacyPassword.value_or("")};
    return s;
}

Scenario makeScenario(std::size_t nodeCount, VersionMix mix) {
    nodeCount = std::clamp<std::size_t>(nodeCount, 1, kMaxNodes);
    std::vector<MocaVersion> versions(nodeCount);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        switch (mix) {
            case VersionMix::AllV2: versions[i] = MocaVersion::V2_0; break;
            case VersionMix::AllV1_1: versions[i] = MocaVersion::V1_1; break;
            case VersionMix::AllV1_0: versions[i] = MocaVersion::V1_0; break;
            case VersionMix::Mixed: versions[i] = (i < 2 || i % 2 == 1) ? MocaVersion::V2_0 : MocaVersion::V1_1; break;
        }
    }
    return makeScenario(versions);
}

std::array<std::uint8_t, kVersionRecordSize> encodeVersionRecord(const Scenario& s) {
    std::array<std::uint8_t, kVersionRecordSize> rec{};
    namespace v = coax::status_records::version;
    coax::Writer w(rec);
    w.be32(v::Word0, s.versionWords[0]);
    w.be32(v::Word1, s.versionWords[1]);
    w.be32(v::FwVersion, s.fwVersion);
    const std::size_t later[] = {v::Word3, v::Word4, v::Word5, v::Word6};
    for (std::size_t i = 2; i < s.versionWords.size(); ++i) w.be32(later[i - 2], s.versionWords[i]);
    w.bytes(v::Tail, s.versionTail);
    return rec;
}

std::array<std::uint8_t, kMacControlRecordSize> encodeMacControlRecord(const Scenario& s) {
    std::array<std::uint8_t, kMacControlRecordSize> rec{};
    const std::size_t entries = std::min(s.nodes.size(), kMaxNodes);
    if (s.patternReserved) {
        fillPattern(rec, 0, kMacHeaderReserved);
        for (std::size_t i = 0; i < entries; ++i) fillPattern(rec, mac::nodeAt(i), kNodeReserved);
    }
    namespace m = coax::status_records::mac_control;
    coax::Writer w(rec);
    w.be32(m::LinkStatus, linkReported(s) ? 1 : 0);
    w.u8(m::MyNodeId, s.myNodeId);
    w.u8(m::NcNodeId, s.ncNodeId);
    w.be32(m::NodeCount, s.reportedNodeCount.value_or(static_cast<std::uint32_t>(s.nodes.size())));
    for (std::size_t i = 0; i < entries; ++i) {
        const NodeInfo& n = s.nodes[i];
        const std::size_t e = m::nodeAt(i);
        w.u8(e + m::NodeId, n.nodeId);
        w.be32(e + m::VersionWord, n.versionWord);
        w.bytes(e + m::MacAddress, n.mac);
        w.be32(e + m::PhyRate, n.phyRateBps);
        w.be16(e + m::PowerDbm, static_cast<std::uint16_t>(n.powerDbm));
    }
    return rec;
}

const char* dispositionName(Disposition d) {
    switch (d) {
        case Disposition::NotForUs: return "not for us";
        case Disposition::Malformed: return "malformed";
        case Disposition::Answered: return "answered";
        case Disposition::SendOnly: return "send-only";
        case Disposition::Ignored: return "ignored";
    }
    return "?";
}

// Known SetParam/GetParam operations; anything else is answered Unsupported.
const AdapterModel::OpEntry AdapterModel::kOps[] = {
    {mgmt::GetParam, mgmt::op::Version, &AdapterModel::getVersion},
    {mgmt::GetParam, mgmt::op::MacControl, &AdapterModel::getMacControl},
    {mgmt::GetParam, mgmt::op::PhyControl, &AdapterModel::getPhyControl},
    {mgmt::GetParam, mgmt::op::LinkProfiles, &AdapterModel::getLinkProfile},
    {mgmt::GetParam, mgmt::op::FullMeshRate, &AdapterModel::getFullMeshRates},
    {mgmt::GetParam, mgmt::op::AllStats, &AdapterModel::getAllStats},
    {mgmt::GetParam, mgmt::op::PowerState, &AdapterModel::getPowerState},
    {mgmt::GetParam, mgmt::op::EnableParams, &AdapterModel::getEnableParams},
    {mgmt::GetParam, mgmt::op::FlashEnableParams, &AdapterModel::getFlashEnableParams},
    {mgmt::GetParam, mgmt::op::RfCalibration, &AdapterModel::getRfCalibration},
    {mgmt::GetParam, mgmt::op::FrequencyOffset, &AdapterModel::getFrequencyOffset},
    {mgmt::SetParam, mgmt::op::SpanSetting, &AdapterModel::setSpan},
    {mgmt::SetParam, mgmt::op::ContinuousTx, &AdapterModel::setContinuousTx},
};

AdapterModel::AdapterModel(std::uint8_t deviceNode, Scenario scenario)
    : deviceNode_(deviceNode),
      scenario_(std::move(scenario)) {}

std::uint64_t AdapterModel::sendOnlyCount(std::uint16_t ctrl) const {
    if (ctrl < mgmt::FwUpgrade || ctrl > mgmt::CfgRecovery) return 0;
    return sendOnly_[ctrl - mgmt::FwUpgrade];
}

bool AdapterModel::addressedToUs(std::span<const std::uint8_t> frame) const {
    coax::Reader r(frame);
    if (r.be16(mgmt::kEtherTypeOff) != mgmt::kEtherType || !r.ok()) return false;
    auto dst = r.bytes(mgmt::kDstMac, 6);
    if (!std::equal(mgmt::kMacPrefix.begin(), mgmt::kMacPrefix.end(), dst.begin())) return false;
    return dst[5] == deviceNode_ || dst[5] == mgmt::kAnyDeviceNode;
}

Frame AdapterModel::buildFrame(std::uint16_t ctrl, std::uint32_t seq, std::span<const std::uint8_t> payload) const {
    return buildDeviceFrame(deviceNode_, ctrl, seq, payload);
}

Handling AdapterModel::handle(std::span<const std::uint8_t> frame) {
    Handling h;
    if (!addressedToUs(frame)) return h;
    coax::Reader r(frame);
    h.ctrl = r.be16(mgmt::kCtrl);
    const std::uint32_t seq = r.be32(mgmt::kSeq);
    const std::uint16_t length = r.be16(mgmt::kLength);
    if (!r.ok()) {
        h.disposition = Disposition::Malformed;
        h.reason = "shorter than the 24-byte header";
        return h;
    }
    if (!r.has(mgmt::kHeaderSize, length)) {
        h.disposition = Disposition::Malformed;
        h.reason = "length field " + std::to_string(length) + " overruns the frame";
        return h;
    }
    ++framesHandled_;
    auto payload = r.bytes(mgmt::kHeaderSize, length);
    switch (h.ctrl) {
        case mgmt::GetParam:
        case mgmt::SetParam: return handleParam(std::move(h), frame, length, seq);
        case mgmt::EnableOp:
        case mgmt::DisableOp: return handleOperation(std::move(h), payload, seq);
        case mgmt::FwUpgrade:
        case mgmt::SetWatchdog:
        case mgmt::ReCalibrate:
        case mgmt::CfgRecovery: return handleSendOnly(std::move(h), payload);
        default:
            h.disposition = Disposition::Ignored;
            h.reason = "not a request the agent answers";
            return h;
    }
}

Handling AdapterModel::handleParam(Handling h, std::span<const std::uint8_t> frame, std::uint16_t length,
                                   std::uint32_t seq) {
    if (length < 4) {
        h.disposition = Disposition::Malformed;
        h.reason = "no op_id";
        return h;
    }
    coax::Reader r(frame);
    const std::uint32_t opId = r.be32(mgmt::kOpId);
    h.opId = opId;
    auto args = r.bytes(mgmt::kArgs, length - 4u);

    Result result{mgmt::kStatusUnsupported, {}};
    if (auto refused = scenario_.refusedOps.find(opId); refused != scenario_.refusedOps.end())
        result = {refused->second, {}};
    else
        for (const OpEntry& op : kOps)
            if (op.ctrl == h.ctrl && op.opId == opId) result = (this->*op.handler)(networkView(scenario_), args);

    Frame payload(8 + result.data.size());
    coax::Writer w(payload);
    w.be32(0, static_cast<std::uint32_t>(result.status));
    w.be32(4, opId);
    w.bytes(8, result.data);
    h.response = buildFrame(mgmt::responseCode(h.ctrl), seq, payload);
    if (result.lengthField) coax::Writer(*h.response).be16(mgmt::kLength, *result.lengthField);
    h.disposition = Disposition::Answered;
    return h;
}

Handling AdapterModel::handleOperation(Handling h, std::span<const std::uint8_t> payload, std::uint32_t seq) {
    std::int32_t status = mgmt::kStatusSuccess;
    if (h.ctrl == mgmt::DisableOp) {
        scenario_.enabled = false;
    } else {
        status = enable(payload);
        if (status == kEnableInvalidParameters) {
            h.reason = payload.size() < kEnableBlockSize
                           ? "block of " + std::to_string(payload.size()) + " bytes"
                           : enableBlockProblem(decodeEnableBlock(payload.first<kEnableBlockSize>()));
        } else if (status == kEnableAlreadyEnabled) {
            h.reason = "already enabled";
        } else if (status != mgmt::kStatusSuccess) {
            h.reason = "the scenario makes enabling fail";
        }
    }
    std::array<std::uint8_t, 4> answer{};
    coax::Writer(answer).be32(0, static_cast<std::uint32_t>(status));
    h.response = buildFrame(mgmt::responseCode(h.ctrl), seq, answer);
    h.disposition = Disposition::Answered;
    return h;
}

// The block takes effect at once; update_to_flash 0 keeps it over a restart too.
std::int32_t AdapterModel::enable(std::span<const std::uint8_t> payload) {
    if (scenario_.enabled) return kEnableAlreadyEnabled;
    if (payload.size() < kEnableBlockSize) return kEnableInvalidParameters;
    const auto block = payload.first<kEnableBlockSize>();
    const EnableParams p = decodeEnableBlock(block);
    if (!enableBlockProblem(p).empty()) return kEnableInvalidParameters;
    if (scenario_.enableFailure) return *scenario_.enableFailure;
    std::copy(block.begin(), block.end(), scenario_.enableBlock.begin());
    if (p.updateToFlash == 0) std::copy(block.begin(), block.end(), scenario_.flashBlock.begin());
    if (scenario_.fixedBeaconBackoff) {
        scenario_.enableBlock[coax::enable_block::BeaconBackoff] = *scenario_.fixedBeaconBackoff;
        scenario_.flashBlock[coax::enable_block::BeaconBackoff] = *scenario_.fixedBeaconBackoff;
    }
    scenario_.enabled = true;
    return mgmt::kStatusSuccess;
}

Handling AdapterModel::handleSendOnly(Handling h, std::span<const std::uint8_t> payload) {
    ++sendOnly_[h.ctrl - mgmt::FwUpgrade];
    h.disposition = Disposition::SendOnly;
    switch (h.ctrl) {
        case mgmt::SetWatchdog:
            if (payload.size() >= 4) watchdog_ = coax::Reader(payload).le32(0);
            break;
        case mgmt::CfgRecovery:
            // Back to the factory block of the band, in RAM and flash, and running.
            scenario_.enableBlock = scenario_.flashBlock = factoryBlock(scenario_);
            scenario_.enabled = true;
            break;
        default: break;
    }
    return h;
}

AdapterModel::Result AdapterModel::getVersion(const Scenario&, std::span<const std::uint8_t>) {
    auto rec = encodeVersionRecord(scenario_);
    return {mgmt::kStatusSuccess, Frame(rec.begin(), rec.end())};
}

AdapterModel::Result AdapterModel::getMacControl(const Scenario& net, std::span<const std::uint8_t>) {
    auto rec = encodeMacControlRecord(net);
    return {mgmt::kStatusSuccess, Frame(rec.begin(), rec.end())};
}

AdapterModel::Result AdapterModel::getPhyControl(const Scenario& net, std::span<const std::uint8_t>) {
    auto words = encodePhyControl(net);
    return {mgmt::kStatusSuccess, Frame(words.begin(), words.end())};
}

AdapterModel::Result AdapterModel::getLinkProfile(const Scenario& net, std::span<const std::uint8_t> args) {
    coax::Reader r(args);
    const std::uint32_t node = r.be32(0), selector = r.be32(4), code = r.be32(8);
    if (!r.ok()) return {kGetInvalidParameter, {}};
    if (!linkReported(net)) return {kGetNotAvailable, {}};
    auto profile = encodeLinkProfile(net, node, selector, code);
    if (!profile) return {kGetInvalidParameter, {}};
    return {mgmt::kStatusSuccess, std::move(*profile), net.oversend.linkProfileLength};
}

AdapterModel::Result AdapterModel::getFullMeshRates(const Scenario& net, std::span<const std::uint8_t> args) {
    coax::Reader r(args);
    const std::uint32_t mask = r.be32(0);
    if (!r.ok()) return {kGetInvalidParameter, {}};
    if (!linkReported(net)) return {kGetNotAvailable, {}};
    return {mgmt::kStatusSuccess, encodeFullMeshRates(net, mask)};
}

AdapterModel::Result AdapterModel::getAllStats(const Scenario& net, std::span<const std::uint8_t>) {
    auto stats = encodeStats(net, framesHandled_);
    return {mgmt::kStatusSuccess, Frame(stats.begin(), stats.end())};
}

AdapterModel::Result AdapterModel::getPowerState(const Scenario& net, std::span<const std::uint8_t>) {
    return {mgmt::kStatusSuccess, encodePowerStates(net)};
}

AdapterModel::Result AdapterModel::getEnableParams(const Scenario&, std::span<const std::uint8_t>) {
    return {mgmt::kStatusSuccess, Frame(scenario_.enableBlock.begin(), scenario_.enableBlock.end())};
}

AdapterModel::Result AdapterModel::getFlashEnableParams(const Scenario&, std::span<const std::uint8_t>) {
    return {mgmt::kStatusSuccess, Frame(scenario_.flashBlock.begin(), scenario_.flashBlock.end())};
}

AdapterModel::Result AdapterModel::getRfCalibration(const Scenario&, std::span<const std::uint8_t>) {
    Frame word(4);
    coax::Writer(word).be32(0, scenario_.rfCalibration);
    return {mgmt::kStatusSuccess, std::move(word)};
}

AdapterModel::Result AdapterModel::getFrequencyOffset(const Scenario&, std::span<const std::uint8_t> args) {
    coax::Reader r(args);
    const std::uint32_t frequencyMhz = r.be32(0);
    if (!r.ok()) return {kGetInvalidParameter, {}};
    Frame word(4);
    coax::Writer(word).be32(0, static_cast<std::uint32_t>(frequencyOffsetHz(scenario_, frequencyMhz)));
    return {mgmt::kStatusSuccess, std::move(word)};
}

// Span and continuous-transmission settings steer test signals the simulated
// radio does not produce; they are kept so a test can read back what arrived.
AdapterModel::Result AdapterModel::setSpan(const Scenario&, std::span<const std::uint8_t> args) {
    constexpr std::size_t kSpanArgs = 20;
    if (args.size() < kSpanArgs) return {mgmt::kStatusFailed, {}};
    radio_.span = Frame(args.begin(), args.begin() + kSpanArgs);
    return {};
}

AdapterModel::Result AdapterModel::setContinuousTx(const Scenario&, std::span<const std::uint8_t> args) {
    constexpr std::size_t kContTxArgs = 24;
    if (args.size() < kContTxArgs) return {mgmt::kStatusFailed, {}};
    radio_.continuousTx = Frame(args.begin(), args.begin() + kContTxArgs);
    return {};
}

}  // namespace coaxsim
