#include <gtest/gtest.h>

#include "coax/bytes.hpp"
#include "frames.hpp"
#include "fsm.hpp"
#include "helpers.hpp"
#include "images.hpp"
#include "rawbin.hpp"
#include "romloader/mm.h"

using namespace romloader;
using namespace romloader::fsm;
using romtest::LogCapture;
using romtest::ManualClock;
using romtest::ScriptedLink;
using romtest::TempFile;

namespace {

enum Sent { Nothing, InitFrame, ProgramFrame };

class FsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        mm_log_Init(6, 0);
        ASSERT_EQ(mm_pcap_Init("cable0", 0xFE, fsm::recvFrame), 0);
        fsm::init(252, Reader::Raw);
        proto::ImageInfo info;
        ASSERT_EQ(rawbin::init(image.path().c_str(), &info), 0);
        proto::beginRun(info, 252, false, nullptr);
    }
    void TearDown() override {
        rawbin::close();
        mm_pcap_Fini();
        mm_log_Init(3, 0);
    }
    Sent lastSent() const {
        if (link.script.tx.empty()) return Nothing;
        return coax::loadBe16(link.script.tx.back().data() + 14) == 2 ? InitFrame : ProgramFrame;
    }
    // Feeds a frame through the link's receive loop.
    void deliver(const std::vector<std::uint8_t>& frame) {
        link.script.rx.push_back(frame);
        mm_pcap_CheckRecv();
    }
    void passTime(std::int64_t ms) {
        clk.advanceMs(ms);
        mm_pcap_CheckRecv();
    }
    int programsSent(std::uint16_t k) const {
        int n = 0;
        for (const auto& f : link.script.tx)
            if (coax::loadBe16(f.data() + 14) == 3 && coax::loadLe16(f.data() + 24) == k) ++n;
        return n;
    }
    int initsSent() const {
        int n = 0;
        for (const auto& f : link.script.tx) n += coax::loadBe16(f.data() + 14) == 2;
        return n;
    }

    ManualClock clk;
    ScriptedLink link;
    TempFile image{romtest::rawImage(2048)};  // 90 frames
};

TEST_F(FsmTest, EveryRowOfTheTable) {
    struct Case {
        State state;
        int event;
        TimerId before;
        State next;
        Sent sent;
        TimerId after;
    };
    const Case cases[] = {
        {Idle, 1, NoTimer, HostInitiated, InitFrame, AckTimer},
        {Idle, 3, NoTimer, TargetInitiated, InitFrame, AckTimer},
        {HostInitiated, 2, AckTimer, Idle, Nothing, NoTimer},
        {HostInitiated, 3, AckTimer, TargetInitiated, InitFrame, AckTimer},
        {HostInitiated, 4, NoTimer, HostInitiated, InitFrame, AckTimer},
        {HostInitiated, 5, AckTimer, Loading, ProgramFrame, AckTimer},
        {HostInitiated, 7, AckTimer, Reporting, Nothing, StatsTimer},
        {TargetInitiated, 2, AckTimer, Idle, Nothing, NoTimer},
        {TargetInitiated, 4, NoTimer, TargetInitiated, InitFrame, AckTimer},
        {TargetInitiated, 5, AckTimer, Loading, ProgramFrame, AckTimer},
        {TargetInitiated, 7, AckTimer, Reporting, Nothing, StatsTimer},
        {Loading, 2, AckTimer, Idle, Nothing, NoTimer},
        {Loading, 3, AckTimer, TargetInitiated, InitFrame, AckTimer},
        {Loading, 4, NoTimer, Loading, ProgramFrame, AckTimer},
        {Loading, 5, AckTimer, Loading, ProgramFrame, AckTimer},
        {Loading, 6, AckTimer, Loading, Nothing, NoTimer},
        {Loading, 7, NoTimer, Reporting, Nothing, StatsTimer},
        {Loading, 8, NoTimer, Idle, Nothing, NoTimer},
        {Reporting, 2, StatsTimer, Idle, Nothing, NoTimer},
        {Reporting, 3, StatsTimer, TargetInitiated, InitFrame, AckTimer},
        {Reporting, 9, NoTimer, Idle, Nothing, NoTimer},
        {Reporting, 10, StatsTimer, Reporting, Nothing, StatsTimer},
        {Reporting, 11, StatsTimer, Idle, Nothing, NoTimer},
    };
    ASSERT_EQ(table().size(), std::size(cases));
    // Every frame went out: a row into idle ends the run on its own terms.
    proto::download().sent.assign(proto::download().frameCount, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(stateName(c.state) + " / " + eventName(c.event));
        fsm::init(252, Reader::Raw);
        mm_tmr_Init(nullptr);
        fsm::init(252, Reader::Raw);
        link.script.tx.clear();
        enterForTest(c.state, c.before);
        EXPECT_EQ(fsm::run(c.event), 0);
        EXPECT_EQ(fsm::state(), c.next);
        EXPECT_EQ(link.script.tx.size(), c.sent == Nothing ? 0u : 1u);
        EXPECT_EQ(lastSent(), c.sent);
        EXPECT_EQ(timerId(), c.after);
        EXPECT_EQ(timerHandle() >= 0, c.after != NoTimer);
        // Into idle from elsewhere ends the run; an abort never as a pass.
        const int expected = c.next != Idle ? Running
                             : c.event == 2 ? Aborted
                             : c.event == 8 ? ChecksumFailed
                                            : Accepted;
        EXPECT_EQ(fsm::result(), expected);
    }
}

TEST_F(FsmTest, PairsOutsideTheTableAreIgnored) {
    struct Case {
        State state;
        int event;
    };
    for (Case c : {Case{Idle, 5}, Case{Idle, 4}, Case{TargetInitiated, 3}, Case{TargetInitiated, 8}, Case{Reporting, 5},
                   Case{HostInitiated, 6}}) {
        fsm::init(252, Reader::Raw);
        link.script.tx.clear();
        enterForTest(c.state, NoTimer);
        EXPECT_EQ(fsm::run(c.event), -1) << c.state << "/" << c.event;
        EXPECT_EQ(fsm::state(), c.state);
        EXPECT_TRUE(link.script.tx.empty());
    }
    LogCapture cap;
    EXPECT_EQ(fsm::run(0), -1);
    EXPECT_EQ(fsm::run(12), -1);
    EXPECT_EQ(cap.count("mld_fsm_Run() ignored event 0\n"), 1);
    EXPECT_EQ(cap.count("mld_fsm_Run() ignored event 12\n"), 1);
}

TEST_F(FsmTest, ActionLines) {
    EXPECT_EQ(actionLine(0x221), "start Tack,stop Tstats,send Init");
    EXPECT_EQ(actionLine(0), "");
    EXPECT_EQ(actionLine(RestartTack | ReadFile | SendProgram), "restart Tack,read file,send Program");
    EXPECT_EQ(actionLine(RestartTstats | DumpStats), "restart Tstats,dump Stats");
    EXPECT_EQ(stateName(6), "6??");
}

TEST_F(FsmTest, LastAckWhileAckTimerRunsIsRefused) {
    LogCapture cap;
    enterForTest(Loading, AckTimer);
    EXPECT_EQ(fsm::run(proto::EvLastAck), -1);
    EXPECT_EQ(fsm::state(), Loading);
    EXPECT_EQ(timerId(), AckTimer);
    EXPECT_EQ(cap.count("mld_fsm_ActTstats: ACK Timer is running\n"), 1);
}

TEST_F(FsmTest, TargetInitiatedRunToPass) {
    LogCapture cap;
    deliver(romtest::request());
    ASSERT_EQ(fsm::state(), TargetInitiated);
    ASSERT_EQ(initsSent(), 1);
    EXPECT_EQ(coax::loadBe32(link.script.tx[0].data() + 16), 0u);
    for (std::uint16_t k = 0; k < 90; ++k) {
        deliver(romtest::ack(k, k));
        ASSERT_EQ(programsSent(k), 1) << k;
    }
    EXPECT_EQ(fsm::state(), Loading);
    const auto& last = link.script.tx.back();
    EXPECT_EQ(coax::loadLe16(last.data() + 26), 0xFFFF);
    EXPECT_EQ(coax::loadBe32(last.data() + 1056), proto::download().runningCs);
    deliver(romtest::ack(89, 0xFFFF, 1));
    EXPECT_EQ(timerId(), NoTimer);
    deliver(romtest::ack(89, 0xFFFF, 2));
    EXPECT_EQ(fsm::state(), Reporting);
    EXPECT_EQ(timerId(), StatsTimer);
    passTime(999);
    EXPECT_EQ(fsm::result(), Running);
    passTime(1);
    EXPECT_EQ(fsm::result(), Accepted);
    EXPECT_EQ(fsm::state(), Idle);
    EXPECT_EQ(cap.count("\nImage accepted by boot ROM v3.-4 tested in hardware v1.2\n"), 1);
    EXPECT_EQ(cap.count("Downloading completed for hardware v2.5\n\n"), 1);
    EXPECT_EQ(cap.count("Fw checksum result: PASS\n\n"), 1);
    // Finished: later events and timers change nothing.
    std::size_t sent = link.script.tx.size();
    EXPECT_EQ(fsm::run(proto::EvRequest), 0);
    EXPECT_EQ(fsm::run(proto::EvAckTimeout), 0);
    EXPECT_EQ(link.script.tx.size(), sent);
    EXPECT_EQ(fsm::result(), Accepted);
}

TEST_F(FsmTest, ChecksumFailedAckEndsWithFail) {
    LogCapture cap;
    deliver(romtest::request());
    deliver(romtest::ack(0, 0));
    // Ignored outside loading.
    enterForTest(TargetInitiated, NoTimer);
    EXPECT_EQ(fsm::run(proto::EvChecksumFailed), -1);
    enterForTest(Loading, NoTimer);
    deliver(romtest::ack(89, 0xFFFF, 3));
    EXPECT_EQ(fsm::result(), ChecksumFailed);
    EXPECT_EQ(cap.count("Fw checksum result: FAIL!!!\n\n"), 1);
}

TEST_F(FsmTest, StatsFramesEndReporting) {
    proto::download().sent.assign(proto::download().frameCount, true);
    enterForTest(Reporting, StatsTimer);
    deliver(romtest::stats(1, 0, 202));
    EXPECT_EQ(fsm::state(), Reporting);
    deliver(romtest::stats(2, 0xFFFF, 186));
    EXPECT_EQ(fsm::result(), Accepted);
    EXPECT_EQ(timerId(), NoTimer);
}

TEST_F(FsmTest, LoadingGivesUpAtFourthConsecutiveAckTimeout) {
    deliver(romtest::request());
    deliver(romtest::ack(0, 0));
    deliver(romtest::ack(0, 1));
    // One time-out, then an ACK clears the count.
    passTime(1000);
    EXPECT_EQ(fsm::retries(), 1);
    EXPECT_EQ(programsSent(1), 2);
    deliver(romtest::ack(1, 2));
    EXPECT_EQ(fsm::retries(), 0);
    for (int i = 1; i <= 3; ++i) {
        passTime(1000);
        EXPECT_EQ(fsm::retries(), i);
        EXPECT_EQ(fsm::result(), Running);
    }
    passTime(1000);
    EXPECT_EQ(fsm::result(), RetriesExhausted);
    EXPECT_EQ(programsSent(2), 5);
    EXPECT_EQ(fsm::state(), Loading);
    passTime(5000);
    EXPECT_EQ(programsSent(2), 5);
}

// The Init goes out once and then once per ACK time-out; the third
// time-out in a row ends the run, however the download began.
TEST_F(FsmTest, InitGivesUpAtThirdAckTimeout) {
    struct Case {
        const char* start;
        State state;
    };
    for (const Case& c : {Case{"force", HostInitiated}, Case{"Request", TargetInitiated}}) {
        SCOPED_TRACE(c.start);
        fsm::init(252, Reader::Raw);
        link.script.tx.clear();
        if (c.state == HostInitiated) EXPECT_EQ(fsm::run(proto::EvForce), 0);
        else deliver(romtest::request());
        for (int i = 1; i <= 2; ++i) {
            passTime(1000);
            EXPECT_EQ(fsm::retries(), i);
            EXPECT_EQ(fsm::result(), Running);
        }
        LogCapture cap;
        passTime(1000);
        EXPECT_EQ(fsm::result(), RetriesExhausted);
        EXPECT_EQ(fsm::state(), c.state);
        EXPECT_EQ(initsSent(), 4);
        EXPECT_EQ(cap.count("mld_fsm_Run: no answer in state " + stateName(c.state) + " after 4 tries, giving up\n"),
                  1);
        passTime(5000);
        EXPECT_EQ(initsSent(), 4);
    }
}

// A frame the link refuses (a pulled cable) counts like an ACK time-out:
// the ACK timer, started before the send, would otherwise bring the same
// failing send back every second for ever.
TEST_F(FsmTest, FailedSendsCountLikeAckTimeouts) {
    struct Case {
        const char* start;
        State state;
        unsigned failures;  // refused sends until the run ends
        int seconds;  // ACK time-outs until then
    };
    for (const Case& c : {Case{"host initiated", HostInitiated, 3, 3}, Case{"target initiated", TargetInitiated, 3, 3},
                          Case{"loading", Loading, 4, 3}}) {
        SCOPED_TRACE(c.start);
        fsm::init(252, Reader::Raw);
        link.script.failSend = false;
        // The cable is pulled once the download is under way in the state.
        if (c.state == HostInitiated) {
            ASSERT_EQ(fsm::run(proto::EvForce), 0);
        } else {
            deliver(romtest::request());
            if (c.state == Loading) deliver(romtest::ack(0, 0));
        }
        ASSERT_EQ(fsm::state(), c.state);
        const std::uint32_t before = link::counters()[link::TxFailure];
        link.script.failSend = true;
        if (c.state == Loading) deliver(romtest::ack(0, 1));
        for (int i = 0; i < c.seconds; ++i) {
            EXPECT_EQ(fsm::result(), Running) << i;
            passTime(1000);
        }
        EXPECT_EQ(fsm::result(), RetriesExhausted);
        EXPECT_EQ(fsm::state(), c.state);
        EXPECT_EQ(link::counters()[link::TxFailure] - before, c.failures);
        passTime(5000);
        EXPECT_EQ(link::counters()[link::TxFailure] - before, c.failures);
    }
    link.script.failSend = false;
}

// The run's result is decided when the machine returns to idle; a boot ROM
// that reports the end before every frame 0..F-1 went out once cannot hold
// the image, whatever it says of its checksum.
TEST_F(FsmTest, AnEndBeforeEveryFrameWentOutFails) {
    struct Case {
        const char* what;
        bool force;
        int framesAcked;  // ACKs with req 0.. before the final ACKs; -1 none
        bool stopAck;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"last ACK answers the Init", false, -1, false, EndedEarly,
         "the boot ROM ended the download before Program frame 0 of 90 was sent\n"},
        {"last ACK answers a forced Init", true, -1, false, EndedEarly,
         "the boot ROM ended the download before Program frame 0 of 90 was sent\n"},
        {"last ACK after frame 9", false, 10, true, EndedEarly,
         "the boot ROM ended the download before Program frame 10 of 90 was sent\n"},
        {"every frame sent", false, 90, true, Accepted, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fsm::init(252, Reader::Raw);
        proto::ImageInfo info;
        info.frameCount = 90;
        proto::beginRun(info, 252, false, nullptr);
        LogCapture cap;
        if (c.force) ASSERT_EQ(fsm::run(proto::EvForce), 0);
        else deliver(romtest::request());
        for (int k = 0; k < c.framesAcked; ++k)
            deliver(romtest::ack(static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(k)));
        if (c.stopAck) deliver(romtest::ack(89, 0xFFFF, 1));
        deliver(romtest::ack(89, 0xFFFF, 2));
        ASSERT_EQ(fsm::state(), Reporting);
        deliver(romtest::stats(2, 0xFFFF, 186));
        EXPECT_EQ(fsm::state(), Idle);
        EXPECT_EQ(fsm::result(), c.result);
        if (c.message) {
            EXPECT_EQ(cap.count(std::string("err mld_fsm_Run: ") + c.message), 1) << cap.text();
            EXPECT_EQ(cap.count("Fw checksum result: FAIL!!!\n\n"), 1);
        } else {
            EXPECT_EQ(cap.count("Fw checksum result: PASS\n\n"), 1);
        }
    }
}

TEST_F(FsmTest, RequestInReportingRestartsWithInit) {
    enterForTest(Reporting, StatsTimer);
    deliver(romtest::request());
    EXPECT_EQ(fsm::state(), TargetInitiated);
    EXPECT_EQ(timerId(), AckTimer);
    EXPECT_EQ(initsSent(), 1);
}

TEST_F(FsmTest, RefusedFramesRaiseNoEvent) {
    LogCapture cap;
    auto wrongType = romtest::ack(0, 0);
    wrongType[15] = 9;
    deliver(wrongType);
    EXPECT_EQ(cap.count("mld_fsm_RecvFrame() ignored boot frame with type 9\n"), 1);
    deliver(romtest::request(1, 0xfd));
    const auto req = romtest::request();
    deliver(std::vector<std::uint8_t>(req.begin(), req.begin() + 15));
    EXPECT_EQ(cap.count("mld_fsm_RecvFrame() ignored short boot frame of 15 bytes\n"), 1);
    EXPECT_EQ(fsm::state(), Idle);
    EXPECT_TRUE(link.script.tx.empty());
}

}  // namespace
