// The coax network as the rate and status queries report it, read back the
// way the host reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "coaxsim/network.hpp"
#include "frames.hpp"

namespace {

namespace mgmt = coax::mgmt;
namespace fmr = coax::status_records::full_mesh_rate;
namespace lp = coax::status_records::link_profile;
using coaxsim::AdapterModel;
using coaxsim::Frame;
using coaxsim::MocaVersion;

Frame getParam(std::uint32_t opId, std::vector<std::uint8_t> args = {}) {
    Frame f(mgmt::kHeaderSize + 4 + args.size());
    mgmt::fillHeader(f, mgmt::kDefaultDeviceNode, mgmt::kHostNode, mgmt::GetParam, 1,
                     static_cast<std::uint16_t>(4 + args.size()));
    coax::Writer w(f);
    w.be32(mgmt::kOpId, opId);
    w.bytes(mgmt::kArgs, args);
    return f;
}

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> ws) {
    std::vector<std::uint8_t> out(4 * ws.size());
    std::size_t i = 0;
    for (std::uint32_t w : ws) coax::storeBe32(&out[4 * i++], w);
    return out;
}

using simtest::be16;
using simtest::be32;
std::int32_t status(const Frame& f) { return static_cast<std::int32_t>(be32(f, 24)); }

Frame ask(AdapterModel& m, std::uint32_t opId, std::vector<std::uint8_t> args = {}) {
    auto h = m.handle(getParam(opId, std::move(args)));
    EXPECT_TRUE(h.response);
    return h.response.value_or(Frame(32));
}

Frame linkProfile(AdapterModel& m, std::uint32_t node, std::uint32_t selector, std::uint32_t profile) {
    return ask(m, mgmt::op::LinkProfiles, words({node, selector, 128 + profile}));
}

// The host's reading of a link profile (result data from frame offset 32):
// the nibbles of the bit-loading table summed, with cp_len, evaluated left
// to right in double precision and truncated.
std::uint32_t hostRate(const Frame& r, std::uint32_t q) {
    const std::size_t d = mgmt::kResultData;
    std::uint32_t bits = 0;
    for (std::size_t i = lp::BitLoading; i < lp::BitLoading + lp::BitLoadingSize; ++i)
        bits += (r[d + i] >> 4) + (r[d + i] & 0x0f);
    const std::uint32_t cp = r[d + lp::CpLen];
    double rate;
    if (q > 8) rate = static_cast<double>(bits * 100) * 39.0 / 46.0 / (2 * cp + 512) * 1000.0 * 1000.0;
    else rate = static_cast<double>(bits * 50) * 192.0 / 208.0 / (cp + 256) * 1000.0 * 1000.0;
    return static_cast<std::uint32_t>(rate);
}

// Rate that one more bit per symbol adds: the only error the host can see.
double oneBit(std::uint32_t cp, std::uint32_t q) {
    return q > 8 ? 100.0 * 39 / 46 / (2 * cp + 512) * 1e6 : 50.0 * 192 / 208 / (cp + 256) * 1e6;
}

// The application's rate of a full-mesh-rate entry, in Mbit/s.
std::uint32_t hostFmrMbps(std::uint16_t bits, std::uint8_t cp, bool moca2) {
    const double r = moca2 ? bits * 84.78260869565217 / (cp * 2 + 512.0) : bits * 46.15384615384615 / (cp + 256.0);
    return static_cast<std::uint32_t>(static_cast<float>(r));
}

TEST(SimNetwork, HostRateFormulasOfTheWorkedExamples) {
    EXPECT_EQ(coaxsim::profileRateBps(2000, 40, 13) / 1'000'000, 286u);
    EXPECT_EQ(coaxsim::profileRateBps(1000, 40, 7) / 1'000'000, 155u);
}

TEST(SimNetwork, LinkProfileGoldenFields) {
    coaxsim::Scenario s = coaxsim::makeScenario(3);
    s.nodes[1].phyRateBps = 700'000'000;
    AdapterModel model(0xfc, s);
    const Frame r = linkProfile(model, 1, 0, 13);
    ASSERT_EQ(r.size(), 24u + 8u + 292u);
    EXPECT_EQ(be16(r, 14), 0x0284);
    EXPECT_EQ(be16(r, 22), 300);
    EXPECT_EQ(status(r), 0);
    EXPECT_EQ(be32(r, 28), 4u);
    const std::size_t d = 32;
    EXPECT_EQ(r[d + 0], 1);  // node id
    EXPECT_EQ(r[d + 1], 0);  // selector
    EXPECT_EQ(be16(r, d + 2), 141);  // profile code 128 + 13
    EXPECT_EQ(be32(r, d + 8), 496u);  // used sub-carriers
    EXPECT_EQ(r[d + 12], 1);  // MoCA 2.0 profile
    const std::uint8_t cp = r[d + 15];
    EXPECT_EQ(cp, coaxsim::cyclicPrefix(1, true));
    for (std::size_t i = 16; i < 36; ++i) EXPECT_EQ(r[d + i], 0) << "reserved byte " << i;
    // Guard sub-carriers 0..7 and 504..511 carry nothing.
    for (std::size_t i = 36; i < 40; ++i) EXPECT_EQ(r[d + i], 0) << i;
    for (std::size_t i = 288; i < 292; ++i) EXPECT_EQ(r[d + i], 0) << i;
    // Word 4 is the rate the table gives.
    EXPECT_EQ(be32(r, d + 4), hostRate(r, 13));
    EXPECT_EQ(hostRate(r, 13) / 1'000'000, 700u);
    // Lower sub-carriers carry at least as much as upper ones.
    EXPECT_GE(r[d + 40] >> 4, r[d + 287] & 0x0f);
}

struct RateCase {
    const char* name;
    std::vector<MocaVersion> versions;
    friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
};

class SimLinkProfileRate : public ::testing::TestWithParam<RateCase> {};

// Every profile the host reads gives back the node's PHY rate: at least it,
// less than one bit per symbol above it, the same in whole Mbit/s.
TEST_P(SimLinkProfileRate, HostFormulaGivesBackTheNodeRate) {
    AdapterModel model(0xfc, coaxsim::makeScenario(GetParam().versions));
    for (const coaxsim::NodeInfo& n : model.scenario().nodes) {
        for (std::uint32_t q : {7u, 8u, 13u, 14u, 16u, 17u}) {
            for (std::uint32_t selector : {0u, 1u}) {
                const Frame r = linkProfile(model, n.nodeId, selector, q);
                ASSERT_EQ(status(r), 0) << "node " << int(n.nodeId) << " q " << q;
                const std::uint32_t rate = hostRate(r, q);
                EXPECT_GE(rate, n.phyRateBps) << "node " << int(n.nodeId) << " q " << q;
                EXPECT_LT(rate - n.phyRateBps, oneBit(r[32 + 15], q)) << "node " << int(n.nodeId) << " q " << q;
                EXPECT_EQ(rate / 1'000'000, n.phyRateBps / 1'000'000) << "node " << int(n.nodeId) << " q " << q;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, SimLinkProfileRate,
                         ::testing::Values(RateCase{"Moca2", std::vector<MocaVersion>(16, MocaVersion::V2_0)},
                                           RateCase{"Moca11", std::vector<MocaVersion>(5, MocaVersion::V1_1)},
                                           RateCase{"Moca10", std::vector<MocaVersion>(3, MocaVersion::V1_0)},
                                           RateCase{"Mixed",
                                                    {MocaVersion::V2_0, MocaVersion::V2_0, MocaVersion::V1_1,
                                                     MocaVersion::V1_0, MocaVersion::V2_0, MocaVersion::V1_1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimNetwork, BitLoadingSumsExactly) {
    for (std::uint32_t bits : {0u, 1u, 495u, 496u, 497u, 3000u, 7439u, 7440u}) {
        const auto t = coaxsim::bitLoadingTable(bits);
        std::uint32_t sum = 0;
        for (std::uint8_t b : t) sum += (b >> 4) + (b & 0x0f);
        EXPECT_EQ(sum, bits);
    }
    // More than the used carriers can carry is capped.
    const auto full = coaxsim::bitLoadingTable(9000);
    std::uint32_t sum = 0;
    for (std::uint8_t b : full) sum += (b >> 4) + (b & 0x0f);
    EXPECT_EQ(sum, coaxsim::kMaxSymbolBits);
}

struct ProfileRefusal {
    const char* name;
    std::vector<std::uint8_t> args;
    bool linkDown;
    std::int32_t status;
    friend void PrintTo(const ProfileRefusal& c, std::ostream* os) { *os << c.name; }
};

class SimLinkProfileRefused : public ::testing::TestWithParam<ProfileRefusal> {};

TEST_P(SimLinkProfileRefused, StatusWithoutData) {
    const ProfileRefusal& c = GetParam();
    AdapterModel model;
    model.scenario().linkUp = !c.linkDown;
    const Frame r = ask(model, mgmt::op::LinkProfiles, c.args);
    EXPECT_EQ(status(r), c.status);
    EXPECT_EQ(r.size(), 32u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimLinkProfileRefused,
                         ::testing::Values(ProfileRefusal{"UnknownNode", words({7, 0, 141}), false, -3},
                                           ProfileRefusal{"ProfileCodeBelow128", words({1, 0, 13}), false, -3},
                                           ProfileRefusal{"ProfileCodeAbove159", words({1, 0, 160}), false, -3},
                                           ProfileRefusal{"ArgumentsCut", {0, 0, 0, 1, 0, 0, 0, 0}, false, -3},
                                           ProfileRefusal{"NoLink", words({1, 0, 141}), true, -4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimNetwork, FullMeshRateGoldenRecord) {
    const MocaVersion v[] = {MocaVersion::V2_0, MocaVersion::V2_0, MocaVersion::V1_1};
    coaxsim::Scenario s = coaxsim::makeScenario(v);
    s.nodes[0].phyRateBps = 650'000'000;
    s.nodes[1].phyRateBps = 700'000'000;
    s.nodes[2].phyRateBps = 240'000'000;
    AdapterModel model(0xfc, s);
    const Frame r = ask(model, mgmt::op::FullMeshRate, words({1}));
    const std::size_t rec = 8 + 8 * (3 + 1);
    ASSERT_EQ(r.size(), 32u + 4u + rec);
    EXPECT_EQ(be16(r, 22), 8 + 4 + rec);
    EXPECT_EQ(status(r), 0);
    EXPECT_EQ(be32(r, 28), 7u);
    const std::size_t d = 32;
    EXPECT_EQ(be32(r, d), 1u);  // record_count
    const std::size_t h = d + 4;
    EXPECT_EQ(r[h + 0], 3);  // entry_count
    EXPECT_EQ(r[h + 1], 1);  // extra_count
    EXPECT_EQ(be16(r, h + 2), 0);
    EXPECT_EQ(be32(r, h + 4), 650'000'000u);
    // Entry 0: the node itself, no link.
    const std::size_t e0 = h + 8;
    EXPECT_EQ(Frame(r.begin() + e0, r.begin() + e0 + 8), (Frame{0, 0, 0, 0, 0, 0, 0, 0}));
    // Entry 1: MoCA 2.0 link at the slower node's 650 Mbit/s.
    const std::size_t e1 = e0 + 8;
    EXPECT_EQ(r[e1], 1);
    EXPECT_EQ(r[e1 + 1], 1);
    EXPECT_EQ(r[e1 + 2], coaxsim::cyclicPrefix(1, true));
    EXPECT_EQ(r[e1 + 3], 0);
    EXPECT_EQ(hostFmrMbps(be16(r, e1 + 4), r[e1 + 2], true), 650u);
    EXPECT_EQ(be16(r, e1 + 6), 650);
    // Entry 2: a 1.x link at 240 Mbit/s.
    const std::size_t e2 = e1 + 8;
    EXPECT_EQ(r[e2], 2);
    EXPECT_EQ(r[e2 + 1], 0);
    EXPECT_EQ(r[e2 + 2], coaxsim::cyclicPrefix(2, false));
    EXPECT_EQ(hostFmrMbps(be16(r, e2 + 4), r[e2 + 2], false), 240u);
    // Trailing entry: the slowest link, kbit/s and bits, 1.x.
    const std::size_t x = e2 + 8;
    EXPECT_EQ(be32(r, x), 240'000u);
    EXPECT_EQ(be16(r, x + 4), be16(r, e2 + 4));
    EXPECT_EQ(r[x + 6], 0);
    EXPECT_EQ(r[x + 7], 0);
}

// The application's rows: every other node's rate in the local record and
// the local node's rate in each other node's record.
TEST(SimNetwork, FullMeshRatesAgreeWithTheNodeRatesForEveryNode) {
    AdapterModel model(0xfc, coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed));
    const auto& nodes = model.scenario().nodes;
    for (const coaxsim::NodeInfo& n : nodes) {
        const Frame r = ask(model, mgmt::op::FullMeshRate, words({1u << n.nodeId}));
        ASSERT_EQ(be32(r, mgmt::kResultData + fmr::RecordCount), 1u) << int(n.nodeId);
        const std::size_t h = mgmt::kResultData + fmr::FirstRecord;
        ASSERT_EQ(r[h + fmr::EntryCount], nodes.size());
        ASSERT_EQ(r.size(), h + fmr::recordSize(nodes.size(), r[h + fmr::ExtraCount]));
        for (const coaxsim::NodeInfo& e : nodes) {
            const std::size_t at = h + fmr::entryAt(e.nodeId);
            if (e.nodeId == n.nodeId) continue;
            const bool both2 = (n.versionWord >> 28) == 2 && (e.versionWord >> 28) == 2;
            EXPECT_EQ(r[at + fmr::Moca2] != 0, both2);
            EXPECT_EQ(hostFmrMbps(be16(r, at + fmr::BitsPerSymbol), r[at + fmr::CpLen], both2),
                      std::min(n.phyRateBps, e.phyRateBps) / 1'000'000)
                << int(n.nodeId) << "->" << int(e.nodeId);
        }
    }
}

// Entry e is node e even when the ids leave gaps.
TEST(SimNetwork, FullMeshEntriesFollowNodeIds) {
    coaxsim::Scenario s = coaxsim::makeScenario(2);
    s.nodes.push_back(coaxsim::makeNode(5, MocaVersion::V2_0));
    AdapterModel model(0xfc, s);
    const Frame r = ask(model, mgmt::op::FullMeshRate, words({1}));
    const std::size_t h = mgmt::kResultData + fmr::FirstRecord;
    ASSERT_EQ(r[h + fmr::EntryCount], 6);
    ASSERT_EQ(r.size(), h + fmr::recordSize(6, 1));
    for (std::size_t e = 2; e < 5; ++e) {
        const std::size_t at = h + fmr::entryAt(e);
        EXPECT_EQ(r[at], e);
        EXPECT_EQ(be16(r, at + fmr::BitsPerSymbol), 0) << e;
    }
    const std::size_t at5 = h + fmr::entryAt(5);
    EXPECT_EQ(hostFmrMbps(be16(r, at5 + fmr::BitsPerSymbol), r[at5 + fmr::CpLen], r[at5 + fmr::Moca2] != 0),
              std::min(s.nodes[0].phyRateBps, s.nodes[2].phyRateBps) / 1'000'000);
}

struct MaskCase {
    const char* name;
    std::size_t nodes;
    std::uint32_t mask;
    std::vector<std::uint16_t> recordNodes;
    friend void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }
};

class SimFullMeshMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SimFullMeshMask, OneRecordPerAskedNodeThatFits) {
    const MaskCase& c = GetParam();
    AdapterModel model(0xfc, coaxsim::makeScenario(c.nodes));
    const Frame r = ask(model, mgmt::op::FullMeshRate, words({c.mask}));
    ASSERT_EQ(status(r), 0);
    ASSERT_EQ(be32(r, mgmt::kResultData + fmr::RecordCount), c.recordNodes.size());
    std::size_t at = mgmt::kResultData + fmr::FirstRecord;
    for (std::uint16_t id : c.recordNodes) {
        EXPECT_EQ(be16(r, at + fmr::Half2), id);  // the simulated adapter's record names its node there
        at += fmr::recordSize(r[at + fmr::EntryCount], r[at + fmr::ExtraCount]);
    }
    EXPECT_EQ(at, r.size());
    EXPECT_LE(r.size(), 1024u);
}

INSTANTIATE_TEST_SUITE_P(Masks, SimFullMeshMask,
                         ::testing::Values(MaskCase{"None", 3, 0, {}}, MaskCase{"Node2", 3, 4, {2}},
                                           MaskCase{"Absent", 3, 0x10, {}}, MaskCase{"SomeAbsent", 3, 0xf0f5, {0, 2}},
                                           MaskCase{"TwoOfFour", 4, 0xa, {1, 3}},
                                           // 144-byte records: six fit behind the count.
                                           MaskCase{"AllSixteen", 16, 0xffff, {0, 1, 2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- answers that do not fit the host's records ------------------------------

TEST(SimOversend, FullMeshRecordsLargerThanTheHostRecord) {
    AdapterModel model;
    model.scenario().oversend.fmrRecords = 4;
    model.scenario().oversend.fmrExtraEntries = 8;
    const Frame r = ask(model, mgmt::op::FullMeshRate, words({1}));
    const std::size_t record = fmr::recordSize(16, 8);
    ASSERT_EQ(r.size(), mgmt::kResultData + fmr::FirstRecord + 4 * record);
    EXPECT_EQ(be32(r, mgmt::kResultData + fmr::RecordCount), 4u);
    std::size_t at = mgmt::kResultData + fmr::FirstRecord;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[at + fmr::EntryCount], 16);
        EXPECT_EQ(r[at + fmr::ExtraCount], 8);
        at += fmr::recordSize(r[at + fmr::EntryCount], r[at + fmr::ExtraCount]);
    }
    EXPECT_EQ(at, r.size());
    // Even one record is more than the host's 324-byte record holds after its count.
    EXPECT_GT(4 + record * 2, coaxsim::kHostFmrRecordSize);
    EXPECT_GT(4 + record * 4, coaxsim::kHostFmrRecordSize);

    // Asked for more than a frame holds: cut to what fits.
    model.scenario().oversend.fmrRecords = 10;
    const Frame cut = ask(model, mgmt::op::FullMeshRate, words({1}));
    EXPECT_EQ(be32(cut, 32), 4u);
    EXPECT_LE(cut.size(), 1024u);
}

TEST(SimOversend, PowerStateCountAboveWhatFits) {
    AdapterModel model;
    model.scenario().oversend.powerStateCount = 300;
    const Frame r = ask(model, mgmt::op::PowerState);
    EXPECT_EQ(r.size(), 1024u);
    EXPECT_EQ(be16(r, 22), 1000);
    EXPECT_EQ(be32(r, 32), 300u);
    EXPECT_EQ((r.size() - 36) / 4, 247u);
}

TEST(SimOversend, LinkProfileLengthBelowEight) {
    AdapterModel model;
    model.scenario().oversend.linkProfileLength = 4;
    const Frame r = linkProfile(model, 1, 0, 13);
    EXPECT_EQ(be16(r, 22), 4);
    // The frame still carries status, op_id and the whole profile.
    EXPECT_EQ(r.size(), 32u + 292u);
    EXPECT_EQ(status(r), 0);
    EXPECT_EQ(be32(r, 28), 4u);
}

// ---- other status queries ---------------------------------------------------

TEST(SimNetwork, PhyControlWords) {
    AdapterModel model;
    const Frame r = ask(model, mgmt::op::PhyControl);
    ASSERT_EQ(r.size(), 32u + 36u);
    EXPECT_EQ(be16(r, 22), 44);
    const std::uint32_t expected[9] = {1150, 0x01555540, 0x01555540, 12, 0, 1, 0, 1, 712};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(be32(r, 32 + 4 * i), expected[i]) << "word " << i;
}

TEST(SimNetwork, StatisticsBlock) {
    AdapterModel model;
    const Frame first = ask(model, mgmt::op::AllStats);
    ASSERT_EQ(first.size(), 1024u);
    EXPECT_EQ(be16(first, 22), 1000);
    const std::size_t d = 32;
    EXPECT_EQ(be32(first, d), 1u);  // frames handled, this one included
    EXPECT_EQ(be32(first, d + 4), 1u);  // link up
    EXPECT_EQ(be32(first, d + 8), 3u);  // nodes
    EXPECT_EQ(be32(first, d + 12), 0u);  // own node
    EXPECT_EQ(be32(first, d + 16), 1u);  // coordinator
    EXPECT_EQ(be32(first, d + 20), 1u);  // enabled
    EXPECT_EQ(be32(first, d + 24), 1150u);
    EXPECT_EQ(static_cast<std::int32_t>(be32(first, d + 28)), -2400);
    const std::size_t n1 = d + 32 + 32;  // node 1
    EXPECT_EQ(be32(first, n1 + 24), 705u);
    EXPECT_EQ(static_cast<std::int32_t>(be32(first, n1 + 28)), -32);
    EXPECT_GT(be32(first, n1), 0u);
    // Nothing after the last node.
    for (std::size_t i = d + 32 + 3 * 32; i < first.size(); ++i) ASSERT_EQ(first[i], 0) << i;
    // Counters grow.
    const Frame second = ask(model, mgmt::op::AllStats);
    EXPECT_EQ(be32(second, d), 2u);
    EXPECT_GT(be32(second, n1), be32(first, n1));
    EXPECT_GT(be32(second, n1 + 4), be32(first, n1 + 4));
}

TEST(SimNetwork, PowerStatesPerNode) {
    AdapterModel model(0xfc, coaxsim::makeScenario(4));
    Frame r = ask(model, mgmt::op::PowerState);
    ASSERT_EQ(r.size(), 32u + 4 + 16);
    EXPECT_EQ(be32(r, 32), 4u);
    for (std::uint32_t n = 0; n < 4; ++n) EXPECT_EQ(be32(r, 36 + 4 * n), n << 24) << n;
    model.scenario().linkUp = false;
    r = ask(model, mgmt::op::PowerState);
    EXPECT_EQ(be32(r, 36 + 4), (1u << 24) | 3);  // standby without a link
}

struct OffsetCase {
    std::uint32_t argument;
    std::int32_t hz;
};

TEST(SimNetwork, FrequencyOffsetAndRfCalibration) {
    AdapterModel model;
    const OffsetCase cases[] = {{0, -2760}, {1150, -2760}, {1600, -3840}, {575, -1380}};
    for (const OffsetCase& c : cases) {
        const Frame r = ask(model, mgmt::op::FrequencyOffset, words({c.argument}));
        ASSERT_EQ(r.size(), 36u);
        EXPECT_EQ(be32(r, 28), 0x00020001u);
        EXPECT_EQ(static_cast<std::int32_t>(be32(r, 32)), c.hz) << c.argument;
    }
    EXPECT_EQ(status(ask(model, mgmt::op::FrequencyOffset)), -3);  // no argument

    const Frame cal = ask(model, mgmt::op::RfCalibration, words({0}));
    ASSERT_EQ(cal.size(), 36u);
    EXPECT_EQ(be32(cal, 28), 31u);
    EXPECT_EQ(be32(cal, 32), 0x0019a4c2u);
}

}  // namespace
