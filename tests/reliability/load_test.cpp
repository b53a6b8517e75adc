// 100 000 device log frames and notifications while 1 000 exchanges run:
// every exchange succeeds, the queues stay within their bounds and the
// memory of the process stays flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <chrono>
#include <thread>

#include "../devlink/sim_fixture.hpp"
#include "mdif.hpp"

namespace {

// Resident set size in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class Load : public coaxtest::AttachedAdapter {};

TEST_F(Load, DeviceFramesDoNotDisturbExchanges) {
    constexpr int kFrames = 100000;
    constexpr int kExchanges = 1000;
    devlink::mdif* link = devlink::instance();
    const auto scenario = sim->scenario();

    // Warm up, then measure from a steady state.
    for (int i = 0; i < 50; ++i) {
        get_version_info info;
        ASSERT_EQ(mdif_GetVersion(&info), 0u);
    }
    const long before = residentKiB();

    // The adapter's frames come in bursts of 100, 25 000 a second: far more
    // than an adapter sends, and still within what the receive path carries
    // in the sanitizer builds. Faster than the reader, the kernel's ring
    // overflows and drops frames, answers among them, whatever the link does.
    std::thread flood([&] {
        const std::vector<std::uint8_t> payload(532, 0x11);
        coaxsim::DevLogRecord record{9, "queue %d of %u", 6, {1, 2, 3, 4}, 100};
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            if (i % 10 == 0) sim->injectNotify(static_cast<std::uint16_t>(0x0290 + i % 16), payload);
            else sim->injectDevLog(record);
            if (i % 100 == 99) std::this_thread::sleep_until(next += std::chrono::microseconds(4000));
        }
    });
    // The exchanges are spread over the flood's 4 s.
    int failed = 0;
    for (int i = 0; i < kExchanges; ++i) {
        get_mac_ctrl mac;
        const std::uint32_t r = mdif_GetMacControl(&mac);
        if (r != 0 || mac.node_count != scenario.nodes.size()) ++failed;
        ASSERT_LE(link->logLines().size(), 256u);
        ASSERT_LE(link->notifications().size(), 16u);
        std::this_thread::sleep_for(std::chrono::microseconds(3600));
    }
    flood.join();
    ASSERT_TRUE(sim->waitForRequests(0, std::chrono::milliseconds(0)));
    // Let the last bursts drain.
    for (int i = 0; i < 200 && link->framesHandled() < static_cast<std::uint64_t>(kFrames); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long after = residentKiB();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(link->logLines().size(), 256u);
    EXPECT_EQ(link->notifications().size(), 16u);
    EXPECT_GT(link->logDropped(), 0u);
    // Bounded queues: what the flood leaves behind is the queues' worth, not
    // the flood's (100 000 frames of ~128 to ~556 bytes would be tens of MiB).
    std::printf("resident memory before %ld KiB, after %ld KiB, %llu frames handled, %llu dropped by the kernel\n",
                before, after, static_cast<unsigned long long>(link->framesHandled()),
                static_cast<unsigned long long>(link->framesDropped()));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers hold freed memory back on purpose; the figure only
    // means something in a plain build.
#else
    EXPECT_LT(after - before, 4 * 1024);
#endif
}

}  // namespace
