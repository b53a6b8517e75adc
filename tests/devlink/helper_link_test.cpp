// The device library in a process that may not capture: the main thread
// gives up CAP_NET_RAW (threads it starts inherit that), and every link
// reaches the simulated adapter through the capture helper, which holds the
// capability. Exchanges, the search over every device node, a link lost
// when its interface goes away, and an open that fails for want of a helper.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.hpp"
#include "capture_right.hpp"
#include "helper_children.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using coaxtest::helperChildren;

std::mutex gTextMutex;
struct Text {
    std::string line;
    std::thread::id thread;
};
std::vector<Text> gTexts;
void collect(const char* text) {
    std::lock_guard lock(gTextMutex);
    gTexts.push_back({text, std::this_thread::get_id()});
}

class ThroughTheHelper : public coaxtest::SimulatedAdapter {
protected:
    void SetUp() override {
        SimulatedAdapter::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("COAX_CAPTURE_HELPER", CAPTURE_HELPER, 1);
        {
            std::lock_guard lock(gTextMutex);
            gTexts.clear();
        }
        ASSERT_TRUE(coaxtest::setRawCapture(false));
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        const int cause = errno;
        if (fd >= 0) ::close(fd);
        ASSERT_LT(fd, 0) << "this thread may still open a packet socket";
        ASSERT_EQ(cause, EPERM);
    }
    void TearDown() override {
        coaxtest::setRawCapture(true);
        SimulatedAdapter::TearDown();
    }
};

TEST_F(ThroughTheHelper, ExchangesOnEveryKindOfLink) {
    ASSERT_TRUE(mdif_Init(nullptr, nullptr));
    ASSERT_TRUE(mdif_Attach(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE));
    EXPECT_EQ(helperChildren().size(), 1u);
    get_version_info info{};
    EXPECT_EQ(mdif_GetVersion(&info), 0u);
    EXPECT_EQ(info.fw_version, sim->scenario().fwVersion);

    // A link handle (incoming frames only, a ring size that does not apply)
    // and the search's link, which asks every device node.
    mdif_link_options options{};
    options.ring_bytes = 64 * 1024;
    for (const std::uint8_t node :
         {static_cast<std::uint8_t>(MDIF_DEVICE_NODE), static_cast<std::uint8_t>(MDIF_ANY_DEVICE_NODE)}) {
        SCOPED_TRACE("device node " + std::to_string(node));
        mdif_link* link = mdif_LinkOpenWith(cable_->hostEnd().c_str(), node, collect, &options);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(helperChildren().size(), 2u);
        for (int i = 0; i < 20; ++i) {
            get_version_info got{};
            ASSERT_EQ(mdif_LinkGetVersion(link, &got), 0u) << "exchange " << i;
            EXPECT_EQ(got.fw_version, sim->scenario().fwVersion);
        }
        mdif_LinkClose(link);
    }
    mdif_Detach();
    // Each helper ends with its link.
    const auto until = Clock::now() + 2s;
    while (!helperChildren().empty() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(helperChildren().empty());
}

TEST_F(ThroughTheHelper, AnInterfaceThatGoesAwayLosesTheLink) {
    mdif_link* link = mdif_LinkOpen(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE, collect);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(mdif_LinkGetVersion(link, nullptr), 0u);
    ASSERT_EQ(std::system(("ip link del " + cable_->hostEnd()).c_str()), 0);
    const auto until = Clock::now() + 3s;
    while (mdif_LinkIsAttached(link) && Clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(mdif_LinkIsAttached(link), 0);
    EXPECT_EQ(mdif_LinkGetVersion(link, nullptr), MDIF_NOT_ATTACHED);
    mdif_LinkClose(link);  // joins the receive thread, which reported
    std::lock_guard lock(gTextMutex);
    const auto lost = std::count_if(gTexts.begin(), gTexts.end(), [](const Text& t) {
        return t.line.rfind("pcap_next_ex error: the capture helper has ended", 0) == 0;
    });
    EXPECT_EQ(lost, 1) << (gTexts.empty() ? std::string("no text") : gTexts.back().line);
    for (const Text& t : gTexts) EXPECT_NE(t.thread, std::this_thread::get_id()) << t.line;
}

// A helper that cannot serve leaves the process's own refusal as the
// reason; one that can capture names what is wrong with the interface.
TEST_F(ThroughTheHelper, WhenTheOpenFailsItSaysWhy) {
    struct Case {
        const char* what;
        const char* helper;  // null: the build tree's
        bool realInterface;
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    };
    const Case cases[] = {
        {"no helper to run",
         "/nonexistent/coax-capture-helper",
         true,
         {"Error opening adapter", "permission", "capture helper"},
         {}},
        {"no such interface", nullptr, false, {"Error opening adapter", "nosuch0"}, {"permission"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("COAX_CAPTURE_HELPER", c.helper ? c.helper : CAPTURE_HELPER, 1);
        const std::string name = c.realInterface ? cable_->hostEnd() : "nosuch0";
        EXPECT_EQ(mdif_LinkOpen(name.c_str(), MDIF_DEVICE_NODE, collect), nullptr);
        std::lock_guard lock(gTextMutex);
        ASSERT_FALSE(gTexts.empty());
        const std::string& said = gTexts.back().line;
        for (const std::string& words : c.said) EXPECT_NE(said.find(words), std::string::npos) << said;
        for (const std::string& words : c.notSaid) EXPECT_EQ(said.find(words), std::string::npos) << said;
    }
}

}  // namespace
