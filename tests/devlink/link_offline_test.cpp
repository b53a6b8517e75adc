// The link without a cable: attach to capture files written here, the C
// interface's guards, and the texts that go to the caller's sink.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame_builder.hpp"
#include "mdif.hpp"

namespace {

std::vector<std::string> gPut;
void recordPut(const char* text) { gPut.emplace_back(text); }
const char* emptyGet(const char*) { return ""; }

std::string writeCapture(const std::vector<std::vector<std::uint8_t>>& frames) {
    char path[] = "/tmp/devlink-offline-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dump = pcap_dump_open(dead, path);
    for (const auto& f : frames) {
        pcap_pkthdr h{};
        h.caplen = h.len = static_cast<bpf_u_int32>(f.size());
        pcap_dump(reinterpret_cast<u_char*>(dump), &h, f.data());
    }
    pcap_dump_close(dump);
    pcap_close(dead);
    return path;
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class OfflineLink : public ::testing::Test {
protected:
    void SetUp() override {
        gPut.clear();
        ASSERT_TRUE(mdif_Init(recordPut, emptyGet));
        link = devlink::instance();
        // The queues outlive detach; tests look only at what they added.
        linesBefore = link->logLines().size();
        eventsBefore = link->notifications().size();
    }
    std::vector<std::string> newLines() {
        auto lines = link->logLines();
        return {lines.begin() + static_cast<long>(linesBefore), lines.end()};
    }
    std::vector<devlink::notify_event> newEvents() {
        auto events = link->notifications();
        return {events.begin() + static_cast<long>(eventsBefore), events.end()};
    }
    std::size_t linesBefore = 0;
    std::size_t eventsBefore = 0;
    void TearDown() override {
        mdif_Detach();
        if (!path.empty()) unlink(path.c_str());
    }
    // Attaches to a file of frames and waits until `handled` passed the filter.
    void attachTo(const std::vector<std::vector<std::uint8_t>>& frames, std::uint8_t node,
                  std::size_t handled = SIZE_MAX) {
        path = writeCapture(frames);
        ASSERT_TRUE(mdif_Attach(path.c_str(), node));
        ASSERT_TRUE(link->offline());
        const auto expected = handled == SIZE_MAX ? frames.size() : handled;
        ASSERT_TRUE(waitFor([&] { return link->framesHandled() >= expected; }));
    }
    devlink::mdif* link = nullptr;
    std::string path;
};

TEST_F(OfflineLink, ReplaysDeviceMessagesThroughTheSameDispatch) {
    using namespace coax::mgmt;
    std::vector<std::uint8_t> notify(532);
    for (std::size_t i = 0; i < notify.size(); ++i) notify[i] = static_cast<std::uint8_t>(i);
    attachTo({coaxtest::adapterFrame(DevText, coaxtest::devTextPayload(1, "up")),
              coaxtest::adapterFrame(DevLog, coaxtest::devLogPayload(7, "count %d", 8, 5, 0, 0, 0, 3725)),
              coaxtest::adapterFrame(0x0291, notify), coaxtest::adapterFrame(BootReq, {}),
              coaxtest::adapterFrame(0x0300, {1, 2}),
              // From another node: the filter keeps it out.
              coaxtest::adapterFrame(DevText, coaxtest::devTextPayload(2, "other"), 0x0a)},
             kDefaultDeviceNode, 5);
    EXPECT_EQ(newLines(), (std::vector<std::string>{"0x00000001: up", "01:02:05: 0x00000007: Retrans_Debug: count 5",
                                                    "INFO: Receive boot req!", "ERROR: unknown ctrl field 0x0300"}));
    const auto events = newEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(0, std::memcmp(events[0].bytes, notify.data(), 532));
    EXPECT_TRUE(link->bootRequested());
}

TEST_F(OfflineLink, AnyDeviceNodePrefixesTheSender) {
    using namespace coax::mgmt;
    attachTo({coaxtest::adapterFrame(DevText, coaxtest::devTextPayload(1, "hi"), 0xfc),
              coaxtest::adapterFrame(DevText, coaxtest::devTextPayload(1, "ho"), 0x0a)},
             kAnyDeviceNode);
    EXPECT_EQ(newLines(),
              (std::vector<std::string>{"02:00:00:0a:08:fc: 0x00000001: hi", "02:00:00:0a:08:0a: 0x00000001: ho"}));
    EXPECT_EQ(link->filterText(), "ether[12:2]=0x8870 and ether dst 02:00:00:0a:08:fe");
    EXPECT_EQ(link->deviceMacText(), "");
}

TEST_F(OfflineLink, ShortNotificationIsZeroFilled) {
    // One with three payload bytes, one that ends with its header.
    attachTo({coaxtest::adapterFrame(0x0290, {9, 8, 7}), coaxtest::adapterFrame(0x0291, {})},
             coax::mgmt::kDefaultDeviceNode);
    const auto events = newEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bytes[0], 9);
    EXPECT_EQ(events[0].bytes[2], 7);
    for (std::size_t i = 3; i < 532; ++i) ASSERT_EQ(events[0].bytes[i], 0) << i;
    for (std::size_t i = 0; i < 532; ++i) ASSERT_EQ(events[1].bytes[i], 0) << i;
}

TEST_F(OfflineLink, FilterAndAddressTexts) {
    struct Case {
        std::uint8_t node;
        const char* device;
        const char* filter;
    };
    for (const Case& c : {Case{0xfc, "02:00:00:0a:08:fc",
                               "ether[12:2]=0x8870 and ether src 02:00:00:0a:08:fc and ether dst 02:00:00:0a:08:fe"},
                          Case{0x0a, "02:00:00:0a:08:0a",
                               "ether[12:2]=0x8870 and ether src 02:00:00:0a:08:0a and ether dst 02:00:00:0a:08:fe"}}) {
        attachTo({}, c.node);
        EXPECT_EQ(link->deviceMacText(), c.device);
        EXPECT_EQ(link->hostMacText(), "02:00:00:0a:08:fe");
        EXPECT_EQ(link->filterText(), c.filter);
        mdif_Detach();
        unlink(path.c_str());
        path.clear();
    }
}

TEST_F(OfflineLink, CommandsOnAFileFailToSendAndStillCount) {
    attachTo({}, coax::mgmt::kDefaultDeviceNode);
    get_version_info info{};
    EXPECT_EQ(mdif_GetVersion(&info), MDIF_SEND_FAILED);
    EXPECT_EQ(link->txCount(), 1u);
}

TEST_F(OfflineLink, EmptyNameFailsWithoutAMessage) {
    EXPECT_FALSE(mdif_Attach("", 0xfc));
    EXPECT_EQ(mdif_IsAttached(), 0);
    EXPECT_TRUE(gPut.empty());
    mdif_Detach();  // detached: nothing happens
    EXPECT_EQ(mdif_IsAttached(), 0);
}

TEST_F(OfflineLink, UnopenableNameReportsThroughTheSink) {
    EXPECT_FALSE(mdif_Attach("/nonexistent/cx-no-such", 0xfc));
    EXPECT_EQ(mdif_IsAttached(), 0);
    ASSERT_EQ(gPut.size(), 1u);
    EXPECT_EQ(gPut[0].rfind(".\\mdif: 470: Error opening adapter: ", 0), 0u) << gPut[0];
    get_mac_ctrl ctrl{};
    EXPECT_EQ(mdif_GetMacControl(&ctrl), MDIF_NOT_ATTACHED);
}

TEST_F(OfflineLink, InitTwiceKeepsTheFirstCallbacks) {
    EXPECT_TRUE(mdif_Init(nullptr, nullptr));
    EXPECT_EQ(devlink::instance(), link);
    EXPECT_FALSE(mdif_Attach("/nonexistent/cx-no-such", 0xfc));
    EXPECT_EQ(gPut.size(), 1u);  // still the first sink
}

TEST(LinkConstants, VersionAndByteOrder) {
    EXPECT_EQ(mdif_GetMdifLibVersion(), 3);
    const std::uint8_t wire[4] = {0x12, 0x34, 0x56, 0x78};
    std::uint32_t value;
    std::memcpy(&value, wire, 4);
    EXPECT_EQ(mdif_ntohl(value), 0x12345678u);
}

}  // namespace
