// The operating block and its flash copy: what GetParam 26 and 28 report,
// how EnableOp, DisableOp and CfgRecovery change them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coaxsim/model.hpp"
#include "frames.hpp"

namespace {

namespace mgmt = coax::mgmt;
using coaxsim::AdapterModel;
using coaxsim::Band;
using coaxsim::EnableBlock;
using coaxsim::Frame;

// Every request goes to the default device node; with no opId the args follow the header directly.
Frame request(std::uint16_t ctrl, std::optional<std::uint32_t> opId, std::span<const std::uint8_t> args = {},
              std::uint32_t seq = 1) {
    return simtest::hostRequest(ctrl, mgmt::kDefaultDeviceNode, seq, opId, args);
}

using simtest::be16;
using simtest::be32;
using simtest::status;

// Fails the test when the model gives no answer, and then returns a 28-byte zero frame so callers
// still have a header and status word to read.
Frame answer(AdapterModel& m, const Frame& req) {
    auto h = m.handle(req);
    EXPECT_TRUE(h.response) << h.reason;
    return h.response.value_or(Frame(28));
}

// The block a GetParam 26 or 28 answer carries, checking the frame around it.
EnableBlock readBlock(AdapterModel& m, std::uint32_t opId) {
    // A GetParam answer for the block is 112 bytes: 24 header, status, the echoed op_id at 28,
    // then the 80-byte block at 32, so the payload length is 4 + 4 + 80 = 88.
    const Frame r = answer(m, request(mgmt::GetParam, opId));
    EnableBlock b{};
    EXPECT_EQ(r.size(), 24u + 8u + 80u);
    EXPECT_EQ(be16(r, 14), 0x0284);
    EXPECT_EQ(be16(r, 22), 88);
    EXPECT_EQ(status(r), 0);
    EXPECT_EQ(be32(r, 28), opId);
    // The copy is guarded so a short answer yields an all-zero block instead of reading past the
    // frame.
    if (r.size() >= 112) std::copy(r.begin() + 32, r.begin() + 112, b.begin());
    return b;
}

std::int32_t enable(AdapterModel& m, std::span<const std::uint8_t> block) {
    // EnableOp carries the block as bare arguments with no op_id, and its answer is only header
    // plus status.
    const Frame r = answer(m, request(mgmt::EnableOp, std::nullopt, block));
    EXPECT_EQ(be16(r, 14), 0x0282);
    EXPECT_EQ(r.size(), 28u);
    return status(r);
}

std::int32_t disable(AdapterModel& m) {
    const Frame r = answer(m, request(mgmt::DisableOp, std::nullopt));
    EXPECT_EQ(be16(r, 14), 0x0281);
    EXPECT_EQ(r.size(), 28u);
    return status(r);
}

// Takes the word at 36 of the MacControl answer; these tests read 1 as link up and 0 as down.
std::uint32_t linkStatus(AdapterModel& m) { return be32(answer(m, request(mgmt::GetParam, mgmt::op::MacControl)), 36); }

TEST(SimEnableBlock, BandDFactoryBlockGoldenBytes) {
    AdapterModel model;  // node 0 has MAC 02:5c:0a:10:00:10
    const EnableBlock expected{0x02, 0x5c, 0x0a, 0x10, 0x00, 0x10,  // mac_address: the adapter's own
                               0x01,  // tx_qam256
                               0x00,  // beacon_backoff
                               0x00, 0x00, 0x00, 0x2e,  // lof 46 = 1150 MHz
                               0x01, 0x55, 0x55, 0x40,  // scan_mask
                               0x01, 0x55, 0x55, 0x40,  // plan
                               0x00, 0x00, 0x00, 0x01,  // offset_mask
                               0x00, 0x00, 0x00, 0x00,  // reserved
                               0x00, 0x00, 0x00, 0x00,  // constant_power
                               0x00, 0x0c,  // max_power 12
                               0x00, 0x00,  // dig_offset
                               0x00, 0x00, 0x00, 0x03,  // mode 3
                               0x00, 0x00, 0x00, 0x00,  // password_enabled
                               0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // password
                               0x01,  // moca_mode
                               0x01,  // update_lof
                               0x00, 0x00, 0x00,  // per_mode, policing, update_nvm
                               0xfc,  // attach_id 252
                               0x00, 0x00,  // listen_1
                               0x00, 0x5f,  // listen_2 95
                               0x00,  // dual_map
                               0x00,  // update_to_flash: store
                               0x00, 0x00,  // factory_cfg, reserved
                               0x00,  // moca_band: D
                               0x00, 0x00, 0x00};
    // A new model starts with both the RAM block and its flash copy equal to band D's factory
    // block.
    EXPECT_EQ(readBlock(model, mgmt::op::EnableParams), expected);
    EXPECT_EQ(readBlock(model, mgmt::op::FlashEnableParams), expected);
}

TEST(SimEnableBlock, BandEAndPrivacyFactoryBlock) {
    coaxsim::ScenarioOptions o;
    o.band = Band::E;
    o.privacyPassword = "13572468135724";
    AdapterModel model(0xfc, coaxsim::makeScenario(o));
    const EnableBlock b = readBlock(model, mgmt::op::EnableParams);
    EXPECT_EQ(coax::loadBe32(&b[8]), 23u);  // 575 MHz
    EXPECT_EQ(coax::loadBe32(&b[12]), 0x7cu);  // 500..600 MHz
    EXPECT_EQ(coax::loadBe32(&b[16]), 0x7cu);
    EXPECT_EQ(coax::loadBe32(&b[28]), 1u);  // constant power in band E
    EXPECT_EQ(b[76], 3);  // band E numbering
    EXPECT_EQ(coax::loadBe32(&b[40]), 1u);
    const std::string pw(reinterpret_cast<const char*>(&b[44]), 14);
    EXPECT_EQ(pw, "13572468135724");
    // The password field runs from 44 to 61 and is zero after the text.
    for (std::size_t i = 44 + 14; i < 62; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(readBlock(model, mgmt::op::FlashEnableParams), b);
}

TEST(SimEnableBlock, ClosedNetworkKeepsTheFactoryPrivacy) {
    coaxsim::ScenarioOptions o;
    o.closedNetwork = true;
    // A closed network without a password still gets a privacy record, switched off.
    const auto off = coaxsim::makeScenario(o).networkPrivacy;
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->on);
    o.privacyPassword = "abcdefabcdefab";
    const coaxsim::Scenario s = coaxsim::makeScenario(o);
    ASSERT_TRUE(s.networkPrivacy);
    EXPECT_TRUE(s.networkPrivacy->on);
    EXPECT_EQ(s.networkPrivacy->password, "abcdefabcdefab");
    EXPECT_TRUE(coaxsim::joinsNetwork(s));  // the factory block matches
    o.closedNetwork = false;
    // An open network has no privacy record at all.
    EXPECT_FALSE(coaxsim::makeScenario(o).networkPrivacy);
}

TEST(SimEnableBlock, DecodeEncodeRoundTrip) {
    coaxsim::EnableParams p = coaxsim::factoryEnableParams(Band::D, {1, 2, 3, 4, 5, 6}, "abcdefghijklmnopq");
    p.beaconBackoff = 9;
    p.listen1 = 0x1234;
    p.digOffset = 0xfffe;
    p.factoryCfg = 0xac;
    p.updateToFlash = 1;
    const EnableBlock b = coaxsim::encodeEnableBlock(p);
    // Every field set here must survive encoding then decoding unchanged.
    EXPECT_EQ(coaxsim::decodeEnableBlock(b), p);
    EXPECT_EQ(b[61], 0);  // 17 characters leave the terminating zero
    // An 18-character password does not overrun into moca_mode.
    p.password = "abcdefghijklmnopqr";
    // Encoding cuts an 18-character password to 17 so byte 61 stays zero, and the decoded password
    // loses its last character.
    const EnableBlock cut = coaxsim::encodeEnableBlock(p);
    EXPECT_EQ(cut[61], 0);
    EXPECT_EQ(cut[62], p.mocaMode);
    EXPECT_EQ(coaxsim::decodeEnableBlock(cut).password, "abcdefghijklmnopq");
}

// ---- state transitions ------------------------------------------------------

enum class Start { Enabled, Disabled };

// One row of the transition table: starting state, band, edit to the band's factory params, how
// many block bytes to send, expected status, and whether the RAM and flash copies should change.
struct TransitionCase {
    const char* name;
    Start start;
    Band band;
    void (*edit)(coaxsim::EnableParams&);  // applied to the factory block of the band
    std::size_t size;  // bytes of block sent
    std::int32_t status;
    bool ramUpdated;
    bool flashUpdated;
    friend void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }
};

class SimEnableTransition : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(SimEnableTransition, StatusLinkRamAndFlash) {
    const TransitionCase& c = GetParam();
    coaxsim::ScenarioOptions o;
    o.band = c.band;
    AdapterModel model(0xfc, coaxsim::makeScenario(o));
    // A new model starts enabled, so starting disabled needs an explicit DisableOp first.
    if (c.start == Start::Disabled) {
        ASSERT_EQ(disable(model), 0);
        ASSERT_EQ(linkStatus(model), 0u);
    }
    // Snapshots are taken after any disabling, so the expectations compare with the state just
    // before EnableOp.
    const EnableBlock ramBefore = model.scenario().enableBlock;
    const EnableBlock flashBefore = model.scenario().flashBlock;

    // Starts from the band's factory block rather than the current RAM block.
    coaxsim::EnableParams p = coaxsim::decodeEnableBlock(coaxsim::factoryBlock(model.scenario()));
    p.listen1 = 7;  // so an update is visible even where the edit changes nothing else
    c.edit(p);
    EnableBlock block = coaxsim::encodeEnableBlock(p);
    // Reserved bytes 25 and 79 get marker values; since whole blocks are compared below, the model
    // must store them exactly as sent.
    block[25] = 0xa5;  // reserved bytes travel unchanged
    block[79] = 0x5a;

    // A size of 79 sends the block one byte short.
    EXPECT_EQ(enable(model, std::span(block).first(c.size)), c.status);
    // The link ends up when enabling succeeded, or when the adapter was already enabled and
    // refused with -5, which leaves it up.
    const bool up = c.status == 0 || c.start == Start::Enabled;
    EXPECT_EQ(linkStatus(model), up ? 1u : 0u);
    EXPECT_EQ(model.scenario().enabled, up);
    // A refusal leaves both copies as snapshotted; update_to_flash 1 (RamOnly) changes RAM but not
    // flash.
    EXPECT_EQ(readBlock(model, mgmt::op::EnableParams), c.ramUpdated ? block : ramBefore);
    EXPECT_EQ(readBlock(model, mgmt::op::FlashEnableParams), c.flashUpdated ? block : flashBefore);
}

void noEdit(coaxsim::EnableParams&) {}

// Status -5 wins over -2 when already enabled (WhileEnabledAndInvalid), so the enabled state is
// checked before the block; band D accepts lof 46..64 and band E 20..24.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimEnableTransition,
    ::testing::Values(
        TransitionCase{"ValidBlockStoredToFlash", Start::Disabled, Band::D, [](auto& p) { p.lof = 50; }, 80, 0,
                       true, true},
        TransitionCase{"RamOnly", Start::Disabled, Band::D, [](auto& p) { p.updateToFlash = 1; }, 80, 0, true,
                       false},
        TransitionCase{"WhileEnabled", Start::Enabled, Band::D, noEdit, 80, -5, false, false},
        TransitionCase{"WhileEnabledAndInvalid", Start::Enabled, Band::D, [](auto& p) { p.lof = 30; }, 80, -5, false,
                       false},
        TransitionCase{"BandDLowEdge", Start::Disabled, Band::D, [](auto& p) { p.lof = 46; }, 80, 0, true, true},
        TransitionCase{"BandDHighEdge", Start::Disabled, Band::D, [](auto& p) { p.lof = 64; }, 80, 0, true, true},
        TransitionCase{"BandDBelow", Start::Disabled, Band::D, [](auto& p) { p.lof = 45; }, 80, -2, false, false},
        TransitionCase{"BandDAbove", Start::Disabled, Band::D, [](auto& p) { p.lof = 65; }, 80, -2, false, false},
        TransitionCase{"BandELofInBandDBlock", Start::Disabled, Band::D, [](auto& p) { p.lof = 23; }, 80, -2, false,
                       false},
        TransitionCase{"BandEValid", Start::Disabled, Band::E, [](auto& p) { p.lof = 24; }, 80, 0, true, true},
        TransitionCase{"BandELowEdge", Start::Disabled, Band::E, [](auto& p) { p.lof = 20; }, 80, 0, true, true},
        TransitionCase{"BandEBelow", Start::Disabled, Band::E, [](auto& p) { p.lof = 19; }, 80, -2, false, false},
        TransitionCase{"BandEAbove", Start::Disabled, Band::E, [](auto& p) { p.lof = 25; }, 80, -2, false, false},
        TransitionCase{"BandDLofInBandEBlock", Start::Disabled, Band::E, [](auto& p) { p.lof = 46; }, 80, -2, false,
                       false},
        TransitionCase{"BandDBlockOnBandEAdapter", Start::Disabled, Band::E,
                       [](auto& p) {
                           // mocaBand 0 marks the block as band D, so its lof is checked against
                           // band D's 46..64 rather than the band E adapter's range, and 56
                           // passes.
                           p.mocaBand = 0;
                           p.lof = 56;
                       },
                       80, 0, true, true},
        TransitionCase{"ShortBlock", Start::Disabled, Band::D, noEdit, 79, -2, false, false},
        TransitionCase{"PrivacyPassword11", Start::Disabled, Band::D,
                       [](auto& p) {
                           // With privacy on, 11 characters are refused and 12 accepted; with
                           // privacy off (PrivacyOffWithOldPassword) a leftover password is not
                           // checked.
                           p.passwordEnabled = 1;
                           p.password = "12345678901";
                       },
                       80, -2, false, false},
        TransitionCase{"PrivacyPassword12", Start::Disabled, Band::D,
                       [](auto& p) {
                           p.passwordEnabled = 1;
                           p.password = "123456789012";
                       },
                       80, 0, true, true},
        TransitionCase{"PrivacyOffWithOldPassword", Start::Disabled, Band::D,
                       [](auto& p) { p.password = "24681357924681357"; }, 80, 0, true, true},
        TransitionCase{"MocaModeAbove3", Start::Disabled, Band::D, [](auto& p) { p.mocaMode = 4; }, 80, -2, false,
                       false},
        TransitionCase{"BeaconBackoffAbove15", Start::Disabled, Band::D, [](auto& p) { p.beaconBackoff = 16; }, 80,
                       -2, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimEnableBlock, RefusalSaysWhy) {
    AdapterModel model;
    ASSERT_EQ(disable(model), 0);
    coaxsim::EnableParams p = coaxsim::decodeEnableBlock(model.scenario().enableBlock);
    p.lof = 23;
    const EnableBlock block = coaxsim::encodeEnableBlock(p);
    auto h = model.handle(request(mgmt::EnableOp, std::nullopt, block));
    ASSERT_TRUE(h.response);
    EXPECT_EQ(status(*h.response), -2);
    // The handle result carries a text reason naming the offending field and value.
    EXPECT_NE(h.reason.find("lof 23"), std::string::npos) << h.reason;
}

// The host's way of changing a setting: disable, read the flash copy, change
// a field, enable with the flash update asked for.
TEST(SimEnableBlock, SettingsCycleOfTheHost) {
    AdapterModel model;
    EXPECT_EQ(disable(model), 0);
    EXPECT_EQ(disable(model), 0);  // disabling twice is harmless
    EXPECT_EQ(linkStatus(model), 0u);
    EnableBlock block = readBlock(model, mgmt::op::FlashEnableParams);
    coax::storeBe32(&block[8], 56);  // 1400 MHz
    coax::storeBe32(&block[12], 0x4000);
    coax::storeBe32(&block[16], 0x4000);
    // The flash copy keeps update_to_flash 0 from the factory block, so this enable stores to both
    // copies.
    EXPECT_EQ(enable(model, block), 0);
    EXPECT_EQ(linkStatus(model), 1u);
    EXPECT_EQ(readBlock(model, mgmt::op::EnableParams), block);
    EXPECT_EQ(readBlock(model, mgmt::op::FlashEnableParams), block);
    // The new channel is in use: the frequency offset follows it.
    const Frame off = answer(model, request(mgmt::GetParam, mgmt::op::FrequencyOffset, Frame{0, 0, 0, 0}));
    EXPECT_EQ(static_cast<std::int32_t>(be32(off, 32)), -3360);  // 1400 MHz at -2.4 ppm
    // A second EnableOp while enabled is refused with -5 even for the same block.
    EXPECT_EQ(enable(model, block), -5);
}

// The failures the adapter reports for a block it would take.
TEST(SimEnableBlock, ScenarioMakesEnablingFail) {
    // The scenario's forced failure applies only to blocks that pass validation: an invalid lof
    // still gives -2, and after reset the same valid block succeeds.
    for (std::int32_t failure : {-1, -3, -4}) {
        AdapterModel model;
        ASSERT_EQ(disable(model), 0);
        model.scenario().enableFailure = failure;
        const EnableBlock before = model.scenario().enableBlock;
        coaxsim::EnableParams p = coaxsim::decodeEnableBlock(before);
        p.lof = 60;
        EXPECT_EQ(enable(model, coaxsim::encodeEnableBlock(p)), failure);
        EXPECT_EQ(linkStatus(model), 0u);
        // A forced failure leaves the link down and the RAM block unchanged.
        EXPECT_EQ(readBlock(model, mgmt::op::EnableParams), before);
        // A block it refuses anyway still gets InvalidParameters.
        p.lof = 10;
        EXPECT_EQ(enable(model, coaxsim::encodeEnableBlock(p)), -2);
        model.scenario().enableFailure.reset();
        p.lof = 60;
        EXPECT_EQ(enable(model, coaxsim::encodeEnableBlock(p)), 0);
        EXPECT_EQ(linkStatus(model), 1u);
    }
}

struct PrivacyCase {
    const char* name;
    // No value means an open network with no privacy record.
    std::optional<coaxsim::NetworkPrivacy> network;
    bool blockPrivacy;
    const char* blockPassword;
    bool joins;
    friend void PrintTo(const PrivacyCase& c, std::ostream* os) { *os << c.name; }
};

class SimNetworkPrivacy : public ::testing::TestWithParam<PrivacyCase> {};

// The enabled block's privacy decides whether the other nodes are seen.
TEST_P(SimNetworkPrivacy, OtherNodesOnlyWithMatchingPrivacy) {
    const PrivacyCase& c = GetParam();
    // Four nodes are present when joined, as the counts checked below expect.
    AdapterModel model(0xfc, coaxsim::makeScenario(4));
    model.scenario().networkPrivacy = c.network;
    ASSERT_EQ(disable(model), 0);
    coaxsim::EnableParams p = coaxsim::decodeEnableBlock(model.scenario().enableBlock);
    p.passwordEnabled = c.blockPrivacy ? 1 : 0;
    p.password = c.blockPassword;
    ASSERT_EQ(enable(model, coaxsim::encodeEnableBlock(p)), 0);

    const Frame mac = answer(model, request(mgmt::GetParam, mgmt::op::MacControl));
    EXPECT_EQ(be32(mac, 36), 1u);  // a network, alone or not
    // Nodes seen: 4 when joined, only the adapter itself when not.
    EXPECT_EQ(be32(mac, 32 + 16), c.joins ? 4u : 1u);
    EXPECT_EQ(mac[32 + 13], c.joins ? 1 : 0);  // coordinator
    const Frame power = answer(model, request(mgmt::GetParam, mgmt::op::PowerState));
    EXPECT_EQ(be32(power, 32), c.joins ? 4u : 1u);
    const std::uint8_t profileArgs[] = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 141};
    const Frame profile = answer(model, request(mgmt::GetParam, mgmt::op::LinkProfiles, profileArgs));
    // When not joined, the profile query fails with -3.
    EXPECT_EQ(status(profile), c.joins ? 0 : -3);
}

// Joining needs the block's privacy flag to match the network's and, when on, the same password;
// an open network accepts any block.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimNetworkPrivacy,
    ::testing::Values(
        PrivacyCase{"OpenNetworkAnyBlock", std::nullopt, true, "abcdefabcdefab", true},
        PrivacyCase{"BothOff", coaxsim::NetworkPrivacy{false, ""}, false, "", true},
        PrivacyCase{"OnlyBlockOn", coaxsim::NetworkPrivacy{false, ""}, true, "abcdefabcdefab", false},
        PrivacyCase{"OnlyNetworkOn", coaxsim::NetworkPrivacy{true, "abcdefabcdefab"}, false, "abcdefabcdefab", false},
        PrivacyCase{"SamePassword", coaxsim::NetworkPrivacy{true, "abcdefabcdefab"}, true, "abcdefabcdefab", true},
        PrivacyCase{"OtherPassword", coaxsim::NetworkPrivacy{true, "abcdefabcdefab"}, true, "abcdefabcdefac", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RecoveryCase {
    const char* name;
    coaxsim::ScenarioOptions options;
    friend void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }
};

class SimRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(SimRecovery, RestoresTheFactoryBlockOfTheBand) {
    AdapterModel model(0xfc, coaxsim::makeScenario(GetParam().options));
    const EnableBlock factory = model.scenario().enableBlock;
    // A new model's RAM block is the band's factory block, including any scenario password.
    ASSERT_EQ(factory, coaxsim::factoryBlock(model.scenario()));
    ASSERT_EQ(disable(model), 0);
    coaxsim::EnableParams p = coaxsim::decodeEnableBlock(factory);
    // Values valid in each band with mode and privacy changed, so the flash copy differs from the
    // factory block before recovery.
    p.lof = p.band() == Band::E ? 21 : 60;
    p.mode = 4;
    p.passwordEnabled = 1;
    p.password = "abcdefabcdefab";
    ASSERT_EQ(enable(model, coaxsim::encodeEnableBlock(p)), 0);
    ASSERT_NE(readBlock(model, mgmt::op::FlashEnableParams), factory);
    ASSERT_EQ(disable(model), 0);

    // CfgRecovery gets no answer and is only counted, yet it restores both copies to the factory
    // block and brings the disabled link back up.
    auto h = model.handle(request(mgmt::CfgRecovery, std::nullopt));
    EXPECT_EQ(h.disposition, coaxsim::Disposition::SendOnly);
    EXPECT_FALSE(h.response);
    EXPECT_EQ(model.sendOnlyCount(mgmt::CfgRecovery), 1u);
    EXPECT_EQ(readBlock(model, mgmt::op::EnableParams), factory);
    EXPECT_EQ(readBlock(model, mgmt::op::FlashEnableParams), factory);
    EXPECT_EQ(linkStatus(model), 1u);
}

// No password means the scenario sets no privacy.
coaxsim::ScenarioOptions options(Band band, std::optional<std::string> password = std::nullopt) {
    coaxsim::ScenarioOptions o;
    o.band = band;
    o.privacyPassword = std::move(password);
    return o;
}

INSTANTIATE_TEST_SUITE_P(Bands, SimRecovery,
                         ::testing::Values(RecoveryCase{"BandD", options(Band::D)},
                                           RecoveryCase{"BandE", options(Band::E)},
                                           RecoveryCase{"BandDPrivate", options(Band::D, "24681357924681357")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimEnableBlock, WatchdogAndRecalibrationCountedNotAnswered) {
    AdapterModel model;
    // The first argument word is read least significant byte first.
    const Frame wdg{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    auto h = model.handle(request(mgmt::SetWatchdog, std::nullopt, wdg));
    EXPECT_EQ(h.disposition, coaxsim::Disposition::SendOnly);
    EXPECT_FALSE(h.response);
    EXPECT_EQ(model.watchdogValue(), 0x12345678u);  // least significant byte first
    // ReCalibrate is send-only as well.
    h = model.handle(request(mgmt::ReCalibrate, std::nullopt));
    EXPECT_FALSE(h.response);
    EXPECT_EQ(model.sendOnlyCount(mgmt::SetWatchdog), 1u);
    EXPECT_EQ(model.sendOnlyCount(mgmt::ReCalibrate), 1u);
    // Neither touches the block or the link.
    EXPECT_EQ(model.scenario().enableBlock, coaxsim::factoryBlock(model.scenario()));
    EXPECT_EQ(linkStatus(model), 1u);
}

}  // namespace
