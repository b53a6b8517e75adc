// Link handles: several adapters on several cables, each on a link of its
// own, beside the process's default link; through the shared library's C
// interface only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "coaxsim/simulator.hpp"
#include "frame_builder.hpp"
#include "devlink/mdif.h"
#include "virtual_cable.hpp"

namespace {

using namespace std::chrono_literals;

// One simulated adapter on a cable of its own.
struct Adapter {
    std::unique_ptr<coaxtest::VirtualCable> cable;
    std::unique_ptr<coaxsim::Simulator> sim;
};

class LinkHandles : public ::testing::Test {
protected:
    void SetUp() override {
        COAXTEST_REQUIRE_CABLE(first.cable, "hx");
        COAXTEST_REQUIRE_CABLE(second.cable, "hy");
        start(first, kFirstFirmware);
        start(second, kSecondFirmware);
    }
    void TearDown() override {
        for (mdif_link* l : opened) mdif_LinkClose(l);
        for (Adapter* a : {&first, &second})
            if (a->sim) a->sim->stop();
    }
    void start(Adapter& a, std::uint32_t firmware) {
        a.sim = std::make_unique<coaxsim::Simulator>(a.cable->adapterEnd());
        a.sim->setFwVersion(firmware);
        std::string error;
        ASSERT_TRUE(a.sim->start(&error)) << error;
    }
    mdif_link* open(const Adapter& a) {
        mdif_link* l = mdif_LinkOpen(a.cable->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr);
        if (l) opened.push_back(l);
        return l;
    }
    static std::uint32_t firmwareOf(mdif_link* l) {
        get_version_info info{};
        const std::uint32_t r = mdif_LinkGetVersion(l, &info);
        return r == 0 ? info.fw_version : r;
    }

    static constexpr std::uint32_t kFirstFirmware = 0x40020003;
    static constexpr std::uint32_t kSecondFirmware = 0x40050007;
    Adapter first, second;
    std::vector<mdif_link*> opened;
};

TEST_F(LinkHandles, EachLinkReachesItsOwnAdapter) {
    mdif_link* a = open(first);
    mdif_link* b = open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mdif_LinkIsAttached(a), 1);
    EXPECT_EQ(mdif_LinkIsAttached(b), 1);
    EXPECT_EQ(firmwareOf(a), kFirstFirmware);
    EXPECT_EQ(firmwareOf(b), kSecondFirmware);
    // The requests went out on each link's own cable only.
    EXPECT_EQ(first.sim->requests().size(), 1u);
    EXPECT_EQ(second.sim->requests().size(), 1u);
}

TEST_F(LinkHandles, TwoThreadsReadTwoAdaptersAtOnceEachGettingItsOwnAnswers) {
    mdif_link* a = open(first);
    mdif_link* b = open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    constexpr int kRounds = 200;
    std::atomic<int> ready{0};
    auto reader = [&](mdif_link* l, std::uint32_t expected, std::vector<std::uint32_t>& wrong) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            const std::uint32_t got = firmwareOf(l);
            if (got != expected) wrong.push_back(got);
            get_mac_ctrl mac{};
            const std::uint32_t r = mdif_LinkGetMacControl(l, &mac);
            if (r != 0) wrong.push_back(r);
        }
    };
    std::vector<std::uint32_t> wrongA, wrongB;
    std::thread ta(reader, a, kFirstFirmware, std::ref(wrongA));
    std::thread tb(reader, b, kSecondFirmware, std::ref(wrongB));
    ta.join();
    tb.join();
    EXPECT_TRUE(wrongA.empty()) << wrongA.size() << " wrong answers on the first link, first 0x" << std::hex
                                << (wrongA.empty() ? 0 : wrongA.front());
    EXPECT_TRUE(wrongB.empty()) << wrongB.size() << " wrong answers on the second link, first 0x" << std::hex
                                << (wrongB.empty() ? 0 : wrongB.front());
    EXPECT_EQ(first.sim->requests().size(), 2u * kRounds);
    EXPECT_EQ(second.sim->requests().size(), 2u * kRounds);
}

TEST_F(LinkHandles, EachLinkHasItsOwnEnableBlock) {
    mdif_link* a = open(first);
    mdif_link* b = open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(mdif_LinkEnableInitWithEnaParamsOnFlash(a), 0u);
    ASSERT_EQ(mdif_LinkEnableInitWithEnaParamsOnFlash(b), 0u);
    mdif_LinkEnableSetBeaconBackoff(a, 9);
    mdif_LinkEnableSetBeaconBackoff(b, 4);
    ASSERT_TRUE(mdif_LinkEnableSetPassword(a, "first-secret-1"));

    enable_operation_request blockA{}, blockB{};
    const char* passwordA = nullptr;
    const char* passwordB = nullptr;
    ASSERT_TRUE(mdif_LinkEnableGetParams(a, &blockA, &passwordA));
    ASSERT_TRUE(mdif_LinkEnableGetParams(b, &blockB, &passwordB));
    EXPECT_EQ(blockA.beacon_backoff, 9);
    EXPECT_EQ(blockB.beacon_backoff, 4);
    EXPECT_STREQ(passwordA, "first-secret-1");
    EXPECT_STREQ(passwordB, "");
    // The default link's block is a third one, untouched.
    enable_operation_request defaults{};
    mdif_EnableGetParams(&defaults, nullptr);
    EXPECT_NE(defaults.beacon_backoff, 9);

    ASSERT_EQ(mdif_LinkDisable(a), 0u);
    ASSERT_EQ(mdif_LinkEnable(a), 0u);
    ASSERT_EQ(mdif_LinkDisable(b), 0u);
    ASSERT_EQ(mdif_LinkEnable(b), 0u);
    // The beacon back-off is byte 7 of the block the adapter runs with.
    EXPECT_EQ(first.sim->enableBlock()[7], 9);
    EXPECT_EQ(second.sim->enableBlock()[7], 4);
    enable_operation_request readBack{};
    ASSERT_EQ(mdif_LinkGetEnableParam(a, &readBack), 0u);
    EXPECT_EQ(readBack.beacon_backoff, 9);
    EXPECT_EQ(readBack.password_enabled, 1u);
    ASSERT_EQ(mdif_LinkGetEnableParam(b, &readBack), 0u);
    EXPECT_EQ(readBack.beacon_backoff, 4);
    EXPECT_EQ(readBack.password_enabled, 0u);
}

TEST_F(LinkHandles, DeviceMessagesAndNotificationsQueueOnTheirOwnLink) {
    mdif_link* a = open(first);
    mdif_link* b = open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(first.sim->injectDevText(1, "from the first"));
    std::vector<std::uint8_t> payload(MDIF_NOTIFY_SIZE);
    payload[0] = 0x5a;
    payload[MDIF_NOTIFY_SIZE - 1] = 0xa5;
    ASSERT_TRUE(second.sim->injectNotify(0x0290, payload));

    char line[256];
    std::uint8_t event[MDIF_NOTIFY_SIZE];
    const auto until = std::chrono::steady_clock::now() + 5s;
    bool gotLine = false, gotEvent = false;
    while ((!gotLine || !gotEvent) && std::chrono::steady_clock::now() < until) {
        if (!gotLine) gotLine = mdif_LinkReadLog(a, line, sizeof line) == 1;
        if (!gotEvent) gotEvent = mdif_LinkReadNotification(b, event) == 1;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(gotLine);
    ASSERT_TRUE(gotEvent);
    EXPECT_STREQ(line, "0x00000001: from the first");
    EXPECT_EQ(event[0], 0x5a);
    EXPECT_EQ(event[MDIF_NOTIFY_SIZE - 1], 0xa5);
    // Nothing crossed over, and each queue is now empty.
    EXPECT_EQ(mdif_LinkReadLog(b, line, sizeof line), 0);
    EXPECT_EQ(mdif_LinkReadLog(a, line, sizeof line), 0);
    EXPECT_EQ(mdif_LinkReadNotification(a, event), 0);
    EXPECT_EQ(mdif_LinkReadNotification(b, event), 0);
}

TEST_F(LinkHandles, ALongLineIsCutToTheCallersBuffer) {
    mdif_link* a = open(first);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(first.sim->injectDevText(2, "abcdefghij"));
    char line[8];
    std::memset(line, 'x', sizeof line);
    const auto until = std::chrono::steady_clock::now() + 5s;
    int got = 0;
    while (got == 0 && std::chrono::steady_clock::now() < until) {
        got = mdif_LinkReadLog(a, line, sizeof line);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(got, 1);
    EXPECT_STREQ(line, "0x00000");
}

TEST_F(LinkHandles, TheNullHandleIsTheDefaultLink) {
    ASSERT_TRUE(mdif_Init(nullptr, nullptr));
    EXPECT_EQ(mdif_LinkIsAttached(nullptr), 0);
    EXPECT_EQ(mdif_LinkGetVersion(nullptr, nullptr), MDIF_NOT_ATTACHED);
    ASSERT_TRUE(mdif_Attach(first.cable->hostEnd().c_str(), MDIF_DEVICE_NODE));
    mdif_link* b = open(second);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mdif_LinkIsAttached(nullptr), 1);
    EXPECT_EQ(firmwareOf(nullptr), kFirstFirmware);
    EXPECT_EQ(firmwareOf(b), kSecondFirmware);
    get_version_info info{};
    ASSERT_EQ(mdif_GetVersion(&info), 0u);
    EXPECT_EQ(info.fw_version, kFirstFirmware);
    // Closing a handle leaves the default link alone.
    mdif_LinkClose(b);
    opened.clear();
    EXPECT_EQ(firmwareOf(nullptr), kFirstFirmware);
    mdif_LinkClose(nullptr);
    EXPECT_EQ(mdif_IsAttached(), 1);
    mdif_Detach();
    EXPECT_EQ(mdif_LinkGetMacControl(nullptr, nullptr), MDIF_NOT_ATTACHED);
}

std::vector<std::string> gOpenErrors;
void collectOpenError(const char* text) { gOpenErrors.emplace_back(text); }

TEST_F(LinkHandles, AnInterfaceThatCannotBeOpenedGivesNoHandleAndSaysWhy) {
    gOpenErrors.clear();
    EXPECT_EQ(mdif_LinkOpen("", MDIF_DEVICE_NODE, collectOpenError), nullptr);
    EXPECT_EQ(mdif_LinkOpen(nullptr, MDIF_DEVICE_NODE, collectOpenError), nullptr);
    EXPECT_TRUE(gOpenErrors.empty());
    EXPECT_EQ(mdif_LinkOpen("no-such-if0", MDIF_DEVICE_NODE, collectOpenError), nullptr);
    ASSERT_EQ(gOpenErrors.size(), 1u);
    EXPECT_EQ(gOpenErrors[0].rfind(".\\mdif: 470: Error opening adapter: ", 0), 0u) << gOpenErrors[0];
}

TEST_F(LinkHandles, ALinkWhoseInterfaceGoesAwayAnswersNotAttached) {
    mdif_link* a = open(first);
    mdif_link* b = open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(std::system(("ip link del " + first.cable->hostEnd()).c_str()), 0);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (mdif_LinkIsAttached(a) == 1 && std::chrono::steady_clock::now() < until) {
        mdif_LinkGetVersion(a, nullptr);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(mdif_LinkIsAttached(a), 0);
    EXPECT_EQ(mdif_LinkGetVersion(a, nullptr), MDIF_NOT_ATTACHED);
    // The other link goes on.
    EXPECT_EQ(firmwareOf(b), kSecondFirmware);
}

// A sink that keeps what it is given, and on which thread.
struct SinkRecord {
    int level;
    std::string line;
    std::thread::id thread;
};
struct Sink {
    std::mutex mutex;
    std::vector<SinkRecord> lines;
    static void take(void* user, int level, const char* line) {
        auto* self = static_cast<Sink*>(user);
        std::lock_guard lock(self->mutex);
        self->lines.push_back({level, line, std::this_thread::get_id()});
    }
    std::vector<SinkRecord> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

TEST_F(LinkHandles, ALogSinkTakesTheLinksLinesAndItsConsoleLines) {
    mdif_link* a = open(first);
    mdif_link* b = open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Sink sinkA;
    mdif_LinkSetLogSink(a, Sink::take, &sinkA);
    ASSERT_TRUE(first.sim->injectDevText(1, "hi"));
    ASSERT_TRUE(second.sim->injectDevText(2, "not for the first sink"));
    ASSERT_TRUE(first.sim->injectBootReq());
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sinkA.snapshot().size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);

    // A network without link: the console line goes to the sink, not to
    // standard output.
    first.sim->setLinkUp(false);
    testing::internal::CaptureStdout();
    get_moca_phy phy{};
    EXPECT_EQ(mdif_LinkReadPHYRate(a, &phy), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const auto lines = sinkA.snapshot();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, MDIF_LOG_PLAIN);
    EXPECT_EQ(lines[0].line, "0x00000001: hi");
    EXPECT_NE(lines[0].thread, std::this_thread::get_id());  // the receive thread's line
    EXPECT_EQ(lines[1].level, MDIF_LOG_INFO);
    EXPECT_EQ(lines[1].line, "INFO: Receive boot req!");
    EXPECT_EQ(lines[2].level, MDIF_LOG_CONSOLE);
    EXPECT_EQ(lines[2].line, "Error! No Link!\n");
    EXPECT_EQ(lines[2].thread, std::this_thread::get_id());
    // The lines are queued as before too.
    char line[64];
    ASSERT_EQ(mdif_LinkReadLog(a, line, sizeof line), 1);
    EXPECT_STREQ(line, "0x00000001: hi");

    // Without a sink the console line is printed again.
    mdif_LinkSetLogSink(a, nullptr, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mdif_LinkReadPHYRate(a, &phy), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error! No Link!\n");
    EXPECT_EQ(sinkA.snapshot().size(), 3u);
}

struct FormatCase {
    const char* name;
    std::vector<std::uint8_t> frame;
    int anyDevice;
    int length;  // -1: no device message
    const char* line;
};

class FormatDeviceMessage : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatDeviceMessage, GivesTheLineALinkQueues) {
    const FormatCase& c = GetParam();
    char line[128];
    std::strcpy(line, "untouched");
    EXPECT_EQ(mdif_FormatDeviceMessage(c.frame.data(), c.frame.size(), c.anyDevice, line, sizeof line), c.length);
    EXPECT_STREQ(line, c.length < 0 ? "untouched" : c.line);
}

std::vector<std::uint8_t> frameOf(std::uint16_t ctrl, const std::vector<std::uint8_t>& payload) {
    return coaxtest::adapterFrame(ctrl, payload);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FormatDeviceMessage,
    ::testing::Values(
        FormatCase{"DevText", frameOf(coax::mgmt::DevText, coaxtest::devTextPayload(1, "hi")), 0, 14, "0x00000001: hi"},
        FormatCase{"DevTextWithSender", frameOf(coax::mgmt::DevText, coaxtest::devTextPayload(1, "hi")), 1, 33,
                   "02:00:00:0a:08:fc: 0x00000001: hi"},
        FormatCase{"DevLog", frameOf(coax::mgmt::DevLog, coaxtest::devLogPayload(7, "count %d", 8, 5, 0, 0, 0, 3725)),
                   0, 44, "01:02:05: 0x00000007: Retrans_Debug: count 5"},
        FormatCase{"Notification", frameOf(0x0290, std::vector<std::uint8_t>(532)), 0, -1, ""},
        FormatCase{"Response", frameOf(0x0284, std::vector<std::uint8_t>(64)), 0, -1, ""},
        FormatCase{"HeaderCutShort", std::vector<std::uint8_t>(10, 0xff), 0, -1, ""}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(FormatDeviceMessageLength, ALineLongerThanTheBufferIsCutAndItsLengthSaid) {
    const auto frame = frameOf(coax::mgmt::DevText, coaxtest::devTextPayload(1, "hello"));
    char line[6];
    EXPECT_EQ(mdif_FormatDeviceMessage(frame.data(), frame.size(), 0, line, sizeof line), 17);
    EXPECT_STREQ(line, "0x000");
    EXPECT_EQ(mdif_FormatDeviceMessage(frame.data(), frame.size(), 0, nullptr, 0), 17);
}

}  // namespace

namespace {

// Reads the log lines a link has queued so far.
std::vector<std::string> drainLog(mdif_link* l) {
    std::vector<std::string> lines;
    char line[256];
    while (mdif_LinkReadLog(l, line, sizeof line) == 1) lines.emplace_back(line);
    return lines;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(LinkHandles, ACancelEndsTheWaitingExchangeAndEveryLaterOneWithoutSending) {
    mdif_link* a = open(first);
    mdif_link* b = open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    first.sim->withholdAll(true);
    std::atomic<bool> waiting{false};
    std::uint32_t result = 0;
    std::thread asker([&] {
        waiting = true;
        get_version_info info{};
        result = mdif_LinkGetVersion(a, &info);
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);  // into its wait (a cancel before it ends it all the same)
    mdif_LinkCancel(a);
    asker.join();
    EXPECT_EQ(result, MDIF_TIMEOUT);
    // Ended by the cancel, not by its deadline: the link says so.
    EXPECT_TRUE(anyContains(drainLog(a), "Stopped waiting for command")) << "no cancel line";
    // A later exchange ends at once, and nothing more goes on the wire.
    first.sim->withholdAll(false);
    first.sim->clearRequests();
    get_version_info info{};
    EXPECT_EQ(mdif_LinkGetVersion(a, &info), MDIF_TIMEOUT);
    EXPECT_TRUE(first.sim->requests().empty());
    // The cancelled link still counts as attached and closes as any other;
    // the other link and the default one are untouched.
    EXPECT_EQ(mdif_LinkIsAttached(a), 1);
    EXPECT_EQ(firmwareOf(b), kSecondFirmware);
    mdif_LinkCancel(nullptr);  // the default link cannot be cancelled: nothing happens
}

TEST_F(LinkHandles, CountersTellStrayAndCutAnswersFromSilence) {
    struct Case {
        const char* name;
        std::function<void(coaxsim::Simulator&)> arrange;
        std::uint32_t result;
        bool stray, cut;
    };
    const Case cases[] = {
        {"answers", [](coaxsim::Simulator&) {}, 0, false, false},
        {"silent", [](coaxsim::Simulator& s) { s.withholdAll(true); }, MDIF_TIMEOUT, false, false},
        {"cut short", [](coaxsim::Simulator& s) { s.cutAnswersTo(32); }, MDIF_UNKNOWN, false, true},
        {"stray answers only",
         [](coaxsim::Simulator& s) {
             s.withholdAll(true);
             std::vector<std::uint8_t> payload(8 + 60, 0);
             payload[7] = 2;  // echoes op_id 2, never asked
             s.injectRaw(0x0284, payload);
             s.injectRaw(0x0284, payload);
         },
         MDIF_TIMEOUT, true, false},
    };
    for (const Case& c : cases) {
        first.sim->withholdAll(false);
        first.sim->cutAnswersTo(std::nullopt);
        mdif_link* a = mdif_LinkOpen(first.cable->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr);
        ASSERT_NE(a, nullptr) << c.name;
        std::thread arrange([&] {
            std::this_thread::sleep_for(5ms);
            c.arrange(*first.sim);
        });
        // Asked once the fault is in place; the stray answers come while it waits.
        arrange.join();
        get_version_info info{};
        EXPECT_EQ(mdif_LinkGetVersion(a, &info), c.result) << c.name;
        mdif_link_counters counters{};
        ASSERT_EQ(mdif_LinkGetCounters(a, &counters), 1);
        EXPECT_EQ(counters.unmatched_answers > 0, c.stray) << c.name << ": " << counters.unmatched_answers;
        EXPECT_EQ(counters.cut_answers > 0, c.cut) << c.name << ": " << counters.cut_answers;
        mdif_LinkClose(a);
    }
    EXPECT_EQ(mdif_LinkGetCounters(open(first), nullptr), 0);
}

TEST_F(LinkHandles, AMessageSinkGetsEachAdapterMessageWholeWithItsSender) {
    // Opened to any node: the sender is read from the bytes.
    mdif_link* a = mdif_LinkOpen(first.cable->hostEnd().c_str(), MDIF_ANY_DEVICE_NODE, nullptr);
    ASSERT_NE(a, nullptr);
    opened.push_back(a);
    struct Seen {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> frames;
        static void take(void* user, const std::uint8_t* frame, std::size_t length) {
            auto* self = static_cast<Seen*>(user);
            std::lock_guard lock(self->mutex);
            self->frames.emplace_back(frame, frame + length);
        }
        std::size_t count() {
            std::lock_guard lock(mutex);
            return frames.size();
        }
    } seen;
    mdif_LinkSetMessageSink(a, &Seen::take, &seen);
    ASSERT_TRUE(first.sim->injectDevText(7, "hello"));
    const std::uint8_t event[8] = {0, 0, 0, 1, 0, 0, 0, 2};
    ASSERT_TRUE(first.sim->injectNotify(0x0291, event));
    // An answer is no message: it goes to its exchange only (counted below).
    firmwareOf(a);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (seen.count() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    mdif_LinkSetMessageSink(a, nullptr, nullptr);
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.frames.size(), 2u);
    for (const auto& f : seen.frames) {
        ASSERT_GE(f.size(), 24u);
        EXPECT_EQ(f[11], MDIF_DEVICE_NODE);  // the sender's last address byte
    }
    EXPECT_EQ((seen.frames[0][14] << 8) | seen.frames[0][15], 0xfffd);  // DevText
    EXPECT_EQ((seen.frames[1][14] << 8) | seen.frames[1][15], 0x0291);
    EXPECT_EQ(seen.frames[1][27], 1);
    // Still queued as before.
    EXPECT_TRUE(anyContains(drainLog(a), "hello"));
}

TEST_F(LinkHandles, AHandleTakesNoFrameSentFromThisMachine) {
    // A link on the adapter's own end of the cable sees the simulator's
    // answers only as they leave: none of them answers this link.
    mdif_link* onAdapterEnd = mdif_LinkOpen(first.cable->adapterEnd().c_str(), MDIF_DEVICE_NODE, nullptr);
    ASSERT_NE(onAdapterEnd, nullptr);
    opened.push_back(onAdapterEnd);
    mdif_link* a = open(first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(firmwareOf(a), kFirstFirmware);
    mdif_link_counters counters{};
    ASSERT_EQ(mdif_LinkGetCounters(onAdapterEnd, &counters), 1);
    EXPECT_EQ(counters.unmatched_answers, 0u);
}

TEST_F(LinkHandles, OpenedWithOptionsALinkWorksAsAnyOther) {
    mdif_link_options small{};
    small.ring_bytes = 64 * 1024;
    mdif_link* a = mdif_LinkOpenWith(first.cable->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr, &small);
    ASSERT_NE(a, nullptr);
    opened.push_back(a);
    EXPECT_EQ(firmwareOf(a), kFirstFirmware);
    mdif_link* b = mdif_LinkOpenWith(second.cable->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    opened.push_back(b);
    EXPECT_EQ(firmwareOf(b), kSecondFirmware);
    // A ring the capture library cannot be asked for is refused, not cut.
    mdif_link_options huge{};
    huge.ring_bytes = 0x80000000u;
    EXPECT_EQ(mdif_LinkOpenWith(first.cable->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr, &huge), nullptr);
}
