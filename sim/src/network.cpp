#include "coaxsim/network.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace coaxsim {

namespace {

namespace lp = coax::status_records::link_profile;

constexpr std::uint32_t kMaxFmrBits = 0xffff;

std::uint32_t mbps(std::uint32_t bps) { return bps / 1'000'000u; }

// Rate of the link between two nodes: the slower one sets it, and it runs
// as MoCA 2.0 only when both ends do.
struct LinkRate {
    std::uint32_t bps;
    bool moca2;
};
LinkRate linkRate(const NodeInfo& a, const NodeInfo& b) {
    return {std::min(a.phyRateBps, b.phyRateBps), isMoca2(a) && isMoca2(b)};
}

// Smallest b in [0, cap] with rate(b) >= target; cap when none is.
template <class RateFn>
std::uint32_t smallestBits(std::uint32_t cap, std::uint32_t target, RateFn rate) {
    std::uint32_t lo = 0, hi = cap;
    if (rate(hi) < target) return cap;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (rate(mid) >= target) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

void fillFmrRecord(std::vector<std::uint8_t>& out, std::size_t at, const Scenario& s, std::uint8_t nodeId,
                   std::size_t entries, std::size_t extra) {
    namespace fmr = coax::status_records::full_mesh_rate;
    coax::Writer w(out);
    w.u8(at + fmr::EntryCount, static_cast<std::uint8_t>(entries));
    w.u8(at + fmr::ExtraCount, static_cast<std::uint8_t>(extra));
    w.be16(at + fmr::Half2, nodeId);
    const NodeInfo* self = findNode(s, nodeId);
    w.be32(at + fmr::Word4, self ? self->phyRateBps : 0);
    std::uint32_t slowest = 0;
    std::uint32_t slowestBits = 0;
    bool slowestMoca2 = false;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t off = at + fmr::entryAt(e);
        w.u8(off, static_cast<std::uint8_t>(e));
        const NodeInfo* peer = findNode(s, static_cast<std::uint32_t>(e));
        // No link to itself, nor to a node that is not there.
        if (!self || !peer || peer->nodeId == nodeId) continue;
        const LinkRate link = linkRate(*self, *peer);
        const std::uint8_t cp = cyclicPrefix(static_cast<std::uint8_t>(e), link.moca2);
        const std::uint32_t bits = bitsForFmrRate(mbps(link.bps), cp, link.moca2);
        w.u8(off + fmr::Moca2, link.moca2 ? 1 : 0);
        w.u8(off + fmr::CpLen, cp);
        w.be16(off + fmr::BitsPerSymbol, static_cast<std::uint16_t>(bits));
        w.be16(off + fmr::Half6, static_cast<std::uint16_t>(fmrRateMbps(bits, cp, link.moca2)));
        if (slowest == 0 || link.bps < slowest) {
            slowest = link.bps;
            slowestBits = bits;
            slowestMoca2 = link.moca2;
        }
    }
    // Trailing entries: the broadcast rate (the slowest link) in kbit/s and its bits.
    for (std::size_t x = 0; x < extra; ++x) {
        const std::size_t off = at + fmr::entryAt(entries + x);
        w.be32(off + fmr::TrailingWord0, slowest / 1000);
        w.be16(off + fmr::TrailingHalf4, static_cast<std::uint16_t>(slowestBits));
        w.u8(off + fmr::TrailingBytes6, slowestMoca2 ? 1 : 0);
    }
}

// A network asks for the tables of a few bit counts (one a node and
// profile) over and over; each thread keeps those it has built.
const std::array<std::uint8_t, kSubcarriers / 2>& knownBitLoadingTable(std::uint32_t bits) {
    constexpr std::size_t kKept = 256;
    thread_local std::unordered_map<std::uint32_t, std::array<std::uint8_t, kSubcarriers / 2>> known;
    if (auto it = known.find(bits); it != known.end()) return it->second;
    if (known.size() == kKept) known.clear();
    return known.emplace(bits, bitLoadingTable(bits)).first->second;
}

}  // namespace

std::uint32_t profileRateBps(std::uint32_t bits, std::uint8_t cp, std::uint32_t profile) {
    double rate = 0;
    if (profile > 8) rate = static_cast<double>(bits * 100) * 39.0 / 46.0 / (2.0 * cp + 512) * 1000.0 * 1000.0;
    else rate = static_cast<double>(bits * 50) * 192.0 / 208.0 / (cp + 256.0) * 1000.0 * 1000.0;
    return rate >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(rate);
}

std::uint32_t fmrRateMbps(std::uint32_t bits, std::uint8_t cp, bool moca2) {
    const double rate = moca2 ? bits * 84.78260869565217 / (cp * 2 + 512.0) : bits * 46.15384615384615 / (cp + 256.0);
    return static_cast<std::uint32_t>(static_cast<float>(rate));
}

std::uint32_t bitsForProfileRate(std::uint32_t rateBps, std::uint8_t cp, std::uint32_t profile) {
    return smallestBits(kMaxSymbolBits, rateBps, [&](std::uint32_t b) { return profileRateBps(b, cp, profile); });
}

std::uint32_t bitsForFmrRate(std::uint32_t rateMbps, std::uint8_t cp, bool moca2) {
    return smallestBits(kMaxFmrBits, rateMbps, [&](std::uint32_t b) { return fmrRateMbps(b, cp, moca2); });
}

std::array<std::uint8_t, kSubcarriers / 2> bitLoadingTable(std::uint32_t bits) {
    bits = std::min(bits, kMaxSymbolBits);
    std::array<std::uint8_t, kSubcarriers> load{};
    const std::uint32_t base = bits / kUsedCarriers;
    const std::uint32_t rest = bits % kUsedCarriers;
    for (std::size_t k = 0; k < kUsedCarriers; ++k) {
        // Spread the remainder evenly over the band.
        const bool extra = (k + 1) * rest / kUsedCarriers != k * rest / kUsedCarriers;
        load[kGuardCarriers + k] = static_cast<std::uint8_t>(base + (extra ? 1 : 0));
    }
    // Cable loss grows with frequency: move a bit from the upper to the lower
    // quarter where both stay within 0..15. The sum does not change.
    for (std::size_t k = 0; k < kUsedCarriers / 4; ++k) {
        std::uint8_t& low = load[kGuardCarriers + k];
        std::uint8_t& high = load[kGuardCarriers + kUsedCarriers - 1 - k];
        if (low < 15 && high > 0) {
            ++low;
            --high;
        }
    }
    std::array<std::uint8_t, kSubcarriers / 2> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>((load[2 * i] << 4) | load[2 * i + 1]);
    return table;
}

std::uint8_t cyclicPrefix(std::uint8_t nodeId, bool moca2) {
    // Longer echoes on longer cable runs: a few samples more per node.
    return static_cast<std::uint8_t>(moca2 ? 20 + 2 * (nodeId % 8) : 30 + 3 * (nodeId % 8));
}

bool isMoca2(const NodeInfo& n) { return (n.versionWord >> 28) == 2; }

const NodeInfo* findNode(const Scenario& s, std::uint32_t nodeId) {
    const std::size_t count = std::min(s.nodes.size(), kMaxNodes);
    for (std::size_t i = 0; i < count; ++i)
        if (s.nodes[i].nodeId == nodeId) return &s.nodes[i];
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> encodeLinkProfile(const Scenario& s, std::uint32_t nodeId,
                                                           std::uint32_t selector, std::uint32_t profileCode) {
    const NodeInfo* node = findNode(s, nodeId);
    if (!node || profileCode < kProfileCodeBase || profileCode >= kProfileCodeBase + 32) return std::nullopt;
    const std::uint32_t profile = profileCode - kProfileCodeBase;
    const bool moca2 = profile > 8;
    const std::uint8_t cp = cyclicPrefix(node->nodeId, moca2);
    const std::uint32_t bits = bitsForProfileRate(node->phyRateBps, cp, profile);
    std::vector<std::uint8_t> data(lp::Size);
    coax::Writer w(data);
    w.u8(lp::NodeId, node->nodeId);
    w.u8(lp::Selector, static_cast<std::uint8_t>(selector));
    w.be16(lp::ProfileCode, static_cast<std::uint16_t>(profileCode));
    w.be32(lp::Rate, profileRateBps(bits, cp, profile));
    w.be32(lp::UsedCarriers, kUsedCarriers);
    w.u8(lp::Moca2, moca2 ? 1 : 0);
    w.u8(lp::CpLen, cp);
    w.bytes(lp::BitLoading, knownBitLoadingTable(bits));
    return data;
}

std::vector<std::uint8_t> encodeFullMeshRates(const Scenario& s, std::uint32_t nodeMask) {
    const std::size_t nodeCount = std::min(s.nodes.size(), kMaxNodes);
    std::vector<std::uint8_t> ids;
    // Entry e is node e: as many entries as the highest node id needs.
    std::size_t entries = 0;
    for (std::size_t i = 0; i < nodeCount; ++i)
        entries = std::max<std::size_t>(entries, std::min<std::size_t>(s.nodes[i].nodeId + 1u, kMaxNodes));
    std::size_t extra = 1;
    if (s.oversend.fmrRecords > 0) {
        for (std::size_t r = 0; r < s.oversend.fmrRecords; ++r)
            ids.push_back(nodeCount ? s.nodes[r % nodeCount].nodeId : 0);
        entries = kMaxNodes;
        extra = s.oversend.fmrExtraEntries;
    } else {
        for (std::uint8_t id = 0; id < kMaxNodes; ++id)
            if ((nodeMask >> id & 1u) && findNode(s, id)) ids.push_back(id);
    }
    namespace fmr = coax::status_records::full_mesh_rate;
    const std::size_t recordSize = fmr::recordSize(entries, extra);
    const std::size_t fit = (kMaxResultData - fmr::FirstRecord) / recordSize;
    if (ids.size() > fit) ids.resize(fit);

    std::vector<std::uint8_t> out(fmr::FirstRecord + recordSize * ids.size());
    coax::Writer(out).be32(fmr::RecordCount, static_cast<std::uint32_t>(ids.size()));
    for (std::size_t r = 0; r < ids.size(); ++r)
        fillFmrRecord(out, fmr::FirstRecord + recordSize * r, s, ids[r], entries, extra);
    return out;
}

std::array<std::uint8_t, kPhyControlWords * 4> encodePhyControl(const Scenario& s) {
    const EnableParams p = decodeEnableBlock(s.enableBlock);
    const NodeInfo* self = findNode(s, s.myNodeId);
    const std::uint32_t words[kPhyControlWords] = {p.lofMhz(),
                                                   p.scanMask,
                                                   p.plan,
                                                   p.maxPower,
                                                   p.constantPower,
                                                   p.txQam256,
                                                   p.beaconBackoff,
                                                   linkReported(s) ? 1u : 0u,
                                                   self ? mbps(self->phyRateBps) : 0u};
    std::array<std::uint8_t, kPhyControlWords * 4> out{};
    coax::Writer w(out);
    for (std::size_t i = 0; i < kPhyControlWords; ++i) w.be32(4 * i, words[i]);
    return out;
}

// Summary words: frames handled, link state, node count, own and coordinator
// node, enabled flag, LOF in MHz, crystal error in ppb. Per node from word 8,
// eight words: transmitted and received packets, their bytes, received
// errors and drops, PHY rate in Mbit/s, power level in dBm.
std::array<std::uint8_t, kStatsSize> encodeStats(const Scenario& s, std::uint64_t framesHandled) {
    std::array<std::uint8_t, kStatsSize> out{};
    coax::Writer w(out);
    const std::size_t nodeCount = std::min(s.nodes.size(), kMaxNodes);
    const EnableParams p = decodeEnableBlock(s.enableBlock);
    w.be32(0, static_cast<std::uint32_t>(framesHandled));
    w.be32(4, linkReported(s) ? 1 : 0);
    w.be32(8, static_cast<std::uint32_t>(nodeCount));
    w.be32(12, s.myNodeId);
    w.be32(16, s.ncNodeId);
    w.be32(20, s.enabled ? 1 : 0);
    w.be32(24, p.lofMhz());
    w.be32(28, static_cast<std::uint32_t>(s.crystalPpb));
    // Traffic grows with every frame handled, faster on faster links.
    const std::uint64_t t = framesHandled + 1;
    for (std::size_t n = 0; n < nodeCount; ++n) {
        const NodeInfo& node = s.nodes[n];
        const std::uint64_t perTick = mbps(node.phyRateBps) + 1;
        const std::uint64_t txPackets = t * perTick * 11;
        const std::uint64_t rxPackets = t * perTick * 9;
        const std::size_t at = 32 + 32 * n;
        w.be32(at, static_cast<std::uint32_t>(txPackets));
        w.be32(at + 4, static_cast<std::uint32_t>(rxPackets));
        w.be32(at + 8, static_cast<std::uint32_t>(txPackets * 1180));
        w.be32(at + 12, static_cast<std::uint32_t>(rxPackets * 1020));
        w.be32(at + 16, static_cast<std::uint32_t>(rxPackets / 100000));
        w.be32(at + 20, static_cast<std::uint32_t>(rxPackets / 250000));
        w.be32(at + 24, mbps(node.phyRateBps));
        w.be32(at + 28, static_cast<std::uint32_t>(static_cast<std::int32_t>(node.powerDbm)));
    }
    return out;
}

std::vector<std::uint8_t> encodePowerStates(const Scenario& s) {
    const std::size_t nodeCount = std::min(s.nodes.size(), kMaxNodes);
    const std::uint32_t count = s.oversend.powerStateCount.value_or(static_cast<std::uint32_t>(nodeCount));
    const std::uint32_t words = std::min(count, kMaxPowerStateWords);
    std::vector<std::uint8_t> out(4 + 4 * std::size_t{words});
    coax::Writer w(out);
    w.be32(0, count);
    const std::uint32_t state = linkReported(s) ? 0 : 3;
    for (std::uint32_t i = 0; i < words; ++i) {
        const std::uint32_t id = i < nodeCount ? s.nodes[i].nodeId : i;
        w.be32(4 + 4 * std::size_t{i}, (id & 0xffu) << 24 | state);
    }
    return out;
}

std::int32_t frequencyOffsetHz(const Scenario& s, std::uint32_t frequencyMhz) {
    if (frequencyMhz == 0) frequencyMhz = decodeEnableBlock(s.enableBlock).lofMhz();
    return static_cast<std::int32_t>(std::llround(static_cast<double>(frequencyMhz) * s.crystalPpb / 1000.0));
}

}  // namespace coaxsim
