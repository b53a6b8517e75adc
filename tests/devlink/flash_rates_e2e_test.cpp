// The flash copy, enable/disable, rate and status queries against the
// simulated adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "coax/status_records.hpp"
#include "coaxsim/network.hpp"
#include "sim_fixture.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Adapter : public coaxtest::AttachedAdapter {
protected:
    // Payloads of the EnableOp requests the adapter saw, oldest first.
    std::vector<Bytes> enablePayloads() {
        std::vector<Bytes> out;
        for (const auto& r : sim->requests())
            if (r.ctrl == 0x0202 && r.bytes.size() >= 104)
                out.emplace_back(r.bytes.begin() + 24, r.bytes.begin() + 104);
        return out;
    }
    void setFlash(const coaxsim::EnableParams& p) {
        sim->updateScenario([&](coaxsim::Scenario& s) { s.flashBlock = coaxsim::encodeEnableBlock(p); });
    }
    coaxsim::EnableParams ramBlock() { return coaxsim::decodeEnableBlock(sim->scenario().enableBlock); }
};

TEST_F(Adapter, BlockLoadedFromFlashIsTheFlashCopy) {
    auto p = coaxsim::factoryEnableParams(coaxsim::Band::E, {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}, "abcdefghijklmn");
    p.listen1 = 0x1234;
    p.factoryCfg = 0xac;
    setFlash(p);
    ASSERT_EQ(mdif_EnableInitWithEnaParamsOnFlash(), 0u);
    enable_operation_request r;
    EXPECT_TRUE(mdif_EnableGetParams(&r, nullptr));
    EXPECT_EQ(coaxsim::encodeEnableBlock(p)[8 + 3], 23);
    EXPECT_EQ(r.lof, 23u);
    EXPECT_EQ(r.scan_mask, 0x7cu);
    EXPECT_EQ(r.listen_1, 0x1234);
    EXPECT_EQ(r.factory_cfg, 0xac);
    EXPECT_EQ(r.moca_band, 3);
    EXPECT_EQ(r.password_enabled, 1u);
    EXPECT_STREQ(r.password, "abcdefghijklmn");
    EXPECT_EQ(r.mac_address[5], 0xee);
    EXPECT_EQ(r.attach_id, p.attachId);  // no default survives
}

TEST_F(Adapter, FailedFlashReadLeavesTheBlock) {
    mdif_EnableInit();
    mdif_EnableSetLof(1300);
    sim->withholdNext(1);
    EXPECT_EQ(mdif_EnableInitWithEnaParamsOnFlash(), MDIF_TIMEOUT);
    enable_operation_request r;
    EXPECT_TRUE(mdif_EnableGetParams(&r, nullptr));
    EXPECT_EQ(r.lof, 52u);
}

TEST_F(Adapter, DisableAndEnable) {
    get_mac_ctrl mac;
    ASSERT_EQ(mdif_Disable(), 0u);
    ASSERT_EQ(mdif_GetMacControl(&mac), 0u);
    EXPECT_EQ(mac.link_status, 0u);
    ASSERT_EQ(mdif_EnableInitWithEnaParamsOnFlash(), 0u);
    mdif_EnableSetLof(1200);
    ASSERT_EQ(mdif_Enable(), 0u);
    ASSERT_EQ(mdif_GetMacControl(&mac), 0u);
    EXPECT_NE(mac.link_status, 0u);
    EXPECT_EQ(ramBlock().lof, 48u);
    EXPECT_EQ(mdif_Enable(), 0xfffffffbu);  // already enabled
    EXPECT_STREQ(mdif_InterpretErrorCode(MDIF_RESP_ENABLE, 0xfffffffbu), "AlreadyEnabled");
    // A channel outside the block's band is refused.
    ASSERT_EQ(mdif_Disable(), 0u);
    mdif_EnableSetLof(575);
    EXPECT_EQ(mdif_Enable(), 0xfffffffeu);
}

TEST_F(Adapter, FactoryMacSequence) {
    struct Step {
        int serial;
        std::array<std::uint8_t, 6> mac;
    };
    const Step steps[] = {{7, {0x00, 0x11, 0x22, 0x33, 0x44, 0x07}},
                          {255, {0x00, 0x11, 0x22, 0x33, 0x44, 0xff}},
                          {256, {0x00, 0x11, 0x22, 0x33, 0x00, 0x00}},
                          {511, {0x00, 0x11, 0x22, 0x33, 0xff, 0x00}},
                          {0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x00}}};
    mdif_EnableInit();
    for (const Step& s : steps) {
        char text[32] = "00:11:22:33:44:00";
        mdif_Disable();
        mdif_EnableSetFactoryOnFlash(text, s.serial);
        EXPECT_EQ(0, std::memcmp(text, s.mac.data(), 6)) << s.serial;
        const Bytes sent = enablePayloads().back();
        EXPECT_TRUE(std::equal(s.mac.begin(), s.mac.end(), sent.begin())) << s.serial;
        EXPECT_EQ(sent[74], 0xac);
    }
}

TEST_F(Adapter, MacOverrideSequence) {
    auto p = coaxsim::factoryEnableParams(coaxsim::Band::D, {0x02, 0, 0, 0, 0, 0x01});
    setFlash(p);
    struct Step {
        int value;
        std::array<std::uint8_t, 6> mac;
    };
    const Step steps[] = {{255, {0x10, 0x20, 0x30, 0x40, 0x50, 0xff}},
                          {3, {0x10, 0x20, 0x30, 0x40, 0x03, 0x60}},
                          {0, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
                          {-4, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}}};
    for (const Step& s : steps) {
        char text[32] = "10:20:30:40:50:60";
        mdif_Disable();
        mdif_EnableSetMacOnFlash(text, s.value);
        EXPECT_EQ(0, std::memcmp(text, s.mac.data(), 6)) << s.value;
        const Bytes sent = enablePayloads().back();
        EXPECT_TRUE(std::equal(s.mac.begin(), s.mac.end(), sent.begin())) << s.value;
    }
}

TEST_F(Adapter, MacOverrideWithoutAFlashCopyKeepsTheBlock) {
    mdif_EnableInit();
    sim->withholdNext(1);  // the flash read goes unanswered
    char text[32] = "10:20:30:40:50:60";
    mdif_EnableSetMacOnFlash(text, 9);
    // The block's own MAC with the override applied (which octet depends on
    // earlier 255 overrides in this process); nothing of the text.
    const std::uint8_t* mac = reinterpret_cast<const std::uint8_t*>(text);
    EXPECT_EQ(Bytes(mac, mac + 4), (Bytes{0x00, 0x01, 0x02, 0x03}));
    EXPECT_TRUE((mac[4] == 9 && mac[5] == 0x05) || (mac[4] == 0x04 && mac[5] == 9));
    const auto payloads = enablePayloads();
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(Bytes(mac, mac + 6), Bytes(payloads.back().begin(), payloads.back().begin() + 6));
}

TEST_F(Adapter, CheckMacOnFlash) {
    ASSERT_EQ(mdif_EnableInitWithEnaParamsOnFlash(), 0u);
    mdif_GetFactoryCfg(true);
    std::uint8_t mac[6] = {};
    int flags = -1;
    EXPECT_EQ(mdif_EnableCheckMacOnFlash(mac, &flags), 0u);
    EXPECT_EQ(flags, 0);
    const auto flashMac = coaxsim::decodeEnableBlock(sim->scenario().flashBlock).mac;
    EXPECT_TRUE(std::equal(flashMac.begin(), flashMac.end(), mac));
    enable_operation_request r;
    mdif_EnableGetParams(&r, nullptr);
    EXPECT_EQ(r.factory_cfg, 0);

    // Two fields that differ from the flash copy, seen by both comparisons.
    mdif_GetFactoryCfg(true);
    mdif_EnableSetConstantPower(true);
    mdif_EnableSetMocaMode(3);
    EXPECT_EQ(mdif_EnableCheckMacOnFlash(mac, &flags), 0u);
    EXPECT_EQ(flags, 0x1 | 0x8 | 0x20 | 0x100);

    // Flash unreadable in the first comparison.
    mdif_GetFactoryCfg(true);
    sim->withholdNext(1);
    EXPECT_EQ(mdif_EnableCheckMacOnFlash(mac, &flags), MDIF_TIMEOUT);
    EXPECT_EQ(flags, 0x8000);
    mdif_EnableGetParams(&r, nullptr);
    EXPECT_EQ(r.factory_cfg, 0x64);
}

TEST_F(Adapter, FrequencyControlChoosesTheBand) {
    struct Case {
        std::uint32_t frequency;
        int first, last;
        std::uint8_t band;
        std::uint32_t constantPower, mask, lof;
    };
    for (const Case& c : {Case{1150, 1150, 1600, 0, 0, 0x01555540, 46}, Case{1149, 500, 600, 3, 1, 0x7c, 45}}) {
        mdif_FrequencyControl(c.frequency, c.first, c.last, "00:0a:0b:0c:0d:0e");
        const Bytes sent = enablePayloads().back();
        EXPECT_EQ(sent[76], c.band) << c.frequency;
        EXPECT_EQ(coax::loadBe32(&sent[28]), c.constantPower) << c.frequency;
        EXPECT_EQ(coax::loadBe32(&sent[12]), c.mask) << c.frequency;
        EXPECT_EQ(coax::loadBe32(&sent[8]), c.lof) << c.frequency;
        EXPECT_EQ(sent[5], 0x0e);
    }
}

TEST_F(Adapter, PhyRatesOfTheWorkedMixedNetwork) {
    const coaxsim::MocaVersion versions[] = {coaxsim::MocaVersion::V2_0, coaxsim::MocaVersion::V2_0,
                                             coaxsim::MocaVersion::V1_1};
    sim->setScenario(coaxsim::makeScenario(versions));
    const auto scenario = sim->scenario();
    sim->clearRequests();
    get_moca_phy phy;
    ASSERT_EQ(mdif_ReadPHYRate(&phy), 0u);

    std::vector<std::array<std::uint32_t, 3>> reads;  // node, selector, profile code
    for (const auto& r : sim->requests())
        if (r.opId == 4u)
            reads.push_back({coax::loadBe32(&r.bytes[28]), coax::loadBe32(&r.bytes[32]), coax::loadBe32(&r.bytes[36])});
    const std::vector<std::array<std::uint32_t, 3>> expected = {
        {1, 1, 141}, {1, 0, 141}, {1, 1, 142}, {1, 0, 142}, {1, 1, 144}, {1, 0, 144}, {1, 1, 145},
        {1, 0, 145}, {1, 1, 136}, {1, 0, 136}, {2, 1, 135}, {2, 0, 135}, {2, 1, 136}, {2, 0, 136}};
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(phy.rate_mbps[0], 0u);
    for (int n : {1, 2}) {
        const double want = scenario.nodes[n].phyRateBps / 1e6;
        EXPECT_NEAR(phy.rate_mbps[n], want, 2.0) << n;
    }
}

TEST_F(Adapter, PhyRatesInEachNetworkMode) {
    struct Case {
        coaxsim::VersionMix mix;
        std::size_t nodes;
        std::vector<std::uint32_t> profiles;  // profile codes read
    };
    const Case cases[] = {
        {coaxsim::VersionMix::AllV2, 3, {141, 142, 144, 145}},  // mode 2
        {coaxsim::VersionMix::AllV1_1, 3, {135, 136}},  // mode 1
        {coaxsim::VersionMix::Mixed, 5, {135, 136, 141, 142, 144, 145}},  // mode 3
    };
    for (const Case& c : cases) {
        sim->setScenario(coaxsim::makeScenario(c.nodes, c.mix));
        const auto scenario = sim->scenario();
        sim->clearRequests();
        get_moca_phy phy;
        ASSERT_EQ(mdif_ReadPHYRate(&phy), 0u);
        std::vector<std::uint32_t> profiles;
        for (const auto& r : sim->requests())
            if (r.opId == 4u) profiles.push_back(coax::loadBe32(&r.bytes[36]));
        std::sort(profiles.begin(), profiles.end());
        profiles.erase(std::unique(profiles.begin(), profiles.end()), profiles.end());
        EXPECT_EQ(profiles, c.profiles) << c.nodes;
        EXPECT_EQ(phy.rate_mbps[0], 0u);
        for (std::size_t n = 1; n < c.nodes; ++n)
            EXPECT_NEAR(phy.rate_mbps[n], scenario.nodes[n].phyRateBps / 1e6, 2.0) << c.nodes << " node " << n;
    }
}

TEST_F(Adapter, NoLinkMeansNoProfileReads) {
    sim->setLinkUp(false);
    sim->clearRequests();
    get_moca_phy phy;
    std::memset(&phy, 0x55, sizeof phy);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mdif_ReadPHYRate(&phy), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error! No Link!\n");
    for (std::uint32_t rate : phy.rate_mbps) EXPECT_EQ(rate, 0u);
    EXPECT_EQ(sim->requests().size(), 1u);  // the MAC-control read only
}

TEST_F(Adapter, CopiesStayInsideTheCallersRecords) {
    sim->updateScenario([](coaxsim::Scenario& s) {
        s.oversend.fmrRecords = 5;
        s.oversend.fmrExtraEntries = 4;
        s.oversend.powerStateCount = 100000;
        s.oversend.linkProfileLength = 4;
    });
    struct {
        get_fmr2 fmr;
        std::uint8_t guard[256];
    } a;
    std::memset(&a, 0xee, sizeof a);
    ASSERT_EQ(mdif_GetFullMeshRate(1, &a.fmr, 652), 0u);
    EXPECT_LE(a.fmr.record_count, 2u);
    for (std::uint8_t b : a.guard) ASSERT_EQ(b, 0xee);

    struct {
        std::uint32_t words[1 + 247];
        std::uint8_t guard[256];
    } p;
    std::memset(&p, 0xee, sizeof p);
    ASSERT_EQ(mdif_GetPowerState(p.words), 0u);
    EXPECT_EQ(p.words[0], 247u);
    for (std::uint8_t b : p.guard) ASSERT_EQ(b, 0xee);

    std::uint8_t profile[436];
    std::memset(profile, 0xee, sizeof profile);
    std::int32_t length = sizeof profile;
    ASSERT_EQ(mdif_GetLinkProfiles(1, 0, 141, profile, &length), 0u);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(profile[0], 0xee);
}

// A link profile reaches the caller as received up to its length, but for
// the rate word at 4, in host order as far as the length reaches into it.
TEST_F(Adapter, LinkProfileAsReceivedButTheRateWord) {
    const auto wire = coaxsim::encodeLinkProfile(sim->scenario(), 1, 0, 141);
    ASSERT_TRUE(wire);
    namespace lp = coax::status_records::link_profile;
    std::vector<std::uint8_t> expected = *wire;
    const std::uint32_t rate = coax::loadBe32(&expected[lp::Rate]);
    std::memcpy(&expected[lp::Rate], &rate, 4);
    for (std::int32_t wanted : {0, 3, 4, 6, 8, 16, 292}) {
        std::uint8_t profile[436];
        std::memset(profile, 0xee, sizeof profile);
        std::int32_t length = wanted;
        ASSERT_EQ(mdif_GetLinkProfiles(1, 0, 141, profile, &length), 0u) << wanted;
        EXPECT_EQ(length, wanted);
        const auto n = static_cast<std::size_t>(wanted);
        EXPECT_EQ(Bytes(profile, profile + n), Bytes(expected.begin(), expected.begin() + n)) << wanted;
        EXPECT_EQ(profile[n], 0xee) << wanted;
    }
}

TEST_F(Adapter, StatusQueries) {
    std::uint32_t calibration = 0, offset = 0;
    ASSERT_EQ(mdif_GetRfCalibration(&calibration), 0u);
    const std::uint32_t word = sim->scenario().rfCalibration;
    std::uint8_t raw[4];
    std::memcpy(raw, &calibration, 4);
    EXPECT_EQ(coax::loadBe32(raw), word);  // delivered as received
    ASSERT_EQ(mdif_GetFreqOffset(1150, &offset), 0u);
    std::uint8_t stats[992];
    ASSERT_EQ(mdif_GetAllStats(stats), 0u);
    std::uint32_t words[9];
    ASSERT_EQ(mdif_GetPhyControl(words), 0u);
    std::uint32_t power[248];
    ASSERT_EQ(mdif_GetPowerState(power), 0u);
    EXPECT_EQ(power[0], sim->scenario().nodes.size());
    std::int32_t length = 436;
    std::uint8_t profile[436];
    ASSERT_EQ(mdif_GetLinkProfiles(1, 0, 141, profile, &length), 0u);
    EXPECT_GE(length, 292);
    EXPECT_EQ(mdif_GetLinkProfiles(77, 0, 141, profile, &length) != 0, true);
}

}  // namespace
