#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "helpers.hpp"
#include "romloader/mm.h"
#include "timers.hpp"

using romtest::LogCapture;
using romtest::ManualClock;

namespace {

std::vector<int> g_fired;
void record(int handle) { g_fired.push_back(handle); }

std::array<unsigned char, 4 + 5 * 32> loaderNames() {
    std::array<unsigned char, 4 + 5 * 32> t{};
    std::uint32_t n = 4;
    std::memcpy(t.data(), &n, 4);
    const char* names[] = {"Unknown Timer", "Init Timer", "Prog Timer", "ACK Timer", "Stats Timer"};
    for (int i = 0; i < 5; ++i) std::strcpy(reinterpret_cast<char*>(t.data() + 4 + 32 * i), names[i]);
    return t;
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mm_log_Init(7, 0);
        g_fired.clear();
        auto names = loaderNames();
        mm_tmr_Init(names.data());
    }
    void TearDown() override {
        mm_tmr_Init(nullptr);
        mm_log_Init(3, 0);
    }
    int start(int id, std::uint32_t timeout) {
        mm_tmr_info info{-1, id, timeout, record};
        EXPECT_EQ(mm_tmr_Start(&info), 0);
        return info.handle;
    }
    ManualClock clk;
};

TEST_F(TimerTest, FireInExpiryOrderAndEqualExpiriesInStartOrder) {
    int late = start(3, 30000);
    int a = start(3, 10000);
    int b = start(4, 10000);
    int early = start(3, 5000);
    EXPECT_EQ(romloader::timers::pendingHandles(), (std::vector<int>{early, a, b, late}));
    clk.advanceMs(10);
    EXPECT_EQ(mm_tmr_Expire(), 3);
    EXPECT_EQ(g_fired, (std::vector<int>{early, a, b}));
    clk.advanceMs(20);
    EXPECT_EQ(mm_tmr_Expire(), 1);
    EXPECT_EQ(romloader::timers::pendingCount(), 0);
}

TEST_F(TimerTest, FiresAtFirstReadingAtOrAfterStartPlusTimeout) {
    struct Case {
        std::uint32_t timeout;
        std::int64_t afterMs;
        int fired;
    };
    for (Case c :
         {Case{2000, 0, 0}, Case{2000, 1, 0}, Case{2000, 2, 1}, Case{1000000, 999, 0}, Case{1000000, 1000, 1}}) {
        mm_tmr_Init(nullptr);
        g_fired.clear();
        start(3, c.timeout);
        clk.advanceMs(c.afterMs);
        EXPECT_EQ(mm_tmr_Expire(), c.fired) << c.timeout << " after " << c.afterMs;
    }
}

TEST_F(TimerTest, ZeroTimeoutRaisedToMinimum) {
    LogCapture cap;
    start(3, 0);
    EXPECT_EQ(cap.count("mm_tmr_Start: ACK Timer, timeout 0 changed to minimum of 1000 usec\n"), 1);
    EXPECT_EQ(mm_tmr_Expire(), 0);
    clk.advanceMs(1);
    EXPECT_EQ(mm_tmr_Expire(), 1);
}

TEST_F(TimerTest, StopAndRefusals) {
    LogCapture cap;
    int h = start(3, 5000);
    EXPECT_EQ(mm_tmr_Stop(h), 0);
    EXPECT_EQ(mm_tmr_Stop(h), -1);
    EXPECT_EQ(cap.count("mm_tmr_Stop: handle " + std::to_string(h) + " not found\n"), 1);
    EXPECT_EQ(mm_tmr_Stop(-1), -1);
    EXPECT_EQ(cap.count("mm_tmr_Stop: bad handle -1\n"), 1);
    clk.advanceMs(10);
    EXPECT_EQ(mm_tmr_Expire(), 0);

    mm_tmr_info bad{-1, 5, 1000, record};
    EXPECT_EQ(mm_tmr_Start(&bad), -1);
    EXPECT_EQ(cap.count("mm_tmr_Start: bad timer ID 5\n"), 1);
    mm_tmr_info noFn{-1, 3, 1000, nullptr};
    EXPECT_EQ(mm_tmr_Start(&noFn), -1);
    EXPECT_EQ(cap.count("mm_tmr_Start: ACK Timer, null callback info->toutFunc\n"), 1);
    EXPECT_EQ(mm_tmr_Start(nullptr), -1);
    EXPECT_EQ(romloader::timers::pendingCount(), 0);
}

TEST_F(TimerTest, HandlesStartAtOneAndAreNotReused) {
    int h1 = start(3, 1000);
    int h2 = start(3, 1000);
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h2, 2);
    mm_tmr_Stop(h1);
    EXPECT_EQ(start(3, 1000), 3);
}

TEST_F(TimerTest, NamesWithAndWithoutTable) {
    char text[32];
    mm_tmr_IdToStr(4, text);
    EXPECT_STREQ(text, "Stats Timer");
    mm_tmr_IdToStr(5, text);
    EXPECT_STREQ(text, "timer 5\n");
    mm_tmr_Init(nullptr);
    mm_tmr_IdToStr(3, text);
    EXPECT_STREQ(text, "timer 3\n");
    mm_tmr_info any{-1, 77, 1000, record};
    EXPECT_EQ(mm_tmr_Start(&any), 0);
}

int g_restartHandle = -1;
void restartFromCallback(int) {
    mm_tmr_info info{-1, 3, 0, record};
    mm_tmr_Start(&info);
    g_restartHandle = info.handle;
}

TEST_F(TimerTest, TimerStartedFromCallbackWaitsForNextPass) {
    mm_tmr_info info{-1, 3, 1000, restartFromCallback};
    ASSERT_EQ(mm_tmr_Start(&info), 0);
    clk.advanceMs(1);
    EXPECT_EQ(mm_tmr_Expire(), 1);
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(romloader::timers::pendingHandles(), std::vector<int>{g_restartHandle});
    clk.advanceMs(1);
    EXPECT_EQ(mm_tmr_Expire(), 1);
    EXPECT_EQ(g_fired, std::vector<int>{g_restartHandle});
}

}  // namespace
