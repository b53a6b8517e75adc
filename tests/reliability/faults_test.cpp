// The device link under an unreliable adapter and cable: every exchange
// ends, in the right answer or in a library status, never in wrong data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "../devlink/sim_fixture.hpp"
#include "mdif.hpp"

namespace {

using namespace std::chrono_literals;

// Frames keep arriving on a new link (the count of frames handled starts
// again at attach).
bool eventuallyHandles(devlink::mdif* link, std::uint64_t) {
    for (int i = 0; i < 500; ++i) {
        if (link->framesHandled() > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class Faults : public coaxtest::AttachedAdapter {
protected:
    // Alternates the two queries and checks each answer that arrives.
    void exchange(int rounds, int* timeouts) {
        const auto scenario = sim->scenario();
        for (int i = 0; i < rounds; ++i) {
            if (i % 2 == 0) {
                get_version_info info{};
                const std::uint32_t r = mdif_GetVersion(&info);
                if (r == MDIF_TIMEOUT) {
                    ++*timeouts;
                    continue;
                }
                ASSERT_EQ(r, 0u) << i;
                ASSERT_EQ(info.fw_version, scenario.fwVersion) << i;
            } else {
                get_mac_ctrl mac{};
                const std::uint32_t r = mdif_GetMacControl(&mac);
                if (r == MDIF_TIMEOUT) {
                    ++*timeouts;
                    continue;
                }
                ASSERT_EQ(r, 0u) << i;
                ASSERT_EQ(mac.node_count, scenario.nodes.size()) << i;
                ASSERT_EQ(mac.nodes[1].phy_rate, scenario.nodes[1].phyRateBps) << i;
            }
        }
    }
};

TEST_F(Faults, TenPercentLoss) {
    sim->setAnswerLoss(10, 7);
    int timeouts = 0;
    exchange(60, &timeouts);
    // The seeded generator loses some answers; every other exchange is right.
    EXPECT_GT(timeouts, 0);
    EXPECT_LT(timeouts, 30);
}

TEST_F(Faults, DuplicatedAnswers) {
    sim->duplicateAnswers(true);
    int timeouts = 0;
    exchange(100, &timeouts);
    EXPECT_EQ(timeouts, 0);
}

TEST_F(Faults, ReorderedAnswers) {
    sim->reorderAnswers(true);
    int timeouts = 0;
    exchange(12, &timeouts);
    // Every other answer is held back past its wait. A late answer to the
    // same query may still be taken by a later wait (the op_id cannot tell
    // them apart, and the data is the same); none is taken for another
    // query's, which exchange() checks.
    EXPECT_GT(timeouts, 0);
    EXPECT_LT(timeouts, 12);
}

TEST_F(Faults, StreamOfStaleAnswers) {
    // Each real answer comes 20 ms after a stale one: the wait stays armed
    // after taking the stale answer, so the real one is not discarded.
    sim->setDecoyGap(20ms);
    sim->staleOpIdFirst(40);
    int timeouts = 0;
    exchange(40, &timeouts);
    EXPECT_EQ(timeouts, 0);
}

TEST_F(Faults, CablePulledDuringAnExchange) {
    sim->setResponseDelay(300ms);
    std::thread pull([&] {
        std::this_thread::sleep_for(100ms);
        cable_->setUp(cable_->hostEnd(), false);
    });
    get_version_info info{};
    EXPECT_EQ(mdif_GetVersion(&info), MDIF_TIMEOUT);
    pull.join();
    // Still attached; with the cable down nothing gets through.
    EXPECT_EQ(mdif_IsAttached(), 1);
    EXPECT_NE(mdif_GetVersion(&info), 0u);
    // Plugged back: the next attach works.
    ASSERT_TRUE(cable_->setUp(cable_->hostEnd(), true));
    sim->clearFaults();
    mdif_Detach();
    ASSERT_TRUE(mdif_Attach(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE));
    EXPECT_EQ(mdif_GetVersion(&info), 0u);
}

TEST_F(Faults, DetachWhileFramesFloodIn) {
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::vector<std::uint8_t> payload(532, 0x5a);
        for (std::uint32_t i = 0; flooding; ++i) {
            sim->injectDevText(i, "flood");
            sim->injectNotify(0x0291, payload);
        }
    });
    struct StopFlood {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~StopFlood() {
            flag = false;
            thread.join();
        }
    } stop{flooding, flood};
    devlink::mdif* link = devlink::instance();
    for (int round = 0; round < 20; ++round) {
        mdif_Detach();
        const auto handled = link->framesHandled();
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(link->framesHandled(), handled) << round;  // nothing after detach returned
        ASSERT_TRUE(mdif_Attach(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE));
        ASSERT_TRUE(eventuallyHandles(link, handled)) << round;  // the flood reaches the new link
    }
    EXPECT_LE(link->logLines().size(), 256u);
    EXPECT_LE(link->notifications().size(), 16u);
    // After the flood the link answers as before.
    flooding = false;
    std::this_thread::sleep_for(20ms);
    get_version_info info{};
    EXPECT_EQ(mdif_GetVersion(&info), 0u);
}

}  // namespace
