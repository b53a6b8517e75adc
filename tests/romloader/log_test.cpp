#include <gtest/gtest.h>

#include <regex>

#include "helpers.hpp"
#include "romloader/mm.h"

using romtest::LogCapture;
using romtest::ManualClock;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { mm_log_Init(3, 0); }
    void TearDown() override { mm_log_Init(3, 0); }
};

TEST_F(LogTest, LineHasTimeStampPriorityAndText) {
    LogCapture cap;
    int n = mm_log_Sys(3, "%s: value %d\n", "fn", 7);
    std::string t = cap.text();
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d\d:\d\d:\d\d:\d{3}000 err fn: value 7\n)"))) << t;
    EXPECT_EQ(n, static_cast<int>(t.size()));
}

TEST_F(LogTest, ThresholdFiltersBeforeRepeatCheck) {
    LogCapture cap;
    mm_log_Sys(3, "same\n");
    EXPECT_EQ(mm_log_Sys(4, "a warning\n"), -1);  // above threshold: nothing, no repeat state
    EXPECT_EQ(mm_log_Sys(3, "same\n"), -1);  // still a repeat of the last written line
    EXPECT_EQ(cap.count("same"), 1);
    EXPECT_EQ(cap.count("warning"), 0);
}

TEST_F(LogTest, RepeatsAreSuppressedAndSummarised) {
    ManualClock clk;
    LogCapture cap;
    EXPECT_GT(mm_log_Sys(3, "timeout\n"), 0);
    EXPECT_EQ(mm_log_Sys(3, "timeout\n"), -1);
    EXPECT_EQ(mm_log_Sys(3, "timeout\n"), -1);
    EXPECT_GT(mm_log_Sys(3, "other\n"), 0);
    EXPECT_GT(mm_log_Sys(3, "timeout\n"), 0);
    std::string t = cap.text();
    EXPECT_EQ(cap.count("timeout\n"), 2);
    EXPECT_EQ(cap.count("last message repeated 2 times\n"), 1);
    // The summary comes before the line that ended the run of repeats.
    EXPECT_LT(t.find("repeated 2 times"), t.find("other"));
}

TEST_F(LogTest, LongRunOfRepeatsIsReportedEveryFiveSeconds) {
    ManualClock clk;
    LogCapture cap;
    mm_log_Sys(3, "timeout\n");
    for (int i = 0; i < 4; ++i) {
        clk.advanceMs(1000);
        mm_log_Sys(3, "timeout\n");
    }
    EXPECT_EQ(cap.count("repeated"), 0);
    clk.advanceMs(1000);
    mm_log_Sys(3, "timeout\n");
    EXPECT_EQ(cap.count("last message repeated 5 times\n"), 1);
    EXPECT_EQ(cap.count("timeout\n"), 1);
}

TEST_F(LogTest, LinesAreCutAfter154Characters) {
    struct Case {
        std::size_t textLen;
        bool cut;
    };
    // The stamp "hh:mm:ss:uuuuuu " and "err " take 20 characters.
    for (Case c : {Case{100, false}, Case{133, false}, Case{134, true}, Case{400, true}}) {
        mm_log_Init(3, 0);
        LogCapture cap;
        std::string text(c.textLen - 1, 'x');
        text += '\n';
        mm_log_Sys(3, "%s", text.c_str());
        std::string t = cap.text();
        if (c.cut) {
            EXPECT_EQ(t.size(), 158u) << c.textLen;
            EXPECT_EQ(t.substr(154), "...\n");
        } else {
            EXPECT_EQ(t.size(), c.textLen + 20) << c.textLen;
        }
    }
    LogCapture cap;
    EXPECT_EQ(mm_printf("%s", std::string(200, 'y').c_str()), 158);
    EXPECT_EQ(cap.text(), std::string(154, 'y') + "...\n");
}

TEST_F(LogTest, PrioritiesWithoutANameAreNotWritten) {
    mm_log_Init(9, 0);  // -p is not range-checked
    LogCapture cap;
    EXPECT_EQ(mm_log_Sys(8, "eight\n"), -1);
    EXPECT_EQ(mm_log_Sys(-1, "minus one\n"), -1);
    EXPECT_GT(mm_log_Sys(7, "seven\n"), 0);
    EXPECT_EQ(cap.count("debug seven\n"), 1);
    EXPECT_EQ(cap.count("eight"), 0);
}

TEST_F(LogTest, SetPriorRangeAndEnableWord) {
    LogCapture cap;
    mm_log_SetPrior(8);
    EXPECT_EQ(mm_log_GetPrior(), 3);
    EXPECT_EQ(cap.count("mm_log_SetPrior() bad priority 8\n"), 1);
    mm_log_SetPrior(7);
    EXPECT_EQ(mm_log_GetPrior(), 7);
    EXPECT_EQ(mm_log_SetEnable(23), 23);
    EXPECT_EQ(mm_log_GetEnable(), 23);
    EXPECT_EQ(mm_log_Init(5, 1), 5);
    EXPECT_EQ(mm_log_GetEnable(), 1);
}

TEST_F(LogTest, DumpRows) {
    std::vector<unsigned char> bytes(9100);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>('A' + i % 26);
    {
        mm_log_Init(6, 0);
        LogCapture cap;
        romloader::log::dump(17, bytes.data());
        EXPECT_EQ(cap.text(), "");  // only at debug
    }
    {
        mm_log_Init(7, 0);
        LogCapture cap;
        romloader::log::dump(17, bytes.data());
        std::string t = cap.text();
        EXPECT_EQ(cap.count("\n"), 2);
        std::string second = t.substr(t.find('\n') + 1);
        // address, one byte, 15 blank columns, the character.
        EXPECT_TRUE(std::regex_match(second, std::regex(R"(  [0-9a-f]{8}  51 {46}Q\n)"))) << second;
        EXPECT_NE(t.find("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP\n"), std::string::npos);
    }
    {
        mm_log_Init(7, 0);
        LogCapture cap;
        romloader::log::dump(9100, bytes.data());
        EXPECT_EQ(cap.count("mm_log_Dump: only dump first 9014 of 9100 octets\n"), 1);
        EXPECT_EQ(cap.count("\n"), 564 + 1);
    }
}

}  // namespace
