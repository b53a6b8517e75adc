// The agent over a scripted link: faults, injections, the request record and
// its lifecycle, without a network.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "coaxsim/simulator.hpp"
#include "frames.hpp"

namespace {

namespace mgmt = coax::mgmt;
using namespace std::chrono_literals;
using coaxsim::Frame;
using coaxsim::Simulator;

// Both ends of a link in memory: the test plays the host.
struct Line {
    std::mutex mu;
    std::condition_variable changed;
    std::deque<Frame> toAdapter;
    std::vector<Frame> fromAdapter;
    bool broken = false;
};

class ScriptedLink : public coaxsim::FrameLink {
public:
    explicit ScriptedLink(std::shared_ptr<Line> line) : line_(std::move(line)) {}
    Receive receive(std::vector<std::uint8_t>& frame, std::string* error) override {
        std::unique_lock l(line_->mu);
        line_->changed.wait_for(l, 5ms, [&] { return !line_->toAdapter.empty() || line_->broken; });
        if (line_->broken) {
            if (error) *error = "cable cut";
            return Receive::Failed;
        }
        if (line_->toAdapter.empty()) return Receive::Nothing;
        frame = std::move(line_->toAdapter.front());
        line_->toAdapter.pop_front();
        return Receive::Frame;
    }
    bool send(std::span<const std::uint8_t> frame, std::string*) override {
        std::lock_guard l(line_->mu);
        line_->fromAdapter.emplace_back(frame.begin(), frame.end());
        line_->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<Line> line_;
};

Frame request(std::uint16_t ctrl, std::uint32_t seq, std::optional<std::uint32_t> opId = std::nullopt) {
    return simtest::hostRequest(ctrl, mgmt::kDefaultDeviceNode, seq, opId);
}
Frame getParam(std::uint32_t opId, std::uint32_t seq) { return request(mgmt::GetParam, seq, opId); }

using simtest::be16;
using simtest::be32;

class SimAgent : public ::testing::Test {
protected:
    void SetUp() override {
        line_ = std::make_shared<Line>();
        sim_ = std::make_unique<Simulator>(std::make_unique<ScriptedLink>(line_));
        sim_->setDecoyGap(0ms);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
    }
    void TearDown() override { sim_->stop(); }

    void deliver(Frame f) {
        std::lock_guard l(line_->mu);
        line_->toAdapter.push_back(std::move(f));
        line_->changed.notify_all();
    }
    // Waits (generously) for the adapter to have sent n frames; returns them all.
    std::vector<Frame> sent(std::size_t n) {
        std::unique_lock l(line_->mu);
        line_->changed.wait_for(l, 10s, [&] { return line_->fromAdapter.size() >= n; });
        return line_->fromAdapter;
    }
    // A request/answer round: answers go out in order, so once its answer
    // is out every earlier prompt one is too. Returns the frames before it.
    std::vector<Frame> flush() {
        constexpr std::uint32_t kFlushSeq = 0xf1f1;
        deliver(getParam(mgmt::op::Version, kFlushSeq));
        std::unique_lock l(line_->mu);
        auto isFlush = [](const Frame& f) { return coax::Reader(f).be32(16) == kFlushSeq; };
        const bool seen = line_->changed.wait_for(
            l, 10s, [&] { return std::any_of(line_->fromAdapter.begin(), line_->fromAdapter.end(), isFlush); });
        EXPECT_TRUE(seen) << "no answer to the flush request";
        std::vector<Frame> all = line_->fromAdapter;
        if (seen) {
            EXPECT_TRUE(isFlush(all.back()));
            all.pop_back();
        }
        return all;
    }

    std::shared_ptr<Line> line_;
    std::unique_ptr<Simulator> sim_;
};

TEST_F(SimAgent, AnswersAndRecordsRequests) {
    const Frame version = getParam(mgmt::op::Version, 3);
    const Frame mac = getParam(mgmt::op::MacControl, 4);
    deliver(version);
    deliver(mac);
    deliver(request(mgmt::FwUpgrade, 5));
    auto out = sent(2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(be32(out[0], 16), 3u);
    EXPECT_EQ(be32(out[0], 28), 12u);
    EXPECT_EQ(out[0].size(), 92u);
    EXPECT_EQ(be32(out[1], 16), 4u);
    EXPECT_EQ(out[1].size(), 692u);

    ASSERT_TRUE(sim_->waitForRequests(3, 10s));
    auto seen = sim_->requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].bytes, version);
    EXPECT_EQ(seen[0].seq, 3u);
    EXPECT_EQ(seen[0].opId, 12u);
    EXPECT_EQ(seen[0].disposition, coaxsim::Disposition::Answered);
    EXPECT_EQ(seen[1].bytes, mac);
    EXPECT_EQ(seen[2].ctrl, mgmt::FwUpgrade);
    EXPECT_EQ(seen[2].disposition, coaxsim::Disposition::SendOnly);
    EXPECT_FALSE(seen[2].opId);
    EXPECT_EQ(sim_->requestCount(mgmt::GetParam), 2u);
    EXPECT_EQ(sim_->requestCount(mgmt::FwUpgrade), 1u);
    EXPECT_EQ(sim_->requestCount(mgmt::SetParam), 0u);
    EXPECT_EQ(sim_->requestCounts().size(), 2u);

    sim_->clearRequests();
    EXPECT_TRUE(sim_->requests().empty());
    EXPECT_EQ(sim_->requestCount(mgmt::GetParam), 0u);
}

TEST_F(SimAgent, FramesForOthersAreNotRecorded) {
    Frame other = getParam(mgmt::op::Version, 1);
    other[5] = 0xfd;
    deliver(other);
    flush();
    auto seen = sim_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].seq, 0xf1f1u);
}

TEST_F(SimAgent, WithholdNextSkipsExactlyThatManyAnswers) {
    sim_->withholdNext(2);
    deliver(request(mgmt::FwUpgrade, 1));  // never answered: does not use up the count
    for (std::uint32_t seq = 2; seq <= 4; ++seq) deliver(getParam(mgmt::op::Version, seq));
    auto before = flush();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(be32(before[0], 16), 4u);
    auto seen = sim_->requests();
    ASSERT_EQ(seen.size(), 5u);
    const bool withheld[] = {false, true, true, false, false};
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].withheld, withheld[i]) << i;
}

TEST_F(SimAgent, WithholdAllUntilSwitchedOff) {
    sim_->withholdAll(true);
    deliver(getParam(mgmt::op::Version, 1));
    deliver(request(mgmt::DisableOp, 2));
    ASSERT_TRUE(sim_->waitForRequests(2, 10s));
    sim_->withholdAll(false);
    EXPECT_TRUE(flush().empty());
}

struct DecoyCase {
    const char* name;
    std::optional<std::uint32_t> previousOpId;  // request answered before the faulty one
    std::optional<std::uint32_t> chosen;  // op_id given to the knob
    std::uint32_t expectedStale;
    friend void PrintTo(const DecoyCase& c, std::ostream* os) { *os << c.name; }
};

class SimAgentStale : public SimAgent, public ::testing::WithParamInterface<DecoyCase> {};

TEST_P(SimAgentStale, DecoyWithStaleOpIdPrecedesTheAnswer) {
    const DecoyCase& c = GetParam();
    if (c.previousOpId) {
        deliver(getParam(*c.previousOpId, 1));
        ASSERT_EQ(sent(1).size(), 1u);
    }
    const std::size_t base = c.previousOpId ? 1 : 0;
    sim_->staleOpIdFirst(1, c.chosen);
    deliver(getParam(mgmt::op::MacControl, 2));
    auto out = sent(base + 2);
    ASSERT_EQ(out.size(), base + 2);
    const Frame& decoy = out[base];
    const Frame& real = out[base + 1];
    EXPECT_EQ(be16(decoy, 14), 0x0284);
    EXPECT_EQ(be32(decoy, 28), c.expectedStale);
    EXPECT_EQ(be16(real, 14), 0x0284);
    EXPECT_EQ(be32(real, 28), mgmt::op::MacControl);
    // Same answer apart from the op_id.
    Frame patched = decoy;
    coax::Writer(patched).be32(28, mgmt::op::MacControl);
    EXPECT_EQ(patched, real);
    // Only once.
    EXPECT_EQ(flush().size(), base + 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimAgentStale,
                         ::testing::Values(DecoyCase{"PreviousRequest", 12, std::nullopt, 12},
                                           DecoyCase{"NoPreviousRequest", std::nullopt, std::nullopt, 3},
                                           DecoyCase{"PreviousSameOpId", 2, std::nullopt, 3},
                                           DecoyCase{"Chosen", 12, 0xdeadbeef, 0xdeadbeef}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimAgent, OtherCtrlThenStaleThenAnswer) {
    sim_->otherCtrlFirst(0x0281);
    sim_->staleOpIdFirst(1, 99);
    deliver(getParam(mgmt::op::Version, 7));
    auto out = sent(3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(be16(out[0], 14), 0x0281);
    EXPECT_EQ(be32(out[0], 28), 12u);
    EXPECT_EQ(be16(out[1], 14), 0x0284);
    EXPECT_EQ(be32(out[1], 28), 99u);
    EXPECT_EQ(be16(out[2], 14), 0x0284);
    EXPECT_EQ(be32(out[2], 28), 12u);
    for (const Frame& f : out) EXPECT_EQ(be32(f, 16), 7u);
}

// EnableOp/DisableOp answers carry no op_id: their stale answer is the last
// one sent with the same code, or a Failed copy with the previous seq.
TEST_F(SimAgent, StaleAnswerBeforeAnOperationAnswer) {
    sim_->staleOpIdFirst(1);
    deliver(request(mgmt::DisableOp, 5));
    auto out = sent(2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(be16(out[0], 14), 0x0281);
    EXPECT_EQ(be32(out[0], 16), 4u);
    EXPECT_EQ(static_cast<std::int32_t>(be32(out[0], 24)), -1);
    EXPECT_EQ(be16(out[1], 14), 0x0281);
    EXPECT_EQ(be32(out[1], 16), 5u);
    EXPECT_EQ(be32(out[1], 24), 0u);

    // Now an earlier DisableOp answer exists: it comes again, late.
    sim_->staleOpIdFirst(1);
    deliver(request(mgmt::DisableOp, 9));
    out = sent(4);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2], out[1]);
    EXPECT_EQ(be32(out[3], 16), 9u);
}

// The request the host sends for each answered command, with arguments.
Frame commandRequest(std::uint16_t ctrl, std::optional<std::uint32_t> opId, std::vector<std::uint8_t> args,
                     std::uint32_t seq) {
    const std::size_t payload = (opId ? 4 : 0) + args.size();
    Frame f(24 + payload);
    mgmt::fillHeader(f, mgmt::kDefaultDeviceNode, mgmt::kHostNode, ctrl, seq, static_cast<std::uint16_t>(payload));
    coax::Writer w(f);
    if (opId) w.be32(mgmt::kOpId, *opId);
    w.bytes(opId ? mgmt::kArgs : 24, args);
    return f;
}

struct Command {
    const char* name;
    std::uint16_t ctrl;
    std::optional<std::uint32_t> opId;
    std::vector<std::uint8_t> args;
};

const Command kCommands[] = {
    {"DisableOp", mgmt::DisableOp, std::nullopt, {}},
    {"EnableOp", mgmt::EnableOp, std::nullopt, std::vector<std::uint8_t>(80)},
    {"PhyControl", mgmt::GetParam, mgmt::op::PhyControl, {}},
    {"LinkProfile", mgmt::GetParam, mgmt::op::LinkProfiles, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 141}},
    {"FullMeshRate", mgmt::GetParam, mgmt::op::FullMeshRate, {0, 0, 0, 1}},
    {"AllStats", mgmt::GetParam, mgmt::op::AllStats, {}},
    {"PowerState", mgmt::GetParam, mgmt::op::PowerState, {}},
    {"EnableParams", mgmt::GetParam, mgmt::op::EnableParams, {}},
    {"FlashEnableParams", mgmt::GetParam, mgmt::op::FlashEnableParams, {}},
    {"RfCalibration", mgmt::GetParam, mgmt::op::RfCalibration, {0, 0, 0, 0}},
    {"FrequencyOffset", mgmt::GetParam, mgmt::op::FrequencyOffset, {0, 0, 0, 0}},
    {"ContinuousTx", mgmt::SetParam, mgmt::op::ContinuousTx, std::vector<std::uint8_t>(24)},
};

class SimAgentEveryCommand : public SimAgent, public ::testing::WithParamInterface<Command> {};

TEST_P(SimAgentEveryCommand, WithheldThenDecoysThenAnswered) {
    const Command& c = GetParam();
    const std::uint16_t answerCtrl = mgmt::responseCode(c.ctrl);

    sim_->withholdNext(1);
    deliver(commandRequest(c.ctrl, c.opId, c.args, 1));
    EXPECT_TRUE(flush().empty());

    sim_->otherCtrlFirst(0x028f);
    sim_->staleOpIdFirst(1, 0x5a5a);
    deliver(commandRequest(c.ctrl, c.opId, c.args, 2));
    auto out = sent(4);
    ASSERT_EQ(out.size(), 4u);  // flush answer, other code, stale, real
    const Frame& other = out[1];
    const Frame& stale = out[2];
    const Frame& real = out[3];
    EXPECT_EQ(be16(other, 14), 0x028f);
    EXPECT_EQ(be16(stale, 14), answerCtrl);
    EXPECT_EQ(be16(real, 14), answerCtrl);
    EXPECT_EQ(be32(real, 16), 2u);
    if (c.opId) {
        EXPECT_EQ(be32(stale, 28), 0x5a5au);
        EXPECT_EQ(be32(real, 28), *c.opId);
    } else {
        EXPECT_NE(stale, real);
    }
    auto seen = sim_->requests();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_TRUE(seen[0].withheld);
}

TEST_P(SimAgentEveryCommand, DelayedAnswerComesAfterAPromptOne) {
    const Command& c = GetParam();
    sim_->setResponseDelay(1500ms);
    deliver(commandRequest(c.ctrl, c.opId, c.args, 1));
    ASSERT_TRUE(sim_->waitForRequests(1, 10s));
    sim_->setResponseDelay(0ms);
    EXPECT_TRUE(flush().empty());
    auto out = sent(2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(be16(out[1], 14), mgmt::responseCode(c.ctrl));
    EXPECT_EQ(be32(out[1], 16), 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, SimAgentEveryCommand, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimAgent, FirmwareUpgradeCallsTheHandOver) {
    std::mutex mu;
    std::condition_variable called;
    int calls = 0;
    sim_->stop();
    sim_->onFirmwareUpgrade([&] {
        std::lock_guard l(mu);
        ++calls;
        called.notify_all();
    });
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    deliver(request(mgmt::FwUpgrade, 1));
    {
        std::unique_lock l(mu);
        ASSERT_TRUE(called.wait_for(l, 10s, [&] { return calls == 1; }));
    }
    EXPECT_EQ(sim_->sendOnlyCount(mgmt::FwUpgrade), 1u);
    // The agent is away: requests are recorded, not handled, not answered.
    EXPECT_TRUE(sim_->inBootRom());
    deliver(getParam(mgmt::op::Version, 2));
    deliver(request(mgmt::CfgRecovery, 3));
    ASSERT_TRUE(sim_->waitForRequests(3, 10s));
    auto seen = sim_->requests();
    EXPECT_FALSE(seen[0].inBootRom);
    EXPECT_TRUE(seen[1].inBootRom);
    EXPECT_TRUE(seen[2].inBootRom);
    EXPECT_EQ(sim_->sendOnlyCount(mgmt::CfgRecovery), 0u);

    // Back again: answers, and other send-only commands do not hand over.
    sim_->setInBootRom(false);
    deliver(request(mgmt::ReCalibrate, 4));
    deliver(request(mgmt::CfgRecovery, 5));
    EXPECT_TRUE(flush().empty());
    std::lock_guard l(mu);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sim_->sendOnlyCount(mgmt::ReCalibrate), 1u);
}

TEST_F(SimAgent, RefusalReasonRecordedAndLogged) {
    std::mutex mu;
    std::vector<std::string> lines;
    sim_->stop();
    sim_->setLogSink([&](const std::string& line) {
        std::lock_guard l(mu);
        lines.push_back(line);
    });
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    deliver(request(mgmt::DisableOp, 1));
    deliver(commandRequest(mgmt::EnableOp, std::nullopt, std::vector<std::uint8_t>(80), 2));  // lof 0
    auto out = sent(2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(static_cast<std::int32_t>(be32(out[1], 24)), -2);
    ASSERT_TRUE(sim_->waitForRequests(2, 10s));
    auto seen = sim_->requests();
    EXPECT_TRUE(seen[0].reason.empty());
    EXPECT_NE(seen[1].reason.find("lof 0"), std::string::npos) << seen[1].reason;
    flush();
    sim_->stop();  // the sink refers to this test's locals
    std::lock_guard l(mu);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("0x0202") != std::string::npos && line.find("lof 0") != std::string::npos;
    }));
}

TEST_F(SimAgent, DelayedAnswerOvertakenByAPromptOne) {
    sim_->setResponseDelay(1500ms);
    deliver(getParam(mgmt::op::Version, 1));
    ASSERT_TRUE(sim_->waitForRequests(1, 10s));
    sim_->setResponseDelay(0ms);
    deliver(getParam(mgmt::op::Version, 2));
    auto out = sent(2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(be32(out[0], 16), 2u);
    EXPECT_EQ(be32(out[1], 16), 1u);
}

TEST_F(SimAgent, StopDropsAnswersStillDelayed) {
    sim_->setResponseDelay(std::chrono::milliseconds(60'000));
    deliver(getParam(mgmt::op::Version, 1));
    ASSERT_TRUE(sim_->waitForRequests(1, 10s));
    sim_->stop();
    EXPECT_FALSE(sim_->running());
    EXPECT_TRUE(sent(0).empty());
    EXPECT_EQ(sim_->framesSent(), 0u);
}

TEST_F(SimAgent, ClearFaultsRestoresPromptTruthfulAnswers) {
    sim_->withholdNext(5);
    sim_->withholdAll(true);
    sim_->staleOpIdFirst(3);
    sim_->otherCtrlFirst(0x0283, 3);
    sim_->setResponseDelay(std::chrono::milliseconds(60'000));
    sim_->clearFaults();
    deliver(getParam(mgmt::op::Version, 1));
    auto out = sent(1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(be16(out[0], 14), 0x0284);
    EXPECT_EQ(be32(out[0], 28), 12u);
    EXPECT_TRUE(flush().size() == 1u);
}

TEST_F(SimAgent, ScenarioChangesReachTheNextAnswer) {
    sim_->setLinkUp(false);
    sim_->setFwVersion(0x4001000a);
    sim_->setNodes({coaxsim::makeNode(0, coaxsim::MocaVersion::V1_1)});
    sim_->updateScenario([](coaxsim::Scenario& s) { s.ncNodeId = 0; });
    deliver(getParam(mgmt::op::MacControl, 1));
    deliver(getParam(mgmt::op::Version, 2));
    auto out = sent(2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(be32(out[0], 32 + 4), 0u);  // link_status
    EXPECT_EQ(out[0][32 + 13], 0);  // nc_node_id
    EXPECT_EQ(be32(out[0], 32 + 16), 1u);  // node_count
    EXPECT_EQ(be32(out[0], 32 + 24), 0x11000000u);  // version word of node 0
    EXPECT_EQ(be32(out[1], 32 + 8), 0x4001000au);
    EXPECT_FALSE(sim_->scenario().linkUp);
}

TEST_F(SimAgent, InjectedFrames) {
    coaxsim::DevLogRecord log;
    log.code = 3;
    log.format = "x=%d";
    log.args = {1, 2, 3, 4};
    const Frame notifyPayload{9, 8, 7};
    const Frame raw{0xaa, 0xbb, 0xcc};
    std::string error;
    ASSERT_TRUE(sim_->injectDevText(1, "hi", &error)) << error;
    ASSERT_TRUE(sim_->injectDevLog(log, &error)) << error;
    ASSERT_TRUE(sim_->injectNotify(0x0290, notifyPayload, &error)) << error;
    EXPECT_FALSE(sim_->injectNotify(0x0280, notifyPayload, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(sim_->injectBootReq(&error)) << error;
    ASSERT_TRUE(sim_->injectRaw(0x0300, raw, 0x0b, 200, &error)) << error;
    ASSERT_TRUE(sim_->injectFrame(raw, &error)) << error;

    auto out = sent(6);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], coaxsim::buildDevText(0xfc, 0, 1, "hi"));
    EXPECT_EQ(out[1], coaxsim::buildDevLog(0xfc, 1, log));
    EXPECT_EQ(out[2], coaxsim::buildNotify(0xfc, 2, 0x0290, notifyPayload));
    EXPECT_EQ(out[3], coaxsim::buildBootReq(0xfc, 3));
    EXPECT_EQ(out[4].size(), 27u);
    EXPECT_EQ(out[4][11], 0x0b);  // chosen source node
    EXPECT_EQ(be16(out[4], 14), 0x0300);
    EXPECT_EQ(be16(out[4], 22), 200);  // length field as asked, not as sent
    EXPECT_EQ(out[5], raw);
    EXPECT_EQ(sim_->framesSent(), 6u);
    // Injections are not requests.
    EXPECT_TRUE(sim_->requests().empty());
}

TEST_F(SimAgent, StartStopLifecycle) {
    std::string error;
    EXPECT_FALSE(sim_->start(&error));
    EXPECT_EQ(error, "already running");
    sim_->stop();
    sim_->stop();  // harmless twice
    EXPECT_FALSE(sim_->running());
    EXPECT_FALSE(sim_->injectBootReq(&error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(sim_->start(&error)) << error;
    EXPECT_TRUE(sim_->running());
    EXPECT_TRUE(flush().empty());
}

TEST_F(SimAgent, BrokenLinkEndsTheAgent) {
    {
        std::lock_guard l(line_->mu);
        line_->broken = true;
        line_->changed.notify_all();
    }
    for (int i = 0; i < 1000 && sim_->running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(sim_->running());
    EXPECT_EQ(sim_->linkError(), "cable cut");
    std::string error;
    EXPECT_FALSE(sim_->injectDevText(1, "x", &error));
    // Mended: starts again without a stop in between.
    {
        std::lock_guard l(line_->mu);
        line_->broken = false;
    }
    ASSERT_TRUE(sim_->start(&error)) << error;
    EXPECT_TRUE(sim_->linkError().empty());
    EXPECT_TRUE(flush().empty());
}

TEST(SimAgentSetup, NoSuchInterface) {
    Simulator sim("coaxsim-none0");
    std::string error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_NE(error.find("coaxsim-none0"), std::string::npos) << error;
    EXPECT_FALSE(sim.running());
}

}  // namespace
