// Unsolicited frames, at the offsets the host reads them.
#include <gtest/gtest.h>

#include <string>

#include "coax/mgmt_frame.hpp"
#include "coaxsim/device_messages.hpp"
#include "frames.hpp"

namespace {

using coaxsim::Frame;

using simtest::be16;
using simtest::be32;

// Checks the 24-byte header of a device frame: a fixed 12-byte address pair whose last byte is the
// source node, ethertype 0x8870 at 12, control word at 14, sequence at 16, the value 2 at 20, and
// at 22 a payload length that must equal every byte after the header.
void expectHeader(const Frame& f, std::uint8_t src, std::uint16_t ctrl, std::uint32_t seq) {
    ASSERT_GE(f.size(), 24u);
    EXPECT_EQ(Frame(f.begin(), f.begin() + 12), (Frame{0x02, 0, 0, 0x0a, 0x08, 0xfe, 0x02, 0, 0, 0x0a, 0x08, src}));
    EXPECT_EQ(be16(f, 12), 0x8870);
    EXPECT_EQ(be16(f, 14), ctrl);
    EXPECT_EQ(be32(f, 16), seq);
    EXPECT_EQ(be16(f, 20), 2);
    EXPECT_EQ(be16(f, 22), f.size() - 24);
}

TEST(SimDeviceMessages, DevText) {
    // The payload is the 32-bit code big-endian, then the text with its terminating zero, so "ok"
    // gives 4 + 3 = 7 bytes.
    Frame f = coaxsim::buildDevText(0xfc, 5, 0x01020304, "ok");
    expectHeader(f, 0xfc, 0xfffd, 5);
    EXPECT_EQ(Frame(f.begin() + 24, f.end()), (Frame{0x01, 0x02, 0x03, 0x04, 'o', 'k', 0}));
}

TEST(SimDeviceMessages, DevLogLayout) {
    coaxsim::DevLogRecord rec;
    rec.code = 7;
    rec.format = "rate %d";
    rec.category = 8;
    rec.args = {5, 0x11223344, 0, 0xffffffff};
    rec.uptimeSeconds = 3725;
    Frame f = coaxsim::buildDevLog(0x0a, 9, rec);
    // The layout is 24 header bytes plus 104 payload bytes: code at 24, format field 28..106,
    // category byte at 107, four argument words at 108..123, uptime at 124.
    ASSERT_EQ(f.size(), 128u);
    expectHeader(f, 0x0a, 0xfffc, 9);
    EXPECT_EQ(be32(f, 24), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[28])), "rate %d");
    // The format field is zero-filled from the end of the text up to the category byte.
    for (std::size_t i = 28 + 7; i < 107; ++i) EXPECT_EQ(f[i], 0) << i;
    EXPECT_EQ(f[107], 8);
    // Argument words least significant byte first.
    EXPECT_EQ(Frame(f.begin() + 108, f.begin() + 124),
              (Frame{5, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
    // Uptime 3725 seconds is 0x0e8d, stored most significant byte first, unlike the argument
    // words.
    EXPECT_EQ(Frame(f.begin() + 124, f.end()), (Frame{0x00, 0x00, 0x0e, 0x8d}));
}

TEST(SimDeviceMessages, DevLogFormatCutBeforeCategory) {
    coaxsim::DevLogRecord rec;
    // 200 characters overflow the field at 28..106, so the text is cut at 105 and byte 106 holds
    // the zero.
    rec.format = std::string(200, 'x');
    rec.category = 40;
    Frame f = coaxsim::buildDevLog(0xfc, 0, rec);
    ASSERT_EQ(f.size(), 128u);
    EXPECT_EQ(f[105], 'x');
    EXPECT_EQ(f[106], 0);  // always terminated inside its field
    EXPECT_EQ(f[107], 40);
}

TEST(SimDeviceMessages, NotifyPayloadIs532Bytes) {
    // Shorter payloads are zero-padded to 532 bytes and longer ones are cut to 532; the empty
    // payload gives all zeros.
    for (std::size_t given : {0u, 10u, 532u, 600u}) {
        Frame payload(given);
        for (std::size_t i = 0; i < given; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        Frame f = coaxsim::buildNotify(0xfc, 3, 0x0291, payload);
        ASSERT_EQ(f.size(), 24u + 532u) << given;
        expectHeader(f, 0xfc, 0x0291, 3);
        for (std::size_t i = 0; i < 532; ++i)
            ASSERT_EQ(f[24 + i], i < given ? payload[i] : 0) << "given " << given << " byte " << i;
    }
}

TEST(SimDeviceMessages, BootReqIsHeaderOnly) {
    Frame f = coaxsim::buildBootReq(0xfc, 1);
    ASSERT_EQ(f.size(), 24u);
    expectHeader(f, 0xfc, 0x0001, 1);
}

TEST(SimDeviceMessages, AnyFrame) {
    const Frame payload{0xde, 0xad};
    // A sequence of 0xffffffff checks that the full 32-bit range reaches the header.
    Frame f = coaxsim::buildDeviceFrame(0x33, 0x0300, 0xffffffff, payload);
    expectHeader(f, 0x33, 0x0300, 0xffffffff);
    EXPECT_EQ(Frame(f.begin() + 24, f.end()), payload);
}

}  // namespace
