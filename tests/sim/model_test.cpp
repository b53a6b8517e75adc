// The model's answers, byte by byte at the offsets the host reads them.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "coaxsim/model.hpp"
#include "frames.hpp"

namespace {

namespace mgmt = coax::mgmt;
using coaxsim::AdapterModel;
using coaxsim::Disposition;
using coaxsim::Frame;

using simtest::hostRequest;

Frame getParam(std::uint32_t opId, std::uint32_t seq = 1, std::uint8_t dst = mgmt::kDefaultDeviceNode) {
    return hostRequest(mgmt::GetParam, dst, seq, opId);
}

using simtest::be16;
using simtest::be32;

TEST(SimModel, VersionResponseGoldenBytes) {
    coaxsim::Scenario s = coaxsim::makeScenario();
    s.fwVersion = coaxsim::makeFwVersion(true, true, 0x1234, 0xbeef);
    s.versionWords = {0x01020304, 0x05060708, 0x11121314, 0x21222324, 0x31323334, 0x41424344};
    for (std::size_t i = 0; i < s.versionTail.size(); ++i) s.versionTail[i] = static_cast<std::uint8_t>(0xa0 + i);
    AdapterModel model(0xfc, s);

    auto h = model.handle(getParam(12, 0x01020304));
    ASSERT_EQ(h.disposition, Disposition::Answered);
    ASSERT_TRUE(h.response);
    const Frame& r = *h.response;
    ASSERT_EQ(r.size(), 24u + 8u + 60u);

    const std::vector<std::uint8_t> header{0x02, 0x00, 0x00, 0x0a, 0x08, 0xfe,  // to the host
                                           0x02, 0x00, 0x00, 0x0a, 0x08, 0xfc,  // from the device node
                                           0x88, 0x70,  // EtherType
                                           0x02, 0x84,  // GetParam response
                                           0x01, 0x02, 0x03, 0x04,  // seq of the request
                                           0x00, 0x02,  // hdr_format
                                           0x00, 0x44};  // length 68
    EXPECT_EQ(Frame(r.begin(), r.begin() + 24), header);
    const std::vector<std::uint8_t> statusAndOp{0, 0, 0, 0, 0, 0, 0, 12};
    EXPECT_EQ(Frame(r.begin() + 24, r.begin() + 32), statusAndOp);

    const std::vector<std::uint8_t> words{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // words 0, 1
                                          0xd2, 0x34, 0xbe, 0xef,  // beta, series, 0x1234, 0xbeef
                                          0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24,
                                          0x31, 0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44};
    EXPECT_EQ(Frame(r.begin() + 32, r.begin() + 60), words);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(r[60 + i], 0xa0 + i) << "tail byte " << i;
}

TEST(SimModel, FirmwareVersionWordBits) {
    EXPECT_EQ(coaxsim::makeFwVersion(false, false, 0, 0), 0u);
    EXPECT_EQ(coaxsim::makeFwVersion(true, false, 0, 0), 0x80000000u);
    EXPECT_EQ(coaxsim::makeFwVersion(false, true, 0, 0), 0x40000000u);
    EXPECT_EQ(coaxsim::makeFwVersion(false, false, 0x3fff, 0xffff), 0x3fffffffu);
    // The first number has 14 bits; more must not spill into the flags.
    EXPECT_EQ(coaxsim::makeFwVersion(false, false, 0xffff, 1), 0x3fff0001u);
}

TEST(SimModel, MacControlResponseGoldenBytes) {
    coaxsim::Scenario s;
    s.myNodeId = 2;
    s.ncNodeId = 0;
    s.linkUp = true;
    s.nodes = {
        {0, 0x20000000, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 600'000'000, -30},
        {1, 0x11000000, {0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, 0x0bebc200, -42},
        {2, 0x00000000, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, 1, 5},
    };
    AdapterModel model(0xfc, s);
    auto h = model.handle(getParam(2, 9));
    ASSERT_TRUE(h.response);
    const Frame& r = *h.response;
    ASSERT_EQ(r.size(), 24u + 8u + 660u);
    EXPECT_EQ(be16(r, 14), 0x0284);
    EXPECT_EQ(be16(r, 22), 668);
    EXPECT_EQ(be32(r, 24), 0u);
    EXPECT_EQ(be32(r, 28), 2u);

    const std::size_t d = 32;  // result data
    const std::vector<std::uint8_t> head{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3};
    EXPECT_EQ(Frame(r.begin() + d, r.begin() + d + 20), head);

    const std::vector<std::uint8_t> entry1{0x00, 0x01, 0x00, 0x00,  // node id 1
                                           0x11, 0x00, 0x00, 0x00,  // MoCA 1.1
                                           0x00, 0x11, 0x22, 0x33, 0x44, 0x66,  // MAC
                                           0x00, 0x00,  //
                                           0x0b, 0xeb, 0xc2, 0x00,  // 200 Mbit/s
                                           0,    0,    0,    0,    0,    0,    0, 0, 0, 0,  //
                                           0xff, 0xd6,  // -42 dBm
                                           0,    0,    0,    0,    0,    0,    0, 0};
    const std::size_t e1 = d + 20 + 40;
    EXPECT_EQ(Frame(r.begin() + e1, r.begin() + e1 + 40), entry1);

    const std::size_t e0 = d + 20, e2 = d + 20 + 80;
    EXPECT_EQ(r[e0 + 1], 0);
    EXPECT_EQ(be32(r, e0 + 4), 0x20000000u);
    EXPECT_EQ(be32(r, e0 + 16), 600'000'000u);
    EXPECT_EQ(be16(r, e0 + 30), 0xffe2);  // -30
    EXPECT_EQ(r[e2 + 1], 2);
    EXPECT_EQ(Frame(r.begin() + e2 + 8, r.begin() + e2 + 14), (Frame{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
    EXPECT_EQ(be16(r, e2 + 30), 5);
    // Entries past node_count are all zero.
    for (std::size_t i = d + 20 + 3 * 40; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << "offset " << i;
}

struct MacControlCase {
    const char* name;
    coaxsim::Scenario scenario;
    std::uint32_t nodeCount;  // as sent
    std::size_t entries;  // encoded entries
    std::uint32_t link;
    friend void PrintTo(const MacControlCase& c, std::ostream* os) { *os << c.name; }
};

class SimModelMacControl : public ::testing::TestWithParam<MacControlCase> {};

TEST_P(SimModelMacControl, RecordMatchesScenario) {
    const MacControlCase& c = GetParam();
    AdapterModel model(0xfc, c.scenario);
    auto h = model.handle(getParam(2));
    ASSERT_TRUE(h.response);
    const Frame& r = *h.response;
    ASSERT_EQ(r.size(), 692u);
    const std::size_t d = 32;
    EXPECT_EQ(be32(r, d + 4), c.link);
    EXPECT_EQ(r[d + 12], c.scenario.myNodeId);
    EXPECT_EQ(r[d + 13], c.scenario.ncNodeId);
    EXPECT_EQ(be32(r, d + 16), c.nodeCount);
    for (std::size_t n = 0; n < 16; ++n) {
        const std::size_t e = d + 20 + 40 * n;
        if (n < c.entries) {
            const coaxsim::NodeInfo& node = c.scenario.nodes[n];
            EXPECT_EQ(r[e + 1], node.nodeId) << n;
            EXPECT_EQ(be32(r, e + 4), node.versionWord) << n;
            EXPECT_TRUE(std::equal(node.mac.begin(), node.mac.end(), r.begin() + e + 8)) << n;
            EXPECT_EQ(be32(r, e + 16), node.phyRateBps) << n;
            EXPECT_EQ(static_cast<std::int16_t>(be16(r, e + 30)), node.powerDbm) << n;
        } else {
            EXPECT_TRUE(std::all_of(r.begin() + e, r.begin() + e + 40, [](std::uint8_t b) { return b == 0; })) << n;
        }
    }
}

coaxsim::Scenario withCount(coaxsim::Scenario s, std::uint32_t count) {
    s.reportedNodeCount = count;
    return s;
}
coaxsim::Scenario linkDown(coaxsim::Scenario s) {
    s.linkUp = false;
    return s;
}
coaxsim::Scenario seventeenNodes() {
    coaxsim::Scenario s = coaxsim::makeScenario(16);
    s.nodes.push_back(coaxsim::makeNode(16, coaxsim::MocaVersion::V2_0));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SimModelMacControl,
    ::testing::Values(MacControlCase{"Default", coaxsim::makeScenario(), 3, 3, 1},
                      MacControlCase{"Single", coaxsim::makeScenario(1), 1, 1, 1},
                      MacControlCase{"Full", coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed), 16, 16, 1},
                      MacControlCase{"LinkDown", linkDown(coaxsim::makeScenario(2)), 2, 2, 0},
                      MacControlCase{"Count17", withCount(coaxsim::makeScenario(16), 17), 17, 16, 1},
                      MacControlCase{"CountAllOnes", withCount(coaxsim::makeScenario(4), 0xffffffff), 0xffffffff, 4, 1},
                      MacControlCase{"CountZero", withCount(coaxsim::makeScenario(4), 0), 0, 4, 1},
                      MacControlCase{"SeventeenListed", seventeenNodes(), 17, 16, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimModel, ReservedPatternOnlyOutsideInterpretedFields) {
    coaxsim::Scenario s = coaxsim::makeScenario(2);
    s.patternReserved = true;
    auto rec = coaxsim::encodeMacControlRecord(s);
    EXPECT_EQ(coax::loadBe32(&rec[0]), 0x00010203u);
    EXPECT_EQ(coax::loadBe32(&rec[8]), 0x08090a0bu);
    EXPECT_EQ(rec[14], 14);
    EXPECT_EQ(coax::loadBe32(&rec[4]), 1u);  // link_status untouched
    EXPECT_EQ(coax::loadBe32(&rec[16]), 2u);
    const std::size_t e = 20 + 40;  // node 1
    EXPECT_EQ(rec[e], static_cast<std::uint8_t>(e));
    EXPECT_EQ(rec[e + 1], 1);
    EXPECT_EQ(coax::loadBe32(&rec[e + 4]), 0x20000000u);
    EXPECT_EQ(coax::loadBe32(&rec[e + 20]), 0x50515253u);  // record bytes 80..83
    EXPECT_EQ(static_cast<std::int16_t>(coax::loadBe16(&rec[e + 30])), s.nodes[1].powerDbm);
    EXPECT_EQ(rec[e + 39], static_cast<std::uint8_t>(e + 39));
    // Unused entries stay zero.
    EXPECT_EQ(rec[20 + 80], 0);
}

struct UnknownOpCase {
    std::uint16_t ctrl;
    std::uint32_t opId;
    std::uint16_t responseCtrl;
    friend void PrintTo(const UnknownOpCase& c, std::ostream* os) { *os << "ctrl " << c.ctrl << " op_id " << c.opId; }
};

class SimModelUnknownOp : public ::testing::TestWithParam<UnknownOpCase> {};

TEST_P(SimModelUnknownOp, AnsweredUnsupportedWithEchoAndNoData) {
    const UnknownOpCase& c = GetParam();
    AdapterModel model;
    auto h = model.handle(hostRequest(c.ctrl, 0xfc, 77, c.opId, {1, 2, 3, 4}));
    ASSERT_EQ(h.disposition, Disposition::Answered);
    ASSERT_TRUE(h.response);
    const Frame& r = *h.response;
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(be16(r, 14), c.responseCtrl);
    EXPECT_EQ(be32(r, 16), 77u);
    EXPECT_EQ(be16(r, 22), 8);
    EXPECT_EQ(static_cast<std::int32_t>(be32(r, 24)), -2);
    EXPECT_EQ(be32(r, 28), c.opId);
}

INSTANTIATE_TEST_SUITE_P(Ops, SimModelUnknownOp,
                         ::testing::Values(UnknownOpCase{mgmt::GetParam, 99, 0x0284},
                                           UnknownOpCase{mgmt::GetParam, 0, 0x0284},
                                           UnknownOpCase{mgmt::GetParam, 0x00010001, 0x0284},
                                           UnknownOpCase{mgmt::SetParam, 12, 0x0283},
                                           UnknownOpCase{mgmt::SetParam, 0xffffffff, 0x0283}));

struct AddressCase {
    std::uint8_t modelNode;
    std::vector<std::uint8_t> dst;
    std::uint16_t etherType;
    bool answered;
    friend void PrintTo(const AddressCase& c, std::ostream* os) {
        *os << "node " << int(c.modelNode) << " dst last " << int(c.dst.back()) << " type " << c.etherType;
    }
};

class SimModelAddressing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SimModelAddressing, AnswersOnlyItsOwnAndTheAnyDeviceAddress) {
    const AddressCase& c = GetParam();
    AdapterModel model(c.modelNode);
    Frame f = getParam(12);
    coax::Writer w(f);
    w.bytes(0, c.dst);
    w.be16(12, c.etherType);
    auto h = model.handle(f);
    EXPECT_EQ(h.response.has_value(), c.answered);
    EXPECT_EQ(h.disposition, c.answered ? Disposition::Answered : Disposition::NotForUs);
    if (c.answered) {
        // Always from the own device node, even when asked as any device.
        EXPECT_EQ(Frame(h.response->begin() + 6, h.response->begin() + 12),
                  (Frame{0x02, 0x00, 0x00, 0x0a, 0x08, c.modelNode}));
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, SimModelAddressing,
                         ::testing::Values(AddressCase{0xfc, {0x02, 0, 0, 0x0a, 0x08, 0xfc}, 0x8870, true},
                                           AddressCase{0xfc, {0x02, 0, 0, 0x0a, 0x08, 0xff}, 0x8870, true},
                                           AddressCase{0xfc, {0x02, 0, 0, 0x0a, 0x08, 0xfe}, 0x8870, false},
                                           AddressCase{0xfc, {0x02, 0, 0, 0x0a, 0x08, 0xfd}, 0x8870, false},
                                           AddressCase{0xfc, {0x02, 0, 0, 0x0a, 0x08, 0x0a}, 0x8870, false},
                                           AddressCase{0xfc, {0x02, 0, 0, 0x0a, 0x09, 0xfc}, 0x8870, false},
                                           AddressCase{0xfc, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0x8870, false},
                                           AddressCase{0xfc, {0x02, 0, 0, 0x0a, 0x08, 0xfc}, 0x0800, false},
                                           AddressCase{0x0a, {0x02, 0, 0, 0x0a, 0x08, 0x0a}, 0x8870, true},
                                           AddressCase{0x0a, {0x02, 0, 0, 0x0a, 0x08, 0xfc}, 0x8870, false},
                                           AddressCase{0x0a, {0x02, 0, 0, 0x0a, 0x08, 0xff}, 0x8870, true}));

struct KindCase {
    const char* name;
    Frame frame;
    Disposition disposition;
    std::optional<std::uint16_t> responseCtrl;
    std::optional<std::int32_t> status;
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

Frame truncated(Frame f, std::size_t n) {
    f.resize(n);
    return f;
}
Frame withLength(Frame f, std::uint16_t length) {
    coax::Writer(f).be16(mgmt::kLength, length);
    return f;
}

class SimModelKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SimModelKinds, Disposition) {
    const KindCase& c = GetParam();
    AdapterModel model;
    auto h = model.handle(c.frame);
    EXPECT_EQ(h.disposition, c.disposition) << h.reason;
    ASSERT_EQ(h.response.has_value(), c.responseCtrl.has_value());
    if (h.response) {
        EXPECT_EQ(be16(*h.response, 14), *c.responseCtrl);
        EXPECT_EQ(static_cast<std::int32_t>(be32(*h.response, 24)), *c.status);
    }
    if (c.disposition == Disposition::Malformed || c.disposition == Disposition::Ignored) {
        EXPECT_FALSE(h.reason.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SimModelKinds,
    ::testing::Values(
        KindCase{"HeaderCut", truncated(getParam(12), 20), Disposition::Malformed, {}, {}},
        KindCase{"LengthOverrun", withLength(getParam(12), 200), Disposition::Malformed, {}, {}},
        KindCase{"GetParamWithoutOpId", hostRequest(mgmt::GetParam, 0xfc, 1, std::nullopt), Disposition::Malformed, {}, {}},
        KindCase{"FwUpgrade", hostRequest(mgmt::FwUpgrade, 0xfc, 1, std::nullopt), Disposition::SendOnly, {}, {}},
        KindCase{"SetWatchdog", hostRequest(mgmt::SetWatchdog, 0xfc, 1, std::nullopt, {1, 0, 0, 0, 0, 0, 0, 0}),
                 Disposition::SendOnly, {}, {}},
        KindCase{"ReCalibrate", hostRequest(mgmt::ReCalibrate, 0xfc, 1, std::nullopt), Disposition::SendOnly, {}, {}},
        KindCase{"CfgRecovery", hostRequest(mgmt::CfgRecovery, 0xfc, 1, std::nullopt), Disposition::SendOnly, {}, {}},
        KindCase{"EnableOpWhileEnabled", hostRequest(mgmt::EnableOp, 0xfc, 1, std::nullopt, Frame(80)),
                 Disposition::Answered, 0x0282, -5},
        KindCase{"DisableOp", hostRequest(mgmt::DisableOp, 0xfc, 1, std::nullopt), Disposition::Answered, 0x0281, 0},
        KindCase{"UnknownRequestCode", hostRequest(0x0205, 0xfc, 1, std::nullopt), Disposition::Ignored, {}, {}},
        KindCase{"DeviceKind", hostRequest(mgmt::DevText, 0xfc, 1, std::nullopt), Disposition::Ignored, {}, {}},
        // Ethernet pads short frames; the length field, not the frame size, bounds the payload.
        KindCase{"PaddedVersionRequest", [] { Frame f = getParam(12); f.resize(60); return f; }(),
                 Disposition::Answered, 0x0284, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimModel, SendOnlyCommandsAreCounted) {
    AdapterModel model;
    model.handle(hostRequest(mgmt::FwUpgrade, 0xfc, 1, std::nullopt));
    model.handle(hostRequest(mgmt::FwUpgrade, 0xff, 2, std::nullopt));
    model.handle(hostRequest(mgmt::CfgRecovery, 0xfc, 3, std::nullopt));
    EXPECT_EQ(model.sendOnlyCount(mgmt::FwUpgrade), 2u);
    EXPECT_EQ(model.sendOnlyCount(mgmt::CfgRecovery), 1u);
    EXPECT_EQ(model.sendOnlyCount(mgmt::ReCalibrate), 0u);
    EXPECT_EQ(model.sendOnlyCount(mgmt::GetParam), 0u);
}

TEST(SimModel, RadioTestSettingsKeptAsReceived) {
    AdapterModel model;
    std::vector<std::uint8_t> span(20);
    for (std::size_t i = 0; i < span.size(); ++i) span[i] = static_cast<std::uint8_t>(i + 1);
    auto h = model.handle(hostRequest(mgmt::SetParam, 0xfc, 4, mgmt::op::SpanSetting, span));
    ASSERT_TRUE(h.response);
    EXPECT_EQ(be16(*h.response, 14), 0x0283);
    EXPECT_EQ(be32(*h.response, 24), 0u);
    EXPECT_EQ(be32(*h.response, 28), mgmt::op::SpanSetting);
    ASSERT_TRUE(model.radioTestSettings().span);
    EXPECT_EQ(*model.radioTestSettings().span, span);
    EXPECT_FALSE(model.radioTestSettings().continuousTx);

    // Too few argument bytes: refused, nothing kept.
    h = model.handle(hostRequest(mgmt::SetParam, 0xfc, 5, mgmt::op::ContinuousTx, {1, 2, 3}));
    ASSERT_TRUE(h.response);
    EXPECT_EQ(static_cast<std::int32_t>(be32(*h.response, 24)), -1);
    EXPECT_FALSE(model.radioTestSettings().continuousTx);
}

TEST(SimModel, ScenarioChangesShowInTheNextAnswer) {
    AdapterModel model;
    model.scenario().linkUp = false;
    model.scenario().fwVersion = 0x00020003;
    auto mac = model.handle(getParam(2));
    auto ver = model.handle(getParam(12));
    ASSERT_TRUE(mac.response && ver.response);
    EXPECT_EQ(be32(*mac.response, 32 + 4), 0u);
    EXPECT_EQ(be32(*ver.response, 32 + 8), 0x00020003u);
}

struct GeneratedCase {
    std::size_t asked;
    coaxsim::VersionMix mix;
    std::size_t count;
    std::vector<std::uint8_t> versions;  // code per node
    friend void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.asked << " nodes, mix " << int(c.mix); }
};

class SimScenario : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(SimScenario, PlausibleNetwork) {
    const GeneratedCase& c = GetParam();
    coaxsim::Scenario s = coaxsim::makeScenario(c.asked, c.mix);
    ASSERT_EQ(s.nodes.size(), c.count);
    EXPECT_TRUE(s.linkUp);
    EXPECT_EQ(s.myNodeId, 0);
    EXPECT_EQ(s.ncNodeId, c.count > 1 ? 1 : 0);
    std::set<coaxsim::Mac> macs;
    for (std::size_t i = 0; i < c.count; ++i) {
        const coaxsim::NodeInfo& n = s.nodes[i];
        EXPECT_EQ(n.nodeId, i);
        EXPECT_EQ(n.versionWord >> 24, c.versions[i]) << i;
        EXPECT_GE(n.phyRateBps, 100'000'000u) << i;
        EXPECT_LE(n.phyRateBps, 1'000'000'000u) << i;
        EXPECT_LT(n.powerDbm, 0) << i;
        EXPECT_GT(n.powerDbm, -80) << i;
        macs.insert(n.mac);
    }
    EXPECT_EQ(macs.size(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Generated, SimScenario,
    ::testing::Values(GeneratedCase{3, coaxsim::VersionMix::AllV2, 3, {0x20, 0x20, 0x20}},
                      GeneratedCase{1, coaxsim::VersionMix::AllV2, 1, {0x20}},
                      GeneratedCase{0, coaxsim::VersionMix::AllV2, 1, {0x20}},
                      GeneratedCase{4, coaxsim::VersionMix::AllV1_1, 4, {0x11, 0x11, 0x11, 0x11}},
                      GeneratedCase{2, coaxsim::VersionMix::AllV1_0, 2, {0x00, 0x00}},
                      GeneratedCase{5, coaxsim::VersionMix::Mixed, 5, {0x20, 0x20, 0x11, 0x20, 0x11}},
                      GeneratedCase{17, coaxsim::VersionMix::AllV2, 16, std::vector<std::uint8_t>(16, 0x20)}));

TEST(SimScenario, ExplicitVersionsPerNode) {
    const coaxsim::MocaVersion v[] = {coaxsim::MocaVersion::V1_1, coaxsim::MocaVersion::V2_0,
                                      coaxsim::MocaVersion::V1_0};
    coaxsim::Scenario s = coaxsim::makeScenario(v);
    ASSERT_EQ(s.nodes.size(), 3u);
    EXPECT_EQ(s.nodes[0].versionWord, 0x11000000u);
    EXPECT_EQ(s.nodes[1].versionWord, 0x20000000u);
    EXPECT_EQ(s.nodes[2].versionWord, 0x00000000u);
}

}  // namespace
