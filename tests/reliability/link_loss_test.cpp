// An attached link whose interface goes away: the link counts as detached,
// says why through the text callback, answers NotAttached at once, and
// attaches again once the interface is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../devlink/sim_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::mutex gPutMutex;
std::vector<std::string> gPut;
void collectPut(const char* text) {
    std::lock_guard lock(gPutMutex);
    gPut.emplace_back(text);
}
void putClear() {
    std::lock_guard lock(gPutMutex);
    gPut.clear();
}
bool putHas(const std::string& text) {
    std::lock_guard lock(gPutMutex);
    return std::any_of(gPut.begin(), gPut.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The link of this process with a text callback that collects.
class LinkLoss : public coaxtest::AttachedAdapter {
protected:
    mdif_put_fn textSink() override { return collectPut; }
    bool deleteHostEnd() {
        const std::string command = "ip link del " + cable_->hostEnd();
        return std::system(command.c_str()) == 0;
    }
    static bool waitDetached(std::chrono::milliseconds bound) {
        const auto until = Clock::now() + bound;
        while (Clock::now() < until) {
            if (mdif_IsAttached() == 0) return true;
            std::this_thread::sleep_for(5ms);
        }
        return mdif_IsAttached() == 0;
    }
    // A new cable of the same name with a new adapter behind it.
    void replug() {
        sim->stop();
        cable_->stopRecording(false);
        cable_.reset();
        std::string why;
        cable_ = coaxtest::VirtualCable::create("cx", &why);
        ASSERT_TRUE(cable_) << why;
        sim = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd());
        ASSERT_TRUE(sim->start(&why)) << why;
    }
};

// Deleted at once, or taken down first and deleted a second later: the
// capture hears of a deletion after the interface went down only by looking
// again, which the idle receive thread must still do.
TEST_F(LinkLoss, InterfaceDeletedUnderAnIdleLink) {
    for (const bool downFirst : {false, true}) {
        SCOPED_TRACE(downFirst ? "taken down, then deleted" : "deleted");
        putClear();
        get_version_info info{};
        ASSERT_EQ(mdif_GetVersion(&info), 0u);
        if (downFirst) {
            ASSERT_EQ(std::system(("ip link set " + cable_->hostEnd() + " down").c_str()), 0);
            std::this_thread::sleep_for(1s);
        }
        ASSERT_TRUE(deleteHostEnd());
        const auto start = Clock::now();
        ASSERT_TRUE(waitDetached(2s));
        std::printf("[ idle link ] detached %.3f s after the interface went away\n", secondsSince(start));
        EXPECT_TRUE(putHas("pcap_next_ex error: "));
        const auto ask = Clock::now();
        EXPECT_EQ(mdif_GetVersion(&info), MDIF_NOT_ATTACHED);
        EXPECT_EQ(mdif_Disable(), MDIF_NOT_ATTACHED);
        EXPECT_LT(secondsSince(ask), 0.1);  // at once, not after a wait

        replug();
        ASSERT_TRUE(mdif_Attach(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE));
        EXPECT_EQ(mdif_IsAttached(), 1);
        EXPECT_EQ(mdif_GetVersion(&info), 0u);
        EXPECT_EQ(info.fw_version, sim->scenario().fwVersion);
    }
}

TEST_F(LinkLoss, InterfaceDeletedDuringAWait) {
    // A disable waits up to 5 s for its answer, which never comes in time;
    // the interface goes away early in that wait.
    sim->setResponseDelay(8000ms);
    std::thread pull([&] {
        std::this_thread::sleep_for(200ms);
        deleteHostEnd();
    });
    const auto start = Clock::now();
    const std::uint32_t r = mdif_Disable();
    const double took = secondsSince(start);
    pull.join();
    std::printf("[ waiting caller ] ended after %.3f s with 0x%08x\n", took, r);
    EXPECT_EQ(r, MDIF_NOT_ATTACHED);
    EXPECT_LT(took, 4.0);  // not the whole 5 s wait
    EXPECT_EQ(mdif_IsAttached(), 0);
    // Detach of a lost link releases it; detaching twice is harmless.
    mdif_Detach();
    mdif_Detach();
    replug();
    ASSERT_TRUE(mdif_Attach(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE));
    get_version_info info{};
    EXPECT_EQ(mdif_GetVersion(&info), 0u);
}

struct ReportedText {
    std::string text;
    std::thread::id thread;
};
std::mutex gReportMutex;
std::vector<ReportedText> gReports;
void collectReport(const char* text) {
    std::lock_guard lock(gReportMutex);
    gReports.push_back({text, std::this_thread::get_id()});
}

TEST_F(LinkLoss, TheReadErrorIsReportedOnceAndOnTheReceiveThreadOnly) {
    // A caller that exchanges without pause is often the one polling the
    // capture when its interface goes away; the text still comes from the
    // receive thread, once per lost link.
    constexpr int kTries = 12;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        {
            std::lock_guard lock(gReportMutex);
            gReports.clear();
        }
        mdif_link* link = mdif_LinkOpen(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE, collectReport);
        ASSERT_NE(link, nullptr);
        std::thread pull([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * attempt));
            deleteHostEnd();
        });
        std::uint32_t r = 0;
        const auto until = Clock::now() + 5s;
        while (r != MDIF_NOT_ATTACHED && Clock::now() < until) r = mdif_LinkGetVersion(link, nullptr);
        pull.join();
        EXPECT_EQ(r, MDIF_NOT_ATTACHED);
        // The receive thread reports before it ends; closing joins it.
        mdif_LinkClose(link);
        {
            std::lock_guard lock(gReportMutex);
            ASSERT_EQ(gReports.size(), 1u);
            EXPECT_EQ(gReports[0].text.rfind("pcap_next_ex error: ", 0), 0u) << gReports[0].text;
            EXPECT_NE(gReports[0].thread, std::this_thread::get_id());
        }
        replug();
    }
}

}  // namespace
