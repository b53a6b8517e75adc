// The settings file config import reads: what it takes and what it refuses,
// as a table of files.
#include <gtest/gtest.h>

#include <string>

#include "settings_file.hpp"

namespace {

using coaxctl::parseSettingsFile;
using coaxctl::SettingsFile;

struct Refused {
    const char* name;
    const char* text;
    const char* why;  // the reason given, after "f.json"
};

class SettingsFileRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(SettingsFileRefused, NothingChangesAndTheReasonIsNamed) {
    SettingsFile file;
    file.band = "untouched";
    file.change.channelMhz = 1;
    std::string why;
    EXPECT_FALSE(parseSettingsFile(GetParam().text, "f.json", &file, &why));
    EXPECT_EQ(why, std::string("f.json") + GetParam().why);
    EXPECT_EQ(file.band, "untouched");
    EXPECT_EQ(file.change.channelMhz, 1u);
    EXPECT_FALSE(file.change.beaconBackoff || file.change.scanWholeBand || file.privacy);
}

constexpr const char* kNotAnObject = " is not a JSON object (write one with: coaxctl config export FILE)";

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileRefused,
    ::testing::Values(
        Refused{"Empty", "", kNotAnObject}, Refused{"Array", "[1]", kNotAnObject},
        Refused{"CutShort", "{\"band\":", kNotAnObject}, Refused{"TwoObjects", "{} {}", kNotAnObject},
        Refused{"BadUtf8", "{\"band\":\"\xff\"}", kNotAnObject},
        Refused{"UnknownKey", R"({"beacon_backoff":3,"colour":"red"})", ": unknown setting 'colour'"},
        Refused{"NegativeChannel", R"({"band":"D","channel_mhz":-1150})",
                ": 'channel_mhz' has a value of the wrong kind"},
        Refused{"FractionalChannel", R"({"channel_mhz":1150.5})", ": 'channel_mhz' has a value of the wrong kind"},
        // one past what the setting holds is not taken as 1150 less 2^32
        Refused{"ChannelPast32Bits", R"({"channel_mhz":4294968446})", ": 'channel_mhz' has a value of the wrong kind"},
        Refused{"BackoffPast32Bits", R"({"beacon_backoff":18446744073709551615})",
                ": 'beacon_backoff' has a value of the wrong kind"},
        Refused{"PrivacyAsText", R"({"privacy":"on"})", ": 'privacy' has a value of the wrong kind"},
        Refused{"BandAsNumber", R"({"band":4})", ": 'band' has a value of the wrong kind"},
        Refused{"ShortPassword", R"({"privacy":true,"privacy_password":"short"})",
                ": the privacy password must have 12 to 17 characters"},
        Refused{"PasswordWithNul", R"({"privacy":true,"privacy_password":"abcdef\u0000ghijklm"})",
                ": the privacy password contains a NUL byte"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(SettingsFile, AWholeExportIsTaken) {
    SettingsFile file;
    std::string why;
    ASSERT_TRUE(parseSettingsFile(R"({"mac":"02:5c:0a:10:00:10","band":"E","channel_mhz":4294967295,
        "beacon_backoff":0,"scan_whole_band":false,"preferred_coordinator":true,"privacy":true,
        "privacy_password":"0123456789abcdef"})",
                                  "f.json", &file, &why))
        << why;
    EXPECT_EQ(file.band, "E");
    EXPECT_EQ(file.change.channelMhz, 4294967295u);
    EXPECT_EQ(file.change.beaconBackoff, 0u);
    EXPECT_EQ(file.change.scanWholeBand, false);
    EXPECT_EQ(file.change.preferredCoordinator, true);
    ASSERT_TRUE(file.privacy);
    EXPECT_TRUE(file.privacy->on);
    EXPECT_EQ(file.privacy->password, "0123456789abcdef");
}

TEST(SettingsFile, PrivacyOffNeedsNoPasswordAndOnWithoutOneLeavesItAlone) {
    SettingsFile off, on;
    std::string why;
    ASSERT_TRUE(parseSettingsFile(R"({"privacy":false,"privacy_password":"x"})", "f", &off, &why)) << why;
    ASSERT_TRUE(off.privacy);
    EXPECT_FALSE(off.privacy->on);
    ASSERT_TRUE(parseSettingsFile(R"({"privacy":true})", "f", &on, &why)) << why;
    EXPECT_FALSE(on.privacy);
}

}  // namespace
