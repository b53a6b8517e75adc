// coaxctl log and coaxctl monitor: lines as things happen on the cable,
// until Ctrl-C (sent here by timeout -s INT), which ends them with status 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "coaxctl_run.hpp"
#include "coaxsim/device_messages.hpp"

namespace {

using namespace coaxctltest;
using namespace std::chrono_literals;

TEST_F(CoaxctlE2E, LogShowsTheAdaptersMessagesWithTheirSender) {
    startSimulator();
    // The log opens its capture a moment after it starts: the adapter keeps talking.
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        while (!stop) {
            sim->injectDevText(7, "hello from the adapter");
            coaxsim::DevLogRecord record;
            record.code = 3;
            record.format = "retries %d";
            record.category = 8;
            record.args = {5, 0, 0, 0};
            record.uptimeSeconds = 3725;
            sim->injectDevLog(record);
            const std::uint8_t event[8] = {0, 0, 0, 1, 0, 0, 0, 2};
            sim->injectNotify(0x0291, event);
            std::this_thread::sleep_for(50ms);
        }
    });
    const ToolRun run = coaxctl("log --follow --json -i " + cable_->hostEnd(), "timeout --preserve-status -s INT 2");
    stop = true;
    talker.join();
    EXPECT_EQ(run.status, 0) << run.err;  // Ctrl-C ends a follow normally
    const auto lines = jsonLines(run.out);
    bool text = false, log = false, notify = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line["sender"], "02:00:00:0a:08:fc");
        EXPECT_EQ(line["interface"], cable_->hostEnd());
        if (line["kind"] == "text") text = line["text"] == "02:00:00:0a:08:fc: 0x00000007: hello from the adapter";
        if (line["kind"] == "log")
            log = line["text"] == "02:00:00:0a:08:fc: 01:02:05: 0x00000003: Retrans_Debug: retries 5";
        if (line["kind"] == "notify")
            notify = line["text"].get<std::string>().rfind(
                         "02:00:00:0a:08:fc: notification 0x0291: 00 00 00 01 00 00 00 02", 0) == 0;
    }
    EXPECT_TRUE(text) << run.out;
    EXPECT_TRUE(log) << run.out;
    EXPECT_TRUE(notify) << run.out;

    // Without --follow it stops by itself once the adapter has been quiet.
    const ToolRun quiet = coaxctl("log -i " + cable_->hostEnd());
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(quiet.out.empty()) << quiet.out;
}

TEST_F(CoaxctlE2E, MonitorReportsEachChangeAndAnAdapterThatStopsAnswering) {
    startSimulator(coaxsim::makeScenario(3));
    auto run = std::async(std::launch::async, [&] {
        return coaxctl("monitor --json --interval 100 -i " + cable_->hostEnd(), "timeout --preserve-status -s INT 6");
    });
    auto settle = [] { std::this_thread::sleep_for(400ms); };
    settle();
    sim->setLinkUp(false);
    settle();
    sim->setLinkUp(true);
    settle();
    auto nodes = sim->scenario().nodes;
    nodes[2].phyRateBps = nodes[2].phyRateBps / 10 * 8;  // 20 % down
    sim->setNodes(nodes);
    settle();
    sim->updateScenario([](coaxsim::Scenario& s) { s.ncNodeId = 2; });
    settle();
    // The adapter restarts with five nodes: silence first, then two joins,
    // and node 2 back at its old rate.
    sim->stop();
    settle();
    startSimulator(coaxsim::makeScenario(5));
    const ToolRun done = run.get();
    EXPECT_EQ(done.status, 0) << done.err;
    std::vector<std::string> events;
    for (const auto& line : jsonLines(done.out)) {
        EXPECT_TRUE(line["time"].is_string());
        events.push_back(line["event"]);
        if (line["event"] == "rate_changed" && events.size() == 4) {
            EXPECT_EQ(line["node"], 2);
            EXPECT_EQ(line["phy_rate_mbps"], nodes[2].phyRateBps / 1000000);
        }
    }
    // The restarted adapter has node 1 as its coordinator again.
    const std::vector<std::string> expected = {
        "start",     "link_down",   "link_up",     "rate_changed",      "coordinator_moved", "no_answer",
        "answering", "node_joined", "node_joined", "coordinator_moved", "rate_changed"};
    EXPECT_EQ(events, expected) << done.out;
}

// A follow sleeps until the adapter talks, Ctrl-C, the link's end or a
// change of the interface: taken down, it says so at once and keeps
// listening; up again, the adapter's messages arrive again.
TEST_F(CoaxctlE2E, LogFollowSaysTheInterfaceIsDownAndCarriesOn) {
    startSimulator();
    const std::string host = cable_->hostEnd();
    auto churn = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(700ms);
        cable_->setUp(host, false);
        std::this_thread::sleep_for(700ms);
        cable_->setUp(host, true);
        std::this_thread::sleep_for(500ms);
        sim->injectDevText(9, "after the interface came back");
    });
    const ToolRun run = coaxctl("log --follow -i " + host, "timeout --preserve-status -s INT 3");
    churn.get();
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string down = "coaxctl: interface " + host + " is down; still listening";
    const std::string up = "coaxctl: interface " + host + " is up again";
    ASSERT_NE(run.err.find(down), std::string::npos) << run.err;
    EXPECT_GT(run.err.find(up), run.err.find(down)) << run.err;
    EXPECT_NE(run.err.find(up), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("after the interface came back"), std::string::npos) << run.out;
}

// An interface that goes away ends the follow with the cause.
TEST_F(CoaxctlE2E, LogFollowEndsWhenTheInterfaceGoesAway) {
    startSimulator();
    const std::string host = cable_->hostEnd();
    auto remove = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(700ms);
        return std::system(("ip link del " + host).c_str());
    });
    const ToolRun run = coaxctl("log --follow -i " + host, "timeout --preserve-status -s INT 10");
    ASSERT_EQ(remove.get(), 0);
    EXPECT_EQ(run.status, 1) << run.err;  // not the Ctrl-C at 10 s, which ends with 0
    EXPECT_NE(run.err.find("the link to " + host + " was lost"), std::string::npos) << run.err;
}

TEST_F(CoaxctlE2E, AnInterfaceTakenDownIsNamedAndComesBackWithoutARestart) {
    startSimulator(coaxsim::makeScenario(3));
    const std::string host = cable_->hostEnd();
    auto setLink = [&](const char* state) { ASSERT_EQ(std::system(("ip link set " + host + " " + state).c_str()), 0); };
    // A command waiting for a slow adapter hears that the interface went
    // down, not that the adapter was silent for the whole wait.
    sim->setResponseDelay(8000ms);
    auto pull = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(400ms);
        setLink("down");
    });
    const ToolRun waiting = coaxctl("status -i " + host);
    pull.get();
    EXPECT_EQ(waiting.status, 1);
    EXPECT_NE(waiting.err.find("interface " + host + " is down: bring it up with: sudo ip link set " + host + " up"),
              std::string::npos)
        << waiting.err;
    setLink("up");
    sim->setResponseDelay(0ms);

    // A monitor says the same and carries on once the interface is up.
    auto run = std::async(std::launch::async, [&] {
        return coaxctl("monitor --interval 100 -i " + host, "timeout --preserve-status -s INT 4");
    });
    std::this_thread::sleep_for(800ms);
    setLink("down");
    std::this_thread::sleep_for(800ms);
    setLink("up");
    const ToolRun done = run.get();
    EXPECT_EQ(done.status, 0) << done.err;
    // Each line is a time stamp and what happened.
    std::vector<std::string> events;
    std::istringstream lines(done.out);
    for (std::string line; std::getline(lines, line);) events.push_back(line.substr(line.find(' ') + 1));
    const std::vector<std::string> expected = {"link up, 3 nodes, coordinator node 1",
                                               "interface " + host + " is down; still trying",
                                               "the adapter answers again"};
    EXPECT_EQ(events, expected) << done.out;
}

TEST_F(CoaxctlE2E, MonitorStartedBeforeTheAdapterAnswersWaitsForIt) {
    // The adapter comes up a second after the monitor started.
    auto run = std::async(std::launch::async, [&] {
        return coaxctl("monitor --json --interval 200 -i " + cable_->hostEnd(), "timeout --preserve-status -s INT 9");
    });
    std::this_thread::sleep_for(1s);
    startSimulator(coaxsim::makeScenario(3));
    const ToolRun done = run.get();
    EXPECT_EQ(done.status, 0) << done.err;
    const auto lines = jsonLines(done.out);
    ASSERT_EQ(lines.size(), 2u) << done.out;
    EXPECT_EQ(lines[0]["event"], "no_answer");
    EXPECT_EQ(lines[0]["interface"], cable_->hostEnd());
    EXPECT_EQ(lines[0]["reason"], "no adapter answered on " + cable_->hostEnd());
    EXPECT_EQ(lines[1]["event"], "start");
    EXPECT_EQ(lines[1]["nodes"], 3);
    EXPECT_EQ(lines[1]["link_up"], true);
    EXPECT_EQ(lines[1]["coordinator"], 1);
    // A cause that does not pass by itself still ends the monitor at once.
    const ToolRun missing = coaxctl("monitor -i nosuchif0");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("there is no network interface named 'nosuchif0'"), std::string::npos) << missing.err;
}

}  // namespace
