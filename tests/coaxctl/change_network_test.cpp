// A change says what it did to the coax network: the network before the
// change against the one after it has formed again, and a failure exit when
// nodes were cut off, so that scripts notice.
#include <gtest/gtest.h>

#include <string>

#include "coaxctl_run.hpp"

namespace {

using namespace coaxctltest;

class ChangeNetwork : public CoaxctlE2E {
protected:
    // Three nodes whose other two keep privacy off, whatever this adapter
    // is told.
    void startClosedNetwork() {
        auto scenario = coaxsim::makeScenario(3);
        scenario.networkPrivacy = coaxsim::NetworkPrivacy{false, ""};
        startSimulator(scenario);
    }
};

TEST_F(ChangeNetwork, EachChangeComparesTheNetworkAndFailsWhenNodesAreCutOff) {
    startClosedNetwork();
    const std::string on = " -i " + cable_->hostEnd() + " --wait 1";
    struct Case {
        std::string args;
        int status;
        std::string network;  // the Network line of the output
        std::string error;  // on standard error, empty when none
    };
    const Case cases[] = {
        {"config set --beacon-backoff 3" + on, 0, "the network is as before: 3 nodes, coordinator node 1", ""},
        {"privacy on" + on + " <<< 'abcdefghijklmnop'", 1,
         "2 nodes left the network after the change (3 before, 1 now); the coordinator moved from node 1 to node 0",
         "coaxctl: 2 nodes left the network after the change (3 before, 1 now); the coordinator moved from node 1 "
         "to node 0: give the other adapters the same privacy, password and channel, or undo the change\n"},
        // Alone, a change that keeps privacy on changes nothing more.
        {"config set --beacon-backoff 4" + on, 0, "the network is as before: 1 node, coordinator node 0", ""},
        {"privacy off" + on + " </dev/null", 0,
         "2 nodes joined the network after the change (1 before, 3 now); the coordinator moved from node 0 to node 1",
         ""},
        {"reset-defaults --yes" + on, 0, "the network is as before: 3 nodes, coordinator node 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find("Network:                " + c.network + "\n"), std::string::npos) << run.out;
        if (c.error.empty()) EXPECT_EQ(run.err, "") << run.err;
        else EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST_F(ChangeNetwork, TheJsonDocumentCarriesTheNetworkBeforeAndAfter) {
    startClosedNetwork();
    const ToolRun cut = coaxctl("privacy on --json --wait 1 -i " + cable_->hostEnd() + " <<< 'abcdefghijklmnop'");
    EXPECT_EQ(cut.status, 1);
    const auto lines = jsonLines(cut.out);
    ASSERT_EQ(lines.size(), 1u) << cut.out;
    const nlohmann::json& network = lines[0]["network"];
    EXPECT_EQ(network["before"], nlohmann::json::parse(R"({"link_up":true,"nodes":3,"coordinator":1})"));
    EXPECT_EQ(network["after"], nlohmann::json::parse(R"({"link_up":true,"nodes":1,"coordinator":0})"));
    EXPECT_EQ(network["nodes_left"], 2);
    EXPECT_EQ(network["nodes_joined"], 0);
    EXPECT_EQ(lines[0]["interface"], cable_->hostEnd());
    // The failure is an error document on standard error, with its hint.
    const auto errors = jsonLines(cut.err);
    ASSERT_EQ(errors.size(), 1u) << cut.err;
    EXPECT_NE(errors[0]["hint"].get<std::string>().find("undo the change"), std::string::npos);
}

TEST_F(ChangeNetwork, ALinkThatWasDownBeforeIsNotBlamedOnTheChange) {
    startSimulator(coaxsim::makeScenario(3));
    sim->setLinkUp(false);
    const ToolRun run = coaxctl("config set --beacon-backoff 5 --wait 1 -i " + cable_->hostEnd());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Network:                the coax link is down, as it was before the change\n"),
              std::string::npos)
        << run.out;
}

}  // namespace
