// The fields of a change the adapter's block does not show are named as
// the tools name the settings to people.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapterops.hpp"

namespace {

TEST(FieldsNotTaken, EachFieldHasTheNameItIsShownAndSetWith) {
    enable_operation_request sent{};
    sent.lof = 46;
    sent.scan_mask = 0x3ff;
    sent.plan = 0x3ff;
    sent.beacon_backoff = 3;
    sent.mode = 4;
    sent.password_enabled = 1;
    std::strcpy(sent.password, "abcdefghijklmnop");
    struct Case {
        const char* name;
        std::function<void(enable_operation_request&)> alter;
    };
    const Case cases[] = {
        {"channel", [](auto& b) { b.lof = 50; }},
        {"scan whole band", [](auto& b) { b.plan = 0x400; }},
        {"beacon back-off", [](auto& b) { b.beacon_backoff = 0; }},
        {"preferred coordinator", [](auto& b) { b.mode = 3; }},
        {"privacy password", [](auto& b) { b.password[0] = 'x'; }},
        {"offset mask", [](auto& b) { b.offset_mask = 1; }},
        {"constant power", [](auto& b) { b.constant_power = 1; }},
    };
    EXPECT_TRUE(adapterops::fieldsNotTaken(sent, sent).empty());
    for (const Case& c : cases) {
        enable_operation_request got = sent;
        c.alter(got);
        EXPECT_EQ(adapterops::fieldsNotTaken(sent, got), std::vector<std::string>{c.name});
    }
    // Privacy the adapter left off is one field, its password kept or not.
    enable_operation_request off = sent;
    off.password_enabled = 0;
    EXPECT_EQ(adapterops::fieldsNotTaken(sent, off), std::vector<std::string>{"privacy"});
}

}  // namespace
