#include <gtest/gtest.h>

#include "devlink/mdif.h"

namespace {

struct Case {
    std::uint32_t response;
    std::uint32_t result;
    const char* text;
};

class InterpretErrorCode : public ::testing::TestWithParam<Case> {};

TEST_P(InterpretErrorCode, Names) {
    EXPECT_STREQ(mdif_InterpretErrorCode(GetParam().response, GetParam().result), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterpretErrorCode,
    ::testing::Values(
        // Library codes win over every operation.
        Case{0x0282, 0x80000001, "Timeout"}, Case{0x0284, 0x80000006, "NotImplemented"},
        Case{0x0281, 0x80000000, "Unknown"}, Case{0x0283, 0x80000002, "NotAttached"},
        Case{0x0000, 0x80000003, "SendFailed"}, Case{0x0284, 0x80000004, "WaitFailed"},
        Case{0x0282, 0x80000005, "InvalidParameters"},
        // Adapter status words, by operation.
        Case{0x0281, 0, "Success"}, Case{0x0281, 0xffffffff, "Failed"},
        Case{0x0281, 0xfffffffe, "unknown DisableOp response: 0xfffffffe"}, Case{0x0282, 0, "Success"},
        Case{0x0282, 0xfffffffe, "InvalidParameters"}, Case{0x0282, 0xfffffffd, "MocaPhyFailure"},
        Case{0x0282, 0xfffffffc, "MocaMacFailure"}, Case{0x0282, 0xfffffffb, "AlreadyEnabled"},
        Case{0x0282, 0x80000007, "unknown EnableOp response: 0x80000007"},
        Case{0x0282, 7, "unknown EnableOp response: 0x00000007"}, Case{0x0284, 0xfffffffe, "Unsupported"},
        Case{0x0284, 0xfffffffd, "InvalidParameter"}, Case{0x0284, 0xfffffffc, "NotAvailable"},
        Case{0x0284, 0xfffffffb, "unknown GetParam response: 0xfffffffb"},
        Case{0x0283, 0, "InvalidErrorCode 0x00000000"}, Case{0x9999, 0xffffffff, "InvalidErrorCode 0xffffffff"}));

TEST(InterpretErrorCodeBuffers, EachKindKeepsItsOwnBuffer) {
    const char* enable = mdif_InterpretErrorCode(0x0282, 9);
    const char* getParam = mdif_InterpretErrorCode(0x0284, 9);
    EXPECT_STREQ(enable, "unknown EnableOp response: 0x00000009");
    EXPECT_STREQ(getParam, "unknown GetParam response: 0x00000009");
    mdif_InterpretErrorCode(0x0282, 10);  // overwrites the EnableOp text only
    EXPECT_STREQ(enable, "unknown EnableOp response: 0x0000000a");
    EXPECT_STREQ(getParam, "unknown GetParam response: 0x00000009");
}

}  // namespace
