// The shared operations on a link of their choice, end to end against
// simulated adapters on two cables: each operation reaches only its own
// adapter, and every change says what the adapter did not take.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapterops.hpp"
#include "coaxsim/simulator.hpp"
#include "virtual_cable.hpp"

namespace {

struct Adapter {
    std::unique_ptr<coaxtest::VirtualCable> cable;
    std::unique_ptr<coaxsim::Simulator> sim;
    mdif_link* link = nullptr;
};

class OperationsOnLinks : public ::testing::Test {
protected:
    void SetUp() override {
        COAXTEST_REQUIRE_CABLE(first.cable, "ox");
        COAXTEST_REQUIRE_CABLE(second.cable, "oy");
        for (Adapter* a : {&first, &second}) {
            a->sim = std::make_unique<coaxsim::Simulator>(a->cable->adapterEnd());
            std::string error;
            ASSERT_TRUE(a->sim->start(&error)) << error;
            a->link = mdif_LinkOpen(a->cable->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr);
            ASSERT_NE(a->link, nullptr);
        }
    }
    void TearDown() override {
        for (Adapter* a : {&first, &second}) {
            mdif_LinkClose(a->link);
            if (a->sim) a->sim->stop();
        }
    }
    static unsigned beaconBackoffOf(mdif_link* link) {
        enable_operation_request block{};
        EXPECT_EQ(adapterops::readSettings(block, link), 0u);
        return block.beacon_backoff;
    }
    Adapter first, second;
};

TEST_F(OperationsOnLinks, AChangeReachesOnlyItsOwnAdapterAndIsReadBack) {
    const unsigned before = beaconBackoffOf(second.link);
    adapterops::SettingsChange change;
    change.beaconBackoff = before == 7 ? 8 : 7;
    const adapterops::ChangeResult r = adapterops::applySettings(change, first.link);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.readBack, 0u);
    EXPECT_TRUE(r.notTaken.empty());
    EXPECT_TRUE(r.accepted());
    EXPECT_EQ(r.now.beacon_backoff, *change.beaconBackoff);
    EXPECT_EQ(beaconBackoffOf(first.link), *change.beaconBackoff);
    EXPECT_EQ(beaconBackoffOf(second.link), before);
    // The default link is not attached in this process: nothing went there.
    EXPECT_FALSE(adapterops::isAttached());
    EXPECT_EQ(adapterops::applySettings(change).result, MDIF_NOT_ATTACHED);
}

TEST_F(OperationsOnLinks, AFieldTheAdapterDoesNotTakeIsNamed) {
    first.sim->updateScenario([](coaxsim::Scenario& s) { s.fixedBeaconBackoff = 2; });
    adapterops::SettingsChange change;
    change.beaconBackoff = 9;
    change.preferredCoordinator = true;
    const adapterops::ChangeResult r = adapterops::applySettings(change, first.link);
    EXPECT_EQ(r.result, 0u);  // the block was taken ...
    EXPECT_EQ(r.readBack, 0u);
    EXPECT_EQ(r.notTaken, std::vector<std::string>{"beacon back-off"});  // ... but not all of it
    EXPECT_FALSE(r.accepted());
    EXPECT_EQ(r.now.beacon_backoff, 2);
    EXPECT_EQ(r.now.mode, 4u);
}

TEST_F(OperationsOnLinks, EnableOnlyEndsTheChangeWithTheEnable) {
    first.sim->updateScenario([](coaxsim::Scenario& s) { s.fixedBeaconBackoff = 2; });
    adapterops::SettingsChange change;
    change.beaconBackoff = 9;
    first.sim->clearRequests();
    const adapterops::ChangeResult r =
        adapterops::applySettings(change, first.link, adapterops::AfterChange::EnableOnly);
    EXPECT_EQ(r.result, 0u);
    EXPECT_FALSE(r.readBackDone);
    EXPECT_TRUE(r.notTaken.empty());  // nobody looked
    const auto seen = first.sim->requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().ctrl, coax::mgmt::EnableOp);
    EXPECT_EQ(seen.front().ctrl, coax::mgmt::DisableOp);
}

// Every kind of change, on a link of its own, ends with the block read back.
struct ChangeCase {
    const char* name;
    adapterops::ChangeResult (*run)(mdif_link*);
    bool (*shows)(const enable_operation_request&);
};

class EveryChange : public OperationsOnLinks, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(EveryChange, IsAcceptedAndReadBackOnItsLink) {
    const ChangeCase& c = GetParam();
    const adapterops::ChangeResult r = c.run(second.link);
    EXPECT_TRUE(r.accepted()) << "result " << r.result << ", read-back " << r.readBack;
    EXPECT_TRUE(c.shows(r.now));
    enable_operation_request block{};
    ASSERT_EQ(adapterops::readSettings(block, second.link), 0u);
    EXPECT_TRUE(c.shows(block));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, EveryChange,
    ::testing::Values(
        ChangeCase{"Settings",
                   [](mdif_link* l) {
                       adapterops::SettingsChange change;
                       change.channelMhz = 1400;
                       return adapterops::applySettings(change, l);
                   },
                   [](const enable_operation_request& b) { return b.lof * 25 == 1400; }},
        ChangeCase{"PrivacyOn", [](mdif_link* l) { return adapterops::applyPrivacy(true, "links-secret-7", l); },
                   [](const enable_operation_request& b) { return b.password_enabled == 1; }},
        ChangeCase{
            "Defaults",
            [](mdif_link* l) { return adapterops::restoreDefaults(adapterops::Band::D, "24681357924681357", l); },
            [](const enable_operation_request& b) { return b.lof * 25 == 1150 && b.password_enabled == 0; }},
        ChangeCase{"Import",
                   [](mdif_link* l) {
                       adapterops::SettingsChange change;
                       change.scanWholeBand = false;
                       change.channelMhz = 1250;
                       return adapterops::applyImport(change, adapterops::PrivacyChange{false, ""}, l);
                   },
                   [](const enable_operation_request& b) { return b.lof * 25 == 1250 && b.password_enabled == 0; }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(OperationsOnLinks, ReadsComeFromTheLinkAsked) {
    first.sim->setFwVersion(0x40010001);
    second.sim->setFwVersion(0x40020002);
    get_version_info a{}, b{};
    ASSERT_EQ(adapterops::readVersion(a, first.link), 0u);
    ASSERT_EQ(adapterops::readVersion(b, second.link), 0u);
    EXPECT_EQ(a.fw_version, 0x40010001u);
    EXPECT_EQ(b.fw_version, 0x40020002u);
    adapterops::DeviceStatus status;
    ASSERT_EQ(adapterops::readDeviceStatus(status, second.link), 0u);
    EXPECT_EQ(status.fwVersion, 0x40020002u);
    adapterops::RatesView view;
    EXPECT_EQ(adapterops::readRates(view, {}, first.link), 0u);
    EXPECT_EQ(view.nodeCount, first.sim->scenario().nodes.size());
}

// readNetwork over the device status's MAC-control record shows what
// readRates and readMesh show, and asks for each full-mesh record once: its
// reads are those of readRates without the MAC-control read, and with the
// link down without the full-mesh reads the adapter refuses.
struct NetworkCase {
    const char* name;
    std::size_t nodes;
    coaxsim::VersionMix mix;
    bool linkUp;
};

class OneReadOfTheNetwork : public OperationsOnLinks, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(OneReadOfTheNetwork, ShowsWhatTheTwoReadsShow) {
    const NetworkCase& c = GetParam();
    coaxsim::Scenario scenario = coaxsim::makeScenario(c.nodes, c.mix);
    scenario.linkUp = c.linkUp;
    first.sim->setScenario(scenario);

    first.sim->clearRequests();
    adapterops::RatesView rates;
    ASSERT_EQ(adapterops::readRates(rates, {}, first.link), 0u);
    const std::size_t ratesRequests = first.sim->requests().size();
    adapterops::Mesh mesh;
    ASSERT_EQ(adapterops::readMesh(mesh, first.link), 0u);

    adapterops::DeviceStatus status;
    ASSERT_EQ(adapterops::readDeviceStatus(status, first.link), 0u);
    ASSERT_EQ(status.macResult, 0u);
    first.sim->clearRequests();
    adapterops::Network network;
    ASSERT_EQ(adapterops::readNetwork(network, status.macControl, first.link), 0u);
    const std::size_t networkRequests = first.sim->requests().size();

    const adapterops::RatesView& got = network.rates;
    EXPECT_EQ(got.linkUp, rates.linkUp);
    EXPECT_EQ(got.myNodeId, rates.myNodeId);
    EXPECT_EQ(got.ncNodeId, rates.ncNodeId);
    EXPECT_EQ(got.nodeCount, rates.nodeCount);
    ASSERT_EQ(got.nodes.size(), rates.nodes.size());
    for (std::size_t i = 0; i < rates.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.nodes[i].nodeId, rates.nodes[i].nodeId);
        EXPECT_EQ(got.nodes[i].coordinator, rates.nodes[i].coordinator);
        EXPECT_EQ(0, std::memcmp(got.nodes[i].mac, rates.nodes[i].mac, 6));
        EXPECT_EQ(got.nodes[i].mocaVersion, rates.nodes[i].mocaVersion);
        EXPECT_EQ(got.nodes[i].txRateMbps, rates.nodes[i].txRateMbps);
        EXPECT_EQ(got.nodes[i].rxRateMbps, rates.nodes[i].rxRateMbps);
        EXPECT_EQ(got.nodes[i].powerDbm, rates.nodes[i].powerDbm);
    }
    EXPECT_EQ(network.mesh.linkUp, mesh.linkUp);
    EXPECT_EQ(network.mesh.oversizeRecord, mesh.oversizeRecord);
    EXPECT_EQ(network.mesh.nodeIds, mesh.nodeIds);
    EXPECT_EQ(network.mesh.rates, mesh.rates);
    EXPECT_EQ(network.mesh.macs, mesh.macs);
    EXPECT_EQ(network.mesh.myNodeId, mesh.myNodeId);
    EXPECT_EQ(network.mesh.ncNodeId, mesh.ncNodeId);
    if (c.linkUp && c.nodes > 1) {
        std::size_t figures = 0;
        for (const auto& row : network.mesh.rates)
            for (const auto& rate : row) figures += rate ? 1 : 0;
        EXPECT_EQ(figures, c.nodes * (c.nodes - 1));
    }

    const std::size_t refusedMeshReads = c.linkUp ? 0 : c.nodes;
    EXPECT_EQ(networkRequests, ratesRequests - 1 - refusedMeshReads);
}

INSTANTIATE_TEST_SUITE_P(Networks, OneReadOfTheNetwork,
                         ::testing::Values(NetworkCase{"SixteenMixed", 16, coaxsim::VersionMix::Mixed, true},
                                           NetworkCase{"ThreeMoca2", 3, coaxsim::VersionMix::AllV2, true},
                                           NetworkCase{"FiveMoca1_1", 5, coaxsim::VersionMix::AllV1_1, true},
                                           NetworkCase{"Alone", 1, coaxsim::VersionMix::AllV2, true},
                                           NetworkCase{"SixteenLinkDown", 16, coaxsim::VersionMix::Mixed, false}),
                         [](const ::testing::TestParamInfo<NetworkCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
