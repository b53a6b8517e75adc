#include "device_messages.hpp"

#include <gtest/gtest.h>

#include "frame_builder.hpp"

using devlink::expandDeviceFormat;
using devlink::formatDevLog;
using devlink::formatDevText;

namespace {

struct FormatCase {
    const char* format;
    std::array<std::uint32_t, 4> args;
    const char* expected;
};

class ExpandFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ExpandFormat, HonoursOnlyIntegerConversions) {
    const auto& c = GetParam();
    EXPECT_EQ(expandDeviceFormat(c.format, c.args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandFormat,
    ::testing::Values(FormatCase{"plain text", {}, "plain text"}, FormatCase{"rx %d tx %u", {5, 7}, "rx 5 tx 7"},
                      FormatCase{"%d", {0xffffffffu}, "-1"}, FormatCase{"%u", {0xffffffffu}, "4294967295"},
                      FormatCase{"%08x|%X|%o|%#x", {0xbeef, 0xab, 8, 255}, "0000beef|AB|10|0xff"},
                      FormatCase{"%-4d|%+d|% d|%5.3d", {7, 7, 7, 7}, "7   |+7| 7|  007"},
                      FormatCase{"%hd %hhu %ld %i", {0x1ffff, 0x1ff, 3, 4}, "-1 255 3 4"},
                      FormatCase{"100%%", {}, "100%"},
                      // Conversions that would read anything but the four words stay text.
                      FormatCase{"name %s", {1}, "name %s"}, FormatCase{"at %p", {1}, "at %p"},
                      FormatCase{"n%n", {1}, "n%n"}, FormatCase{"w%*d", {3, 4}, "w%*d"},
                      FormatCase{"p%1$d", {3}, "p%1$d"}, FormatCase{"f%f c%c", {1, 2}, "f%f c%c"},
                      FormatCase{"ll%lld", {1}, "ll%lld"}, FormatCase{"%d %d %d %d %d", {1, 2, 3, 4}, "1 2 3 4 %d"},
                      FormatCase{"wide %99999d", {1}, "wide %99999d"}, FormatCase{"tail %", {}, "tail %"},
                      FormatCase{"tail %-0", {}, "tail %-0"}));

TEST(ExpandFormat, OutputIsCutToTheLineBuffer) {
    EXPECT_EQ(expandDeviceFormat("%1000d%1000d", {1, 2}).size(), devlink::kMaxLineLength);
}

TEST(DevText, LineWithAndWithoutSender) {
    const auto frame = coaxtest::adapterFrame(coax::mgmt::DevText, coaxtest::devTextPayload(1, "hi"));
    EXPECT_EQ(formatDevText(frame, false), "0x00000001: hi");
    EXPECT_EQ(formatDevText(frame, true), "02:00:00:0a:08:fc: 0x00000001: hi");
}

TEST(DevText, TextIsNeverExpanded) {
    const auto frame = coaxtest::adapterFrame(coax::mgmt::DevText, coaxtest::devTextPayload(2, "%s%n%d"));
    EXPECT_EQ(formatDevText(frame, false), "0x00000002: %s%n%d");
}

TEST(DevText, TextWithoutTerminatorEndsWithTheFrame) {
    auto frame = coaxtest::adapterFrame(coax::mgmt::DevText, coaxtest::devTextPayload(3, "abc"));
    frame.pop_back();  // drop the NUL
    EXPECT_EQ(formatDevText(frame, false), "0x00000003: abc");
}

TEST(DevLog, WorkedRecord) {
    const auto frame =
        coaxtest::adapterFrame(coax::mgmt::DevLog, coaxtest::devLogPayload(7, "count %d", 8, 5, 0, 0, 0, 3725));
    EXPECT_EQ(formatDevLog(frame, false), "01:02:05: 0x00000007: Retrans_Debug: count 5");
    EXPECT_EQ(formatDevLog(frame, true), "02:00:00:0a:08:fc: 01:02:05: 0x00000007: Retrans_Debug: count 5");
}

TEST(DevLog, CategoriesAndUptime) {
    struct Case {
        std::uint8_t category;
        std::uint32_t uptime;
        const char* expected;
    };
    for (const Case& c :
         {Case{0, 0, "00:00:00: 0x00000001: Off: x"}, Case{31, 59, "00:00:59: 0x00000001: T3Probe_Debug: x"},
          Case{32, 60, "00:01:00: 0x00000001: Unknown_Debug: x"},
          Case{40, 360000, "100:00:00: 0x00000001: Unknown_Debug: x"},
          Case{255, 3599, "00:59:59: 0x00000001: Unknown_Debug: x"}}) {
        const auto frame = coaxtest::adapterFrame(coax::mgmt::DevLog,
                                                  coaxtest::devLogPayload(1, "x", c.category, 0, 0, 0, 0, c.uptime));
        EXPECT_EQ(formatDevLog(frame, false), c.expected) << int(c.category);
    }
}

TEST(DevLog, FormatTextStopsAtItsField) {
    // 79 bytes of text with no NUL: the category byte that follows is not text.
    auto payload = coaxtest::devLogPayload(1, "", 6, 0, 0, 0, 0, 0);
    for (std::size_t i = 4; i < 83; ++i) payload[i] = 'a';
    const auto frame = coaxtest::adapterFrame(coax::mgmt::DevLog, payload);
    EXPECT_EQ(formatDevLog(frame, false), "00:00:00: 0x00000001: Info: " + std::string(79, 'a'));
}

TEST(DevLog, ShortFrameReadsOnlyWhatWasCaptured) {
    // Cut inside the argument words: the missing words and uptime read as 0.
    auto frame =
        coaxtest::adapterFrame(coax::mgmt::DevLog, coaxtest::devLogPayload(9, "%d %d", 3, 0x11, 0x22, 0, 0, 99));
    frame.resize(24 + 84 + 4 + 2);  // first argument whole, second cut
    const std::vector<std::uint8_t> exact(frame.begin(), frame.end());
    EXPECT_EQ(formatDevLog(exact, false), "00:00:00: 0x00000009: Error: 17 0");
    const std::vector<std::uint8_t> headerOnly(frame.begin(), frame.begin() + 24);
    EXPECT_EQ(formatDevLog(headerOnly, false), "00:00:00: 0x00000000: Off: ");
}

TEST(ClassifyCtrl, KindsByRange) {
    using devlink::FrameKind;
    struct Case {
        std::uint16_t ctrl;
        FrameKind kind;
    };
    for (const Case& c :
         {Case{0x0280, FrameKind::Response}, Case{0x028f, FrameKind::Response}, Case{0x0290, FrameKind::Notify},
          Case{0x029f, FrameKind::Notify}, Case{0xfffd, FrameKind::DevText}, Case{0xfffc, FrameKind::DevLog},
          Case{0x0001, FrameKind::BootReq}, Case{0x0300, FrameKind::Unknown}, Case{0x02a0, FrameKind::Unknown},
          Case{0x027f, FrameKind::Unknown}})
        EXPECT_EQ(devlink::classifyCtrl(c.ctrl), c.kind) << std::hex << c.ctrl;
}

}  // namespace
