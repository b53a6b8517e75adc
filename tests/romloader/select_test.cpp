#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "helpers.hpp"
#include "images.hpp"
#include "romloader/mm.h"

using romtest::LogCapture;

namespace {

// Answers the console question with `answer` on standard input.
int selectWith(const std::string& answer, char* name, int length) {
    romtest::TempFile input(std::vector<std::uint8_t>(answer.begin(), answer.end()), ".txt");
    int saved = dup(STDIN_FILENO);
    std::FILE* f = std::freopen(input.path().c_str(), "r", stdin);
    int rc = f ? mm_pcap_SelectInterface(name, length) : -2;
    std::fflush(stdin);
    dup2(saved, STDIN_FILENO);
    close(saved);
    clearerr(stdin);
    return rc;
}

TEST(SelectInterface, ChoiceByNumber) {
    struct Case {
        const char* answer;
        int rc;
    };
    for (Case c : {Case{"1\n", 0}, Case{"0\n", -1}, Case{"999\n", -1}, Case{"eth0\n", -1}, Case{"", -1}}) {
        LogCapture cap;
        char name[256] = "unchanged";
        EXPECT_EQ(selectWith(c.answer, name, sizeof name), c.rc) << c.answer;
        EXPECT_EQ(cap.count("Select from 1 to "), 1);
        EXPECT_EQ(cap.count("invalid selection\n"), c.rc == 0 ? 0 : 1) << c.answer;
        if (c.rc == 0) {
            EXPECT_NE(std::string(name), "unchanged");
            EXPECT_EQ(cap.count(std::string(" 1: ") + name + "\n"), 1) << cap.text();
        } else {
            EXPECT_STREQ(name, "unchanged");
        }
    }
}

TEST(SelectInterface, NameThatDoesNotFitIsNotCut) {
    LogCapture cap;
    char name[2] = "x";
    EXPECT_EQ(selectWith("1\n", name, sizeof name), -1);
    EXPECT_STREQ(name, "x");
}

}  // namespace
