#include <gtest/gtest.h>

#include "frames.hpp"
#include "helpers.hpp"
#include "proto.hpp"
#include "romloader/mm.h"

using namespace romloader::proto;
using romtest::LogCapture;

namespace {

class ProtoTest : public ::testing::Test {
protected:
    void SetUp() override {
        mm_log_Init(5, 0);
        ImageInfo info;
        info.frameCount = 90;
        info.main = 0x5FF00640;
        info.iL = 2048;
        info.dL = 0xC000;
        info.csRF = 0x1111;
        info.csFW = 0x2222;
        beginRun(info, 252, false, nullptr);
    }
    void TearDown() override { mm_log_Init(3, 0); }
};

TEST(Checksum, EndAroundCarrySum) {
    struct Case {
        std::uint32_t prev;
        std::vector<std::uint8_t> lead;
        std::uint8_t fill;
        std::uint32_t want;
    };
    const Case cases[] = {
        {0, {}, 0xFF, 0xFFFF}, {0, {0x34, 0x12}, 0x00, 0x1234},      {0xFFFF, {0x01, 0x00}, 0x00, 0x0001},
        {0, {}, 0x00, 0x0000}, {0x8000, {0x00, 0x80}, 0x00, 0x0001},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> payload(1024, c.fill);
        std::copy(c.lead.begin(), c.lead.end(), payload.begin());
        EXPECT_EQ(endAroundCarrySum(c.prev, payload), c.want) << std::hex << c.prev;
    }
}

TEST_F(ProtoTest, AckEventsAndSendNext) {
    struct Case {
        std::uint16_t req;
        std::uint32_t status;
        int event;
        std::int16_t send;
        std::int16_t next;
    };
    const Case cases[] = {
        {0, 0, EvAck, 0, 1},
        {88, 0, EvAck, 88, 89},
        {89, 0, EvAck, 89, -1},
        {0xFFFF, 1, EvStopAck, -1, -1},
        {0xFFFF, 2, EvLastAck, -1, -1},
        {0xFFFF, 3, EvChecksumFailed, -1, -1},
        {0xFFFF, 4, EvNone, -1, -1},
    };
    for (const Case& c : cases) {
        int event = 99;
        auto f = romtest::ack(c.req, c.req, c.status);
        EXPECT_EQ(checkAck(f, &event), 0);
        EXPECT_EQ(event, c.event) << c.req << "/" << c.status;
        EXPECT_EQ(download().send, c.send);
        EXPECT_EQ(download().next, c.next);
    }
}

TEST_F(ProtoTest, OneFrameImageHasNoNext) {
    ImageInfo info;
    info.frameCount = 1;
    beginRun(info, 252, false, nullptr);
    EXPECT_EQ(download().next, -1);
    int event = 0;
    auto f = romtest::ack(0, 0);
    checkAck(f, &event);
    EXPECT_EQ(download().next, -1);
}

TEST_F(ProtoTest, RefusedFrames) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> frame;
        const char* message;
    };
    auto badDst = romtest::ack(0, 0);
    badDst[5] = 0xfd;
    auto badLen = romtest::ack(0, 0);
    badLen[13] = 23;
    const auto good = romtest::ack(0, 0);
    const Case cases[] = {
        {"another target", romtest::ack(0, 0, 0, 0xfd), "mld_proto_ChkAck: bad source address 02:00:00:0a:08:fd\n"},
        {"not for us", badDst, "mld_proto_ChkAck: bad destination address 02:00:00:0a:08:fd\n"},
        {"length", badLen, "mld_proto_ChkAck: bad type/len 23 (0x0017)\n"},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
         "mld_proto_ChkAck: short frame of 30 bytes, 36 expected\n"},
    };
    for (const Case& c : cases) {
        mm_log_Init(5, 0);
        LogCapture cap;
        int event = 99;
        download().send = 5;
        EXPECT_EQ(checkAck(c.frame, &event), -1) << c.what;
        EXPECT_EQ(event, EvNone) << c.what;
        EXPECT_EQ(download().send, 5) << c.what;
        EXPECT_EQ(cap.count(c.message), 1) << c.what << "\n" << cap.text();
    }
}

// A boot ROM at another target ID sends a Request every period: each such
// address is named once, with the option that reaches it. A source outside
// the boot ROM addresses gets no such hint.
TEST_F(ProtoTest, AnotherTargetIsNamedOnce) {
    LogCapture cap;
    auto foreign = romtest::request(1, 0x01);
    foreign[7] = 0x11;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(checkRequest(romtest::request()), 0);  // the target itself passes
        EXPECT_EQ(checkRequest(romtest::request(1, 0x01)), -1);
        EXPECT_EQ(checkAck(romtest::ack(0, 0, 0, 0x01), nullptr), -1);
        EXPECT_EQ(checkRequest(romtest::request(1, 0x00)), -1);
        EXPECT_EQ(checkRequest(foreign), -1);
    }
    EXPECT_EQ(cap.count("err mld_proto_ChkReq: bad source address 02:00:00:0a:08:01\n"), 1) << cap.text();
    EXPECT_EQ(
        cap.count("err mld_proto_ChkReq: a boot ROM answers from 02:00:00:0a:08:01; to load it, give --target 1\n"), 1);
    EXPECT_EQ(cap.count("err mld_proto_ChkReq: bad source address 02:00:00:0a:08:00\n"), 1);
    EXPECT_EQ(cap.count("a boot ROM answers from 02:00:00:0a:08:00; to load it, give --target 0\n"), 1);
    EXPECT_GE(cap.count("bad source address 02:11:00:0a:08:01\n"), 1);
    EXPECT_EQ(cap.count("answers from"), 2);
}

TEST_F(ProtoTest, RequestStoresVersionsAndIgnoresLateTransactions) {
    LogCapture cap;
    auto f = romtest::request(32);
    EXPECT_EQ(checkRequest(f), 0);
    EXPECT_EQ(download().hardware, 0x00020005u);
    EXPECT_EQ(cap.count("mld_proto_ChkReq: xact 0x00000020, hardware 2.5, software 1.2.3.-4\n"), 1);
    auto late = romtest::request(33);
    late[24] = 9;
    EXPECT_EQ(checkRequest(late), -1);
    EXPECT_EQ(download().hardware, 0x00020009u);  // stored before the transaction test
    EXPECT_EQ(checkRequest(romtest::request(1, 0xfd)), -1);
}

TEST_F(ProtoTest, StatsEventsAndPrinting) {
    struct Case {
        std::uint32_t type;
        std::uint16_t next;
        std::uint16_t len;
        int rc;
        int event;
        const char* printed;
    };
    const Case cases[] = {
        {2, 0xFFFF, 186, 0, EvLastStats, "Received GMAC Trasmit Statistics\n"},
        {1, 0, 202, 0, EvStats, "Received GMAC Receive Statistics\n"},
        {1, 0, 186, -1, EvNone, "mld_proto_ChkStats: bad type/len 186 (0x00ba)\n"},
        {7, 0, 186, -1, EvNone, "mld_proto_ChkStats: do not support type 7\n"},
    };
    for (const Case& c : cases) {
        mm_log_Init(5, 0);
        LogCapture cap;
        int event = 99;
        auto f = romtest::stats(c.type, c.next, c.len);
        EXPECT_EQ(checkStats(&event, f), c.rc) << c.type << "/" << c.len;
        EXPECT_EQ(event, c.event);
        EXPECT_EQ(cap.count(c.printed), 1) << cap.text();
    }
    // Counter values: high word first, each word little-endian.
    mm_log_Init(5, 0);
    LogCapture cap;
    auto f = romtest::stats(2, 0xFFFF, 186);
    const std::uint8_t five[8] = {0, 0, 0, 0, 5, 0, 0, 0};
    const std::uint8_t big[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    std::copy(five, five + 8, f.begin() + 32);
    std::copy(big, big + 8, f.begin() + 40);
    int event = 0;
    EXPECT_EQ(checkStats(&event, f), 0);
    EXPECT_EQ(cap.count("  Bytes                     5\n"), 1);
    EXPECT_EQ(cap.count("  Frames                    4294967296\n"), 1);
    EXPECT_EQ(cap.count("  Carrier Sense             0\n"), 1);
    EXPECT_EQ(cap.count("do not support"), 0);
}

TEST_F(ProtoTest, InitFrameFields) {
    std::vector<std::uint8_t> buf(1060, 0);
    download().update = kUpdateWord;
    EXPECT_EQ(setInit(buf), 0);
    coax::Reader r(buf);
    const std::uint8_t want[12] = {0x02, 0, 0, 0x0a, 0x08, 0xfc, 0x02, 0, 0, 0x0a, 0x08, 0xfe};
    EXPECT_TRUE(std::equal(want, want + 12, buf.begin()));
    EXPECT_EQ(r.be16(12), 42);
    EXPECT_EQ(r.be16(14), 2);
    EXPECT_EQ(r.be32(16), 0u);
    EXPECT_EQ(r.be16(20), 3);
    EXPECT_EQ(r.be16(22), 16);
    EXPECT_EQ(r.le32(28), 0x5FF00640u);
    EXPECT_EQ(r.le32(32), 90u);
    EXPECT_EQ(r.le32(36), 0x03500000u);
    EXPECT_EQ(r.le32(40), 2048u);
    EXPECT_EQ(r.le32(44), 0xC000u);
    EXPECT_EQ(r.le32(48), 0x1111u);
    EXPECT_EQ(r.le32(52), 0x2222u);
    EXPECT_EQ(download().send, -1);
    EXPECT_EQ(setInit(buf), 0);
    EXPECT_EQ(r.be32(16), 0x80000001u);
    EXPECT_EQ(setInit(std::span<std::uint8_t>{}), -1);
}

std::vector<int> g_progress;
void onProgress(std::int32_t p) { g_progress.push_back(p); }

TEST_F(ProtoTest, ProgramFramesCarryRunningChecksumOnlyInTheLast) {
    ImageInfo info;
    info.frameCount = 3;
    beginRun(info, 252, false, onProgress);
    g_progress.clear();
    std::vector<std::uint8_t> buf(1060, 0);
    coax::Reader r(buf);
    std::uint32_t before = payloadCounter();
    for (std::int16_t k = 0; k < 3; ++k) {
        download().send = k;
        download().next = k < 2 ? static_cast<std::int16_t>(k + 1) : -1;
        std::fill(buf.begin() + 32, buf.begin() + 1056, static_cast<std::uint8_t>(0));
        buf[32] = 0x00;
        buf[33] = 0x10;  // word 0x1000 per frame
        coax::storeLe32(buf.data() + 28, 0x5FE00000u + 1024u * static_cast<std::uint32_t>(k));
        EXPECT_EQ(setProg(buf), 0);
        EXPECT_EQ(r.be16(12), 1046);
        EXPECT_EQ(r.be16(14), 3);
        EXPECT_EQ(r.be16(22), 1032);
        EXPECT_EQ(r.le16(24), static_cast<std::uint16_t>(k));
        EXPECT_EQ(r.le32(28), 0x5FE00000u + 1024u * static_cast<std::uint32_t>(k));
        EXPECT_EQ(r.be32(1056), k < 2 ? 0u : 0x3000u) << k;
    }
    EXPECT_EQ(r.le16(26), 0xFFFF);
    EXPECT_EQ(payloadCounter() - before, 3u * 1032u);
    EXPECT_EQ(g_progress, (std::vector<int>{20, 43, 66}));
    // Sending the last frame again counts its payload again.
    EXPECT_EQ(setProg(buf), 0);
    EXPECT_EQ(r.be32(1056), 0x4000u);
    EXPECT_EQ(r.be32(16), 0x80000003u);
}

}  // namespace
