// The device link against the simulated adapter on a virtual cable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "sim_fixture.hpp"
#include "mdif.hpp"

namespace {

using namespace std::chrono_literals;
using coax::mgmt::GetParam;

const char* noPrompt(const char*) { return ""; }

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A link whose caller is descheduled right after each send, before it starts
// to wait: the answer is on its way back by then.
class SlowCallerLink : public devlink::mdif {
public:
    SlowCallerLink() : mdif(nullptr, noPrompt) {}
    bool SendFrame(const std::uint8_t* frame, std::size_t length) override {
        const bool sent = mdif::SendFrame(frame, length);
        std::this_thread::sleep_for(50ms);
        return sent;
    }
};

class LinkE2E : public coaxtest::SimulatedAdapter {
protected:
    void TearDown() override {
        if (link.IsAttached()) link.Detach();
        SimulatedAdapter::TearDown();
    }
    void attach(std::uint8_t node = MDIF_DEVICE_NODE) { ASSERT_TRUE(link.Attach(cable_->hostEnd(), node)); }

    // A GetParam exchange on the test's own link object.
    std::uint32_t getParam(std::uint32_t opId, devlink::NpIf_Command& frame) {
        frame = {};
        return link.Transact(frame, GetParam, MDIF_RESP_GETPARAM, opId, 0);
    }
    std::uint32_t opIdOf(const devlink::NpIf_Command& frame) { return coax::loadBe32(&frame.bytes[28]); }

    devlink::mdif link{nullptr, noPrompt};
};

TEST_F(LinkE2E, GetParamExchange) {
    attach();
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), 0u);
    EXPECT_EQ(coax::loadBe16(&frame.bytes[14]), MDIF_RESP_GETPARAM);
    EXPECT_EQ(opIdOf(frame), coax::mgmt::op::Version);
    EXPECT_EQ(coax::loadBe32(&frame.bytes[32 + 8]), sim->scenario().fwVersion);

    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& bytes = requests[0].bytes;
    ASSERT_EQ(bytes.size(), 28u);  // header and op_id, nothing after
    const std::uint8_t header[] = {0x02, 0x00, 0x00, 0x0a, 0x08, 0xfc, 0x02, 0x00, 0x00, 0x0a, 0x08, 0xfe, 0x88, 0x70,
                                   0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0c};
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), header));
}

TEST_F(LinkE2E, UnknownOpIdIsTheAdaptersStatus) {
    attach();
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(0x4242, frame), 0xfffffffeu);
    EXPECT_STREQ(mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, 0xfffffffeu), "Unsupported");
}

TEST_F(LinkE2E, SeqCountsEveryFrameAcrossReattach) {
    attach();
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), 0u);
    link.Detach();
    EXPECT_FALSE(link.IsAttached());
    attach();
    EXPECT_EQ(getParam(coax::mgmt::op::MacControl, frame), 0u);
    ASSERT_TRUE(sim->waitForRequests(2, 2s));
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].seq, 0u);  // the first frame of a new link
    EXPECT_EQ(requests[1].seq, 1u);  // re-attach continues the count
    EXPECT_EQ(link.txCount(), 2u);
}

TEST_F(LinkE2E, AnswerBeforeTheWaitBeginsIsKept) {
    SlowCallerLink slow;
    ASSERT_TRUE(slow.Attach(cable_->hostEnd(), MDIF_DEVICE_NODE));
    devlink::NpIf_Command frame{};
    EXPECT_EQ(slow.Transact(frame, GetParam, MDIF_RESP_GETPARAM, coax::mgmt::op::Version, 0), 0u);
    EXPECT_EQ(opIdOf(frame), coax::mgmt::op::Version);
    slow.Detach();
}

TEST_F(LinkE2E, StaleOpIdIsSkipped) {
    attach();
    sim->staleOpIdFirst(1, 0x77);
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::MacControl, frame), 0u);
    EXPECT_EQ(opIdOf(frame), coax::mgmt::op::MacControl);
    EXPECT_EQ(sim->requestCount(GetParam), 1u);  // waited, did not ask again
    for (const auto& line : link.logLines()) EXPECT_EQ(line.find("Timed out"), std::string::npos) << line;
}

TEST_F(LinkE2E, OtherResponseCtrlIsLoggedAndWaitedPast) {
    attach();
    sim->otherCtrlFirst(0x0281);
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), 0u);
    EXPECT_EQ(coax::loadBe16(&frame.bytes[14]), MDIF_RESP_GETPARAM);
    EXPECT_TRUE(contains(link.logLines(),
                         "WARNING: Sent command 0x00000204, expected response 0x00000284, got response 0x00000281"));
}

TEST_F(LinkE2E, NoAnswerTimesOut) {
    attach();
    sim->withholdNext(1);
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), MDIF_TIMEOUT);
    EXPECT_TRUE(contains(link.logLines(), "ERROR: Timed out waiting for command(0x00000204) response"));
    // The link is still good.
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), 0u);
}

TEST_F(LinkE2E, LateAnswerIsJudgedByTheNextWait) {
    attach();
    sim->setResponseDelay(1300ms);
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), MDIF_TIMEOUT);
    sim->setResponseDelay(0ms);
    // Let the late version answer arrive; it stays queued for the next wait.
    ASSERT_TRUE(eventually([&] { return sim->framesSent() >= 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(getParam(coax::mgmt::op::MacControl, frame), 0u);
    EXPECT_EQ(opIdOf(frame), coax::mgmt::op::MacControl);  // the late op 12 answer was not taken for it
    EXPECT_EQ(coax::loadBe32(&frame.bytes[32 + 16]), sim->scenario().nodes.size());
}

TEST_F(LinkE2E, DeviceMessagesAtTheAdaptersNode) {
    attach();
    ASSERT_TRUE(sim->injectDevText(1, "up"));
    ASSERT_TRUE(sim->injectDevLog({7, "count %d", 8, {5, 0, 0, 0}, 3725}));
    ASSERT_TRUE(sim->injectBootReq());
    ASSERT_TRUE(sim->injectRaw(0x0300, std::vector<std::uint8_t>{1, 2}));
    // From another node: not for this link.
    ASSERT_TRUE(sim->injectRaw(coax::mgmt::DevText, std::vector<std::uint8_t>{0, 0, 0, 9, 'x', 0}, 0x0a));
    ASSERT_TRUE(eventually([&] { return link.logLines().size() >= 4; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(link.logLines(),
              (std::vector<std::string>{"0x00000001: up", "01:02:05: 0x00000007: Retrans_Debug: count 5",
                                        "INFO: Receive boot req!", "ERROR: unknown ctrl field 0x0300"}));
    EXPECT_TRUE(link.bootRequested());
}

TEST_F(LinkE2E, AnyDeviceNodeNamesTheSender) {
    attach(MDIF_ANY_DEVICE_NODE);
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), 0u);  // sent to ..:ff, answered by ..:fc
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests()[0].bytes[5], 0xff);
    ASSERT_TRUE(sim->injectDevText(1, "hi"));
    ASSERT_TRUE(sim->injectRaw(coax::mgmt::DevText, std::vector<std::uint8_t>{0, 0, 0, 2, 'h', 'o', 0}, 0x0a));
    ASSERT_TRUE(eventually([&] { return link.logLines().size() >= 2; }));
    EXPECT_EQ(link.logLines(),
              (std::vector<std::string>{"02:00:00:0a:08:fc: 0x00000001: hi", "02:00:00:0a:08:0a: 0x00000002: ho"}));
}

TEST_F(LinkE2E, QueuesKeepTheMostRecent) {
    attach();
    for (int i = 1; i <= 300; ++i) ASSERT_TRUE(sim->injectDevText(static_cast<std::uint32_t>(i), "line"));
    std::vector<std::uint8_t> payload(532);
    for (int i = 1; i <= 20; ++i) {
        payload[0] = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(sim->injectNotify(0x0290, payload));
    }
    ASSERT_TRUE(eventually([&] { return link.framesHandled() >= 320; }));
    const auto lines = link.logLines();
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines.front(), "0x0000002d: line");  // lines 1..44 pushed out
    EXPECT_EQ(lines.back(), "0x0000012c: line");
    EXPECT_EQ(link.logDropped(), 44u);
    const auto events = link.notifications();
    ASSERT_EQ(events.size(), 16u);
    EXPECT_EQ(events.front().bytes[0], 5);
    EXPECT_EQ(events.back().bytes[0], 20);
    EXPECT_EQ(link.notificationsDropped(), 4u);
}

// While an exchange waits, the caller reads the capture itself; between
// exchanges the receive thread does. Frames that arrive amid a run of
// exchanges are handed on once each and in the order they came, whichever
// thread read them.
TEST_F(LinkE2E, FramesAmidExchangesAreHandedOnOnceInOrder) {
    attach();
    constexpr int kLines = 200;
    constexpr int kEvents = 16;
    std::atomic<bool> injecting{true};
    std::thread adapter([&] {
        std::vector<std::uint8_t> payload(532);
        for (int i = 1; i <= kLines; ++i) {
            sim->injectDevText(static_cast<std::uint32_t>(i), "amid");
            if (i % (kLines / kEvents) == 0) {
                payload[0] = static_cast<std::uint8_t>(i / (kLines / kEvents));
                sim->injectNotify(0x0290, payload);
            }
            std::this_thread::sleep_for(20us);
        }
        injecting = false;
    });
    int exchanges = 0;
    devlink::NpIf_Command frame;
    for (; injecting || exchanges < 100; ++exchanges) {
        const std::uint32_t r = getParam(coax::mgmt::op::Version, frame);
        if (r != 0) {
            ADD_FAILURE() << "exchange " << exchanges << " ended with " << r;
            break;
        }
    }
    adapter.join();
    const std::uint64_t expected = static_cast<std::uint64_t>(exchanges) + kLines + kEvents;
    ASSERT_TRUE(eventually([&] { return link.framesHandled() >= expected; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(link.framesHandled(), expected);

    const auto lines = link.logLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    for (int i = 1; i <= kLines; ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "0x%08x: amid", i);
        EXPECT_EQ(lines[i - 1], want);
    }
    const auto events = link.notifications();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(events[i].bytes[0], i + 1);
}

TEST_F(LinkE2E, NothingIsHandledAfterDetachReturns) {
    attach();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding) sim->injectDevText(3, "flood");
    });
    ASSERT_TRUE(eventually([&] { return link.framesHandled() > 100; }));
    link.Detach();
    const auto handled = link.framesHandled();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(link.framesHandled(), handled);
    flooding = false;
    flood.join();
    // And the link comes back.
    attach();
    devlink::NpIf_Command frame;
    EXPECT_EQ(getParam(coax::mgmt::op::Version, frame), 0u);
}

// The exported queries, through the process's one link object.
class ExportedQueries : public coaxtest::AttachedAdapter {};

TEST_F(ExportedQueries, VersionAndMacControlMatchTheAdapter) {
    auto scenario = coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed);
    scenario.fwVersion = coaxsim::makeFwVersion(true, false, 1, 2);
    scenario.nodes[4].powerDbm = -30;
    scenario.patternReserved = true;
    sim->setScenario(scenario);

    get_version_info info;
    std::memset(&info, 0x5a, sizeof info);
    ASSERT_EQ(mdif_GetVersion(&info), 0u);
    EXPECT_EQ(info.fw_version, scenario.fwVersion);
    EXPECT_EQ(info.word0, scenario.versionWords[0]);
    for (std::uint8_t b : info.caller) EXPECT_EQ(b, 0x5a);

    get_mac_ctrl ctrl{};
    ASSERT_EQ(mdif_GetMacControl(&ctrl), 0u);
    EXPECT_EQ(ctrl.link_status != 0, scenario.linkUp);
    EXPECT_EQ(ctrl.my_node_id, scenario.myNodeId);
    EXPECT_EQ(ctrl.nc_node_id, scenario.ncNodeId);
    ASSERT_EQ(ctrl.node_count, 16u);
    for (std::size_t n = 0; n < 16; ++n) {
        const auto& want = scenario.nodes[n];
        EXPECT_EQ(ctrl.nodes[n].node_id, want.nodeId);
        EXPECT_EQ(ctrl.nodes[n].version_word, want.versionWord);
        EXPECT_TRUE(std::equal(want.mac.begin(), want.mac.end(), ctrl.nodes[n].mac_addr));
        EXPECT_EQ(ctrl.nodes[n].phy_rate, want.phyRateBps);
        EXPECT_EQ(ctrl.nodes[n].power_dbm, want.powerDbm);
    }
    EXPECT_EQ(ctrl.nodes[4].power_dbm, -30);
}

TEST_F(ExportedQueries, FailuresLeaveTheRecordUntouched) {
    sim->withholdNext(1);
    get_version_info info;
    std::memset(&info, 0x33, sizeof info);
    EXPECT_EQ(mdif_GetVersion(&info), MDIF_TIMEOUT);
    for (std::size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(reinterpret_cast<std::uint8_t*>(&info)[i], 0x33);
    mdif_Detach();
    get_mac_ctrl ctrl;
    EXPECT_EQ(mdif_GetMacControl(&ctrl), MDIF_NOT_ATTACHED);
    EXPECT_EQ(sim->requestCount(GetParam), 1u);
}

}  // namespace
