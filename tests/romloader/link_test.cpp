#include <gtest/gtest.h>

#include "helpers.hpp"
#include "link.hpp"
#include "romloader/mm.h"

using namespace romloader::link;
using romtest::Bytes;
using romtest::frameTo;
using romtest::LogCapture;
using romtest::ScriptedLink;

namespace {

std::vector<Bytes> g_delivered;
int g_reply = 0;
int collect(int size, const unsigned char* frame) {
    g_delivered.emplace_back(frame, frame + size);
    return g_reply;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        mm_log_Init(6, 0);
        g_delivered.clear();
        g_reply = 0;
        ASSERT_EQ(mm_pcap_Init("cable0", 0xFE, collect), 0);
    }
    void TearDown() override {
        mm_log_Init(3, 0);
        mm_pcap_Fini();
    }
    ScriptedLink link;
};

TEST_F(LinkTest, DropRulesAndCounters) {
    struct Case {
        const char* what;
        Bytes frame;
        bool delivered;
        Counter counter;
        const char* message;
    };
    Bytes broadcast = frameTo(0xfe, 46);
    std::fill(broadcast.begin(), broadcast.begin() + 6, 0xff);
    Bytes multicast = frameTo(0xfe, 46);
    multicast[0] = 0x03;
    const Case cases[] = {
        {"802.3 length 1046", frameTo(0xfe, 1046, 1060), true, RxStandard, "mm_pcap_Recv: received 1060 bytes\n"},
        {"length 1500", frameTo(0xfe, 1500), true, RxStandard, "received 60 bytes"},
        {"EtherType 0x8870", frameTo(0xfe, 0x8870), true, RxJumbo, "received 60 bytes"},
        {"EtherType 0x0800", frameTo(0xfe, 0x0800), false, RxOther,
         "mm_pcap_Recv: dropped packet 02:00:00:0a:08:fe, len=2048"},
        {"broadcast", broadcast, false, RxBroadcast, "dropped broadcast packet ff:ff:ff:ff:ff:ff\n"},
        {"multicast", multicast, false, RxMulticast, "dropped multicast packet 03:00:00:0a:08:fe\n"},
        {"other unicast", frameTo(0xfd, 18), false, RxOtherMac,
         "dropped packet 02:00:00:0a:08:fd, looking for 02:00:00:0a:08:fe\n"},
        {"runt", Bytes{0x02, 0x00, 0x00}, false, RxBadLenType, "dropped runt frame of 3 bytes\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(mm_pcap_Init("cable0", 0xFE, collect), 0);
        g_delivered.clear();
        LogCapture cap;
        link.script.rx.push_back(c.frame);
        EXPECT_EQ(mm_pcap_CheckRecv(), 0);
        EXPECT_EQ(g_delivered.size(), c.delivered ? 1u : 0u) << c.what;
        if (c.delivered) {
            EXPECT_EQ(g_delivered[0], c.frame) << c.what;
        }
        const Counters& n = counters();
        EXPECT_EQ(n[TotalRx], 1u) << c.what;
        for (int i = RxStandard; i <= RxBadLenType; ++i)
            EXPECT_EQ(n[static_cast<std::size_t>(i)], i == c.counter ? 1u : 0u) << c.what << " counter " << i;
        EXPECT_EQ(cap.count(c.message), 1) << c.what << "\n" << cap.text();
    }
}

TEST_F(LinkTest, TwoQueuedFramesReachTheCallbackInOneTurn) {
    LogCapture cap;
    link.script.rx.push_back(frameTo(0xfe, 22));
    link.script.rx.push_back(frameTo(0xfe, 22));
    mm_pcap_CheckRecv();
    EXPECT_EQ(g_delivered.size(), 2u);
    EXPECT_EQ(cap.count("mm_pcap_CheckRecv: 2 frames concatenated\n"), 1);
    EXPECT_EQ(cap.count("Receive Failed (-1)"), 1);  // the turn ended at the read time-out
}

TEST_F(LinkTest, RefusedFrameEndsTheTurnQuietly) {
    LogCapture cap;
    g_reply = -1;
    link.script.rx.push_back(frameTo(0xfe, 22));
    link.script.rx.push_back(frameTo(0xfe, 22));
    mm_pcap_CheckRecv();
    EXPECT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(link.script.rx.size(), 1u);
    EXPECT_EQ(cap.count("Receive Failed"), 0);
    EXPECT_EQ(cap.count("concatenated"), 0);
}

TEST_F(LinkTest, CallbackSeesOnlyCapturedBytes) {
    link.script.rx.push_back(frameTo(0xfe, 1046, 1060));
    mm_pcap_CheckRecv();
    link.script.rx.push_back(frameTo(0xfe, 22, 20));
    mm_pcap_CheckRecv();
    ASSERT_EQ(g_delivered.size(), 2u);
    EXPECT_EQ(g_delivered[1].size(), 20u);
}

TEST_F(LinkTest, SendCounters) {
    LogCapture cap;
    Bytes std8023 = frameTo(0xfc, 42, 56);
    Bytes mgmt = frameTo(0xfc, 0x8870, 60);
    EXPECT_EQ(mm_pcap_Send(252, 56, std8023.data()), 0);
    EXPECT_EQ(mm_pcap_Send(252, 60, mgmt.data()), 0);
    EXPECT_EQ(mm_pcap_Send(252, 60, nullptr), -1);
    EXPECT_EQ(cap.count("mm_pcap_Send: null frame\n"), 1);
    link.script.failSend = true;
    EXPECT_EQ(mm_pcap_Send(252, 56, std8023.data()), -1);
    EXPECT_EQ(cap.count("mm_pcap_Send: failed sendto(), scripted failure\n"), 1);
    const Counters& n = counters();
    EXPECT_EQ(n[TotalTx], 3u);
    EXPECT_EQ(n[TxStandard], 1u);
    EXPECT_EQ(n[TxJumbo], 1u);
    EXPECT_EQ(n[TxFailure], 1u);
    ASSERT_EQ(link.script.tx.size(), 2u);
    EXPECT_EQ(link.script.tx[0], std8023);
}

TEST_F(LinkTest, StatisticsPrintedFromWarnThreshold) {
    link.script.rx.push_back(frameTo(0xfe, 22));
    mm_pcap_CheckRecv();
    {
        mm_log_SetPrior(3);
        LogCapture cap;
        EXPECT_EQ(mm_eth_ShowStats(), 3);
        EXPECT_EQ(cap.text(), "");
    }
    mm_log_SetPrior(4);
    LogCapture cap;
    EXPECT_EQ(mm_eth_ShowStats(), 0);
    std::string t = cap.text();
    EXPECT_EQ(t.rfind("Statistics for cable0\n-------------------\nTotal Received Frames           1\n"
                      "  Standard Size Frames          1\n",
                      0),
              0u)
        << t;
    EXPECT_EQ(cap.count("\n"), 17);
}

TEST(LinkNames, InterfaceNameThatDoesNotFitIsRefused) {
    ScriptedLink link;
    LogCapture cap;
    std::string fits(127, 'e');
    std::string tooLong(128, 'e');
    EXPECT_EQ(mm_pcap_Init(fits.c_str(), 0xFE, collect), 0);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(mm_pcap_Init(tooLong.c_str(), 0xFE, collect), -1);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(cap.count("mm_pcap_Init: interface name of 128 characters, at most 127 fit\n"), 1);
}

TEST(LinkNames, AddrToStr) {
    const unsigned char mac[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, 0xfc};
    char text[18];
    EXPECT_EQ(mm_eth_AddrToStr(mac, text), 17);
    EXPECT_STREQ(text, "02:00:00:0a:08:fc");
}

}  // namespace
