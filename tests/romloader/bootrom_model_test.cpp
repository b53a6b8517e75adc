// The boot ROM model fed with frames the loader's own builders produce, and
// its answers checked by the loader's own checks.
#include <gtest/gtest.h>

#include "boot_rom_model.hpp"
#include "coax/bytes.hpp"
#include "helpers.hpp"
#include "proto.hpp"
#include "romloader/mm.h"

using namespace coaxsim::bootrom;
using namespace std::chrono_literals;
namespace proto = romloader::proto;

namespace {

std::uint16_t typeOf(const Bytes& f) { return coax::loadBe16(f.data() + 14); }

class BootRomModelTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kFrames = 5;

    void SetUp() override {
        mm_log_Init(0, 0);
        proto::ImageInfo info;
        info.frameCount = kFrames;
        info.main = 0x5FF00640;
        proto::beginRun(info, 252, false, nullptr);
    }
    void TearDown() override { mm_log_Init(3, 0); }

    Bytes init() {
        Bytes f(1060, 0);
        proto::setInit(f);
        f.resize(56);
        return f;
    }
    Bytes program(std::uint16_t k) {
        Bytes f(1060, 0);
        proto::download().send = static_cast<std::int16_t>(k);
        proto::download().next = k + 1u < kFrames ? static_cast<std::int16_t>(k + 1) : -1;
        coax::storeLe32(f.data() + 28, 0x5FE00000u + 1024u * k);
        for (std::size_t i = 0; i < 1024; ++i) f[32 + i] = static_cast<std::uint8_t>(i * 3 + k);
        proto::setProg(f);
        return f;
    }
    // The loader's view of an ACK: its event and the frame it asks for.
    int ackEvent(const Bytes& f) {
        int event = 0;
        EXPECT_EQ(proto::checkAck(f, &event), 0);
        return event;
    }

    TimePoint t0 = Clock::now();
};

TEST_F(BootRomModelTest, RequestsUntilInitThenAcks) {
    Config cfg;
    Model rom(cfg);
    auto first = rom.start(t0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(typeOf(first[0]), proto::Request);
    EXPECT_EQ(proto::checkRequest(first[0]), 0);
    EXPECT_TRUE(rom.tick(t0 + 100ms).empty());
    EXPECT_EQ(rom.tick(t0 + 250ms).size(), 1u);
    auto answer = rom.onFrame(init(), t0 + 260ms);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(ackEvent(answer[0]), proto::EvAck);
    EXPECT_EQ(proto::download().send, 0);
    EXPECT_EQ(rom.phase(), Phase::Loading);
    EXPECT_TRUE(rom.tick(t0 + 2s).empty());
}

TEST_F(BootRomModelTest, FullDownloadEndsWithFinalAcksAndStatistics) {
    Model rom(Config{});
    rom.start(t0);
    rom.onFrame(init(), t0);
    std::vector<Bytes> answer;
    Bytes sent;
    for (std::uint16_t k = 0; k < kFrames; ++k) {
        sent.clear();
        answer = rom.onFrame(program(k), t0);
        if (k + 1u < kFrames) {
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(ackEvent(answer[0]), proto::EvAck);
            EXPECT_EQ(proto::download().send, k + 1);
        }
    }
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(ackEvent(answer[0]), proto::EvStopAck);
    EXPECT_EQ(ackEvent(answer[1]), proto::EvLastAck);
    int event = 0;
    EXPECT_EQ(proto::checkStats(&event, answer[2]), 0);
    EXPECT_EQ(event, proto::EvStats);
    EXPECT_EQ(proto::checkStats(&event, answer[3]), 0);
    EXPECT_EQ(event, proto::EvLastStats);
    ASSERT_TRUE(rom.outcome());
    const Outcome& o = *rom.outcome();
    EXPECT_TRUE(o.checksumOk);
    EXPECT_EQ(o.romChecksum, proto::download().runningCs);
    EXPECT_EQ(o.init.frames, kFrames);
    EXPECT_EQ(o.init.main, 0x5FF00640u);
    ASSERT_EQ(o.frames.size(), kFrames);
    EXPECT_EQ(o.frames[3].addr, 0x5FE00C00u);
    EXPECT_EQ(o.frames[3].payload[10], static_cast<std::uint8_t>(30 + 3));
    EXPECT_EQ(o.firmware().size(), kFrames * 1024);
    EXPECT_EQ(rom.phase(), Phase::Done);
}

TEST_F(BootRomModelTest, Faults) {
    struct Case {
        const char* what;
        Faults faults;
        // Answers to Program frames 0..4 (frame types, or empty).
        std::vector<std::vector<std::uint16_t>> answers;
        bool checksumOk;
    };
    Faults loseSecond;
    loseSecond.loseEveryNthAck = 2;  // the Init's ACK is the first
    Faults silent;
    silent.silentAfterFrame = 2;
    Faults badSum;
    badSum.reportChecksumFailure = true;
    Faults midRequest;
    midRequest.requestAfterFrame = 1;
    const Case cases[] = {
        {"lose every 2nd ACK", loseSecond, {{}, {4}, {}, {4}, {4, 4, 5, 5}}, true},
        {"silent after frame 2", silent, {{4}, {4}, {}, {}, {}}, false},
        {"checksum failure", badSum, {{4}, {4}, {4}, {4}, {4, 4, 5, 5}}, false},
        {"request mid-download", midRequest, {{4}, {1}, {}, {}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config cfg;
        cfg.faults = c.faults;
        Model rom(cfg);
        rom.start(t0);
        rom.onFrame(init(), t0);
        for (std::uint16_t k = 0; k < kFrames; ++k) {
            std::vector<std::uint16_t> types;
            for (const Bytes& f : rom.onFrame(program(k), t0)) types.push_back(typeOf(f));
            EXPECT_EQ(types, c.answers[k]) << "frame " << k;
        }
        EXPECT_EQ(rom.outcome().has_value() && rom.outcome()->checksumOk, c.checksumOk);
    }
}

TEST_F(BootRomModelTest, RepeatedFrameCountsAgainLikeTheLoader) {
    Model rom(Config{});
    rom.start(t0);
    rom.onFrame(init(), t0);
    rom.onFrame(program(0), t0);
    rom.onFrame(program(1), t0);
    // ACK lost on the way: the loader sends frame 1 again.
    auto again = rom.onFrame(program(1), t0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(ackEvent(again[0]), proto::EvAck);
    EXPECT_EQ(proto::download().send, 2);
    for (std::uint16_t k = 2; k < kFrames; ++k) rom.onFrame(program(k), t0);
    ASSERT_TRUE(rom.outcome());
    EXPECT_TRUE(rom.outcome()->checksumOk);
}

TEST_F(BootRomModelTest, WrongChecksumIsReported) {
    Model rom(Config{});
    rom.start(t0);
    rom.onFrame(init(), t0);
    std::vector<Bytes> answer;
    for (std::uint16_t k = 0; k < kFrames; ++k) {
        Bytes f = program(k);
        if (k + 1 == kFrames) f[1059] ^= 1;
        answer = rom.onFrame(f, t0);
    }
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(ackEvent(answer[1]), proto::EvChecksumFailed);
}

TEST_F(BootRomModelTest, HostInitiatedStartAndItsRefusal) {
    Config quiet;
    quiet.sendRequests = false;
    Model accepting(quiet);
    EXPECT_TRUE(accepting.start(t0).empty());
    EXPECT_EQ(accepting.onFrame(init(), t0).size(), 1u);

    quiet.faults.refuseHostStart = true;
    Model refusing(quiet);
    refusing.start(t0);
    EXPECT_TRUE(refusing.onFrame(init(), t0).empty());
    EXPECT_EQ(refusing.phase(), Phase::Requesting);
}

TEST_F(BootRomModelTest, FramesForOthersAreIgnored) {
    Model rom(Config{});
    rom.start(t0);
    Bytes f = init();
    f[5] = 0xfd;
    EXPECT_TRUE(rom.onFrame(f, t0).empty());
    EXPECT_TRUE(rom.onFrame(Bytes(10, 0), t0).empty());
    EXPECT_EQ(rom.phase(), Phase::Requesting);
}

}  // namespace
