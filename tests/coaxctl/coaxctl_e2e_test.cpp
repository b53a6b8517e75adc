// coaxctl as a user runs it, against the simulated adapter on a cable.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "coax/version.hpp"
#include "coaxctl_run.hpp"

namespace {

using namespace coaxctltest;

TEST_F(CoaxctlE2E, StatusAsText) {
    auto scenario = coaxsim::makeScenario(3);
    scenario.fwVersion = coaxsim::makeFwVersion(true, true, 3, 4);
    scenario.nodes[2].powerDbm = -30;
    startSimulator(scenario);
    const ToolRun run = coaxctl("status --interface " + cable_->hostEnd());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Firmware version:  G2.3.4 (Beta)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Link:              up\n"), std::string::npos);
    EXPECT_NE(run.out.find("Coordinator:       1\n"), std::string::npos);
    EXPECT_NE(run.out.find("-30 dBm"), std::string::npos);
    EXPECT_NE(run.out.find(coax::mgmt::macText(scenario.nodes[2].mac)), std::string::npos);
    // The node table: ids alone in the first column (awk '{print $1}'), the
    // roles in their own, rates in Mbit/s ending under their header.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.out.size();) {
        const std::size_t end = run.out.find('\n', at);
        lines.push_back(run.out.substr(at, end - at));
        at = end == std::string::npos ? run.out.size() : end + 1;
    }
    const auto header =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("NODE", 0) == 0; });
    ASSERT_NE(header, lines.end()) << run.out;
    const std::size_t rateEnd = header->find("PHY RATE") + 8;
    const char* roles[] = {"self", "NC", "-"};
    for (int n = 0; n < 3; ++n) {
        const std::string& row = *(header + 1 + n);
        std::istringstream fields(row);
        std::string id, role;
        fields >> id >> role;
        EXPECT_EQ(id, std::to_string(n)) << row;
        EXPECT_EQ(role, roles[n]) << row;
        EXPECT_EQ(row.find(" Mbit/s") + 7, rateEnd) << row << "\n" << *header;
    }
}

TEST_F(CoaxctlE2E, StatusAsJson) {
    auto scenario = coaxsim::makeScenario(2);
    scenario.linkUp = false;
    scenario.fwVersion = coaxsim::makeFwVersion(false, false, 1, 2);
    startSimulator(scenario);
    const ToolRun run = coaxctl("status --json -i " + cable_->hostEnd());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string expectedHead = "{\"interface\":\"" + cable_->hostEnd() +
                                     "\",\"firmware\":{\"version\":\"v2.1.2\",\"version_word\":65538,\"beta\":false},"
                                     "\"link_up\":false,\"own_node\":0,\"coordinator\":1,\"node_count\":2,"
                                     "\"node_count_note\":null,\"nodes\":[";
    EXPECT_EQ(run.out.rfind(expectedHead, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("{\"id\":1,\"mac\":\"" + coax::mgmt::macText(scenario.nodes[1].mac) +
                           "\",\"moca_version\":\"2.0\""),
              std::string::npos)
        << run.out;
}

TEST_F(CoaxctlE2E, FindsTheAdapterWithoutBeingTold) {
    startSimulator();
    const ToolRun run = coaxctl("status");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Interface:         " + cable_->hostEnd() + "\n"), std::string::npos) << run.out;
}

TEST_F(CoaxctlE2E, FailuresAreOneLineWithTheCause) {
    struct Case {
        std::string args;
        std::string says;
    };
    // No simulator on the cable: nobody answers.
    for (const Case& c : {Case{"status -i " + cable_->hostEnd(), "no adapter answered on " + cable_->hostEnd()},
                          Case{"status -i nosuch0", "there is no network interface named 'nosuch0'"},
                          Case{"status", "no adapter answered on any Ethernet interface"}}) {
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(oneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // The host's end down: named with and without --interface.
    const std::string host = cable_->hostEnd();
    cable_->setUp(host, false);
    for (const Case& c : {Case{"status -i " + host,
                               "interface " + host + " is down: bring it up with: sudo ip link set " + host + " up"},
                          Case{"status", host + " is down): bring it up with: sudo ip link set " + host + " up"}}) {
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_TRUE(oneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// Every error object names what to do where something can be done.
TEST_F(CoaxctlE2E, ErrorsCarryTheirFix) {
    auto scenario = coaxsim::makeScenario(3);
    scenario.refusedOps[coax::mgmt::op::MacControl] = -4;  // NotAvailable
    scenario.refusedOps[coax::mgmt::op::FullMeshRate] = -2;  // Unsupported
    startSimulator(scenario);
    const std::string on = " --json -i " + cable_->hostEnd();
    const struct {
        std::string args;
        std::string hint;  // a fragment of the hint
    } cases[] = {
        {"status" + on, "coaxctl status --interface " + cable_->hostEnd()},
        {"config set --channel 575" + on, "coaxctl config show --interface " + cable_->hostEnd()},
        {"config export /nonexistent/dir/settings.json" + on, "a directory you may write to"},
        {"config import /nonexistent/settings.json --yes" + on, "as coaxctl config export writes it"},
        {"privacy on" + on + " <<< 'short'", "type one of that length"},
    };
    for (const auto& c : cases) {
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        ASSERT_TRUE(nlohmann::json::accept(run.err)) << c.args << ": " << run.err;
        const auto error = nlohmann::json::parse(run.err);
        ASSERT_TRUE(error["hint"].is_string()) << c.args << ": " << run.err;
        EXPECT_NE(error["hint"].get<std::string>().find(c.hint), std::string::npos) << c.args << ": " << run.err;
    }
}

coaxsim::EnableParams ramBlock(const coaxsim::Simulator& sim) {
    return coaxsim::decodeEnableBlock(sim.scenario().enableBlock);
}

TEST_F(CoaxctlE2E, ConfigSetChangesTheAdaptersBlock) {
    startSimulator();
    const ToolRun run = coaxctl(
        "config set --channel 1250 --scan-whole-band off --beacon-backoff 9 --preferred-coordinator on --json -i " +
        cable_->hostEnd());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"band\":\"D\",\"channel_mhz\":1250,\"scan_whole_band\":false,\"beacon_backoff\":9,"
              "\"preferred_coordinator\":true,\"privacy\":false,\"mac\":\"" +
                  coax::mgmt::macText(coaxsim::adapterMac(sim->scenario())) + "\",\"interface\":\"" +
                  cable_->hostEnd() +
                  "\",\"network\":{\"before\":{\"link_up\":true,\"nodes\":3,\"coordinator\":1},"
                  "\"after\":{\"link_up\":true,\"nodes\":3,\"coordinator\":1},\"nodes_left\":0,\"nodes_joined\":0}}\n");
    const auto block = ramBlock(*sim);
    EXPECT_EQ(block.lof, 50u);
    EXPECT_EQ(block.scanMask, 0x400u);
    EXPECT_EQ(block.plan, 0x400u);
    EXPECT_EQ(block.offsetMask, 0u);
    EXPECT_EQ(block.beaconBackoff, 9);
    EXPECT_EQ(block.mode, 4u);
    EXPECT_EQ(coaxsim::decodeEnableBlock(sim->scenario().flashBlock).lof, 50u);  // stored in flash too
}

TEST_F(CoaxctlE2E, ConfigSetRefusesChannelsOutsideTheBand) {
    startSimulator();
    // A channel of the other band is known wrong only once the adapter has
    // said its band (1); a value no adapter takes is a usage mistake (2).
    const struct {
        const char* args;
        int status;
    } cases[] = {{"--channel 575", 1}, {"--channel 1175", 2}, {"--beacon-backoff 16", 2}};
    for (const auto& c : cases) {
        const ToolRun run = coaxctl(std::string("config set ") + c.args + " -i " + cable_->hostEnd());
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_TRUE(oneLine(run.err)) << run.err;
    }
    EXPECT_EQ(sim->requestCount(0x0202), 0u);  // nothing was sent
    EXPECT_EQ(coaxctl("config set -i " + cable_->hostEnd()).status, 2);
}

TEST_F(CoaxctlE2E, PrivacyPasswordFromStandardInput) {
    startSimulator();
    const ToolRun on = coaxctl("privacy on -i " + cable_->hostEnd() + " <<< 'abcdefghijklmnop'");
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out.find("abcdefghijklmnop"), std::string::npos);  // never shown
    EXPECT_EQ(ramBlock(*sim).passwordEnabled, 1u);
    EXPECT_EQ(ramBlock(*sim).password, "abcdefghijklmnop");
    const ToolRun tooShort = coaxctl("privacy on -i " + cable_->hostEnd() + " <<< 'abcdefghijk'");
    EXPECT_EQ(tooShort.status, 1);
    EXPECT_NE(tooShort.err.find("12 to 17"), std::string::npos);
    const ToolRun off = coaxctl("privacy off -i " + cable_->hostEnd() + " </dev/null");
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(ramBlock(*sim).passwordEnabled, 0u);
}

TEST_F(CoaxctlE2E, ResetDefaultsInBandE) {
    coaxsim::ScenarioOptions options;
    options.band = coaxsim::Band::E;
    startSimulator(coaxsim::makeScenario(options));
    ASSERT_EQ(coaxctl("config set --channel 525 --scan-whole-band off -i " + cable_->hostEnd()).status, 0);
    EXPECT_EQ(ramBlock(*sim).lof, 21u);
    // Not on a terminal: nothing happens without --yes.
    const ToolRun unconfirmed = coaxctl("reset-defaults -i " + cable_->hostEnd() + " </dev/null");
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_NE(unconfirmed.err.find("--yes"), std::string::npos) << unconfirmed.err;
    EXPECT_EQ(ramBlock(*sim).lof, 21u);
    const ToolRun run = coaxctl("reset-defaults --yes -i " + cable_->hostEnd());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto block = ramBlock(*sim);
    EXPECT_EQ(block.lof, 23u);
    EXPECT_EQ(block.scanMask, 0x7cu);
    EXPECT_EQ(block.constantPower, 1u);
    EXPECT_EQ(block.passwordEnabled, 0u);
    EXPECT_EQ(block.password, "24681357924681357");
}

TEST_F(CoaxctlE2E, NodesAndMesh) {
    startSimulator(coaxsim::makeScenario(4, coaxsim::VersionMix::Mixed));
    const auto scenario = sim->scenario();
    const ToolRun nodes = coaxctl("nodes --json -i " + cable_->hostEnd());
    ASSERT_EQ(nodes.status, 0) << nodes.err;
    EXPECT_NE(nodes.out.find("{\"id\":1,\"coordinator\":true,"), std::string::npos) << nodes.out;
    EXPECT_NE(nodes.out.find("\"tx_phy_rate_mbps\":" + std::to_string(scenario.nodes[2].phyRateBps / 1000000)),
              std::string::npos)
        << nodes.out;
    EXPECT_EQ(nodes.out.find("{\"id\":0,"), std::string::npos);  // not the local node
    const ToolRun mesh = coaxctl("mesh --json -i " + cable_->hostEnd());
    ASSERT_EQ(mesh.status, 0) << mesh.err;
    // Every ordered pair of the four nodes.
    std::size_t links = 0;
    for (std::size_t at = mesh.out.find("\"from\""); at != std::string::npos; at = mesh.out.find("\"from\"", at + 1))
        ++links;
    EXPECT_EQ(links, 12u) << mesh.out;
}

// The keys of every object in a JSON array.
std::set<std::set<std::string>> keySets(const nlohmann::json& array) {
    std::set<std::set<std::string>> sets;
    for (const auto& object : array) {
        std::set<std::string> keys;
        for (const auto& item : object.items()) keys.insert(item.key());
        sets.insert(keys);
    }
    return sets;
}

TEST_F(CoaxctlE2E, JsonStaysJsonWithoutALink) {
    auto scenario = coaxsim::makeScenario(3);
    scenario.linkUp = false;
    startSimulator(scenario);
    for (const char* command : {"nodes", "status", "config show"}) {
        const ToolRun run = coaxctl(std::string(command) + " --json -i " + cable_->hostEnd());
        ASSERT_EQ(run.status, 0) << command << ": " << run.err;
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << command << ": " << run.out;
    }
    // The library's own console line still appears, beside the output.
    const ToolRun nodes = coaxctl("nodes --json -i " + cable_->hostEnd());
    EXPECT_NE(nodes.err.find("Error! No Link!"), std::string::npos) << nodes.err;
    const auto parsed = nlohmann::json::parse(nodes.out);
    ASSERT_EQ(parsed["nodes"].size(), 2u);
    EXPECT_EQ(keySets(parsed["nodes"]).size(), 1u) << nodes.out;
}

// Every read command with the coax link down: text commands that need the
// link fail naming it, JSON documents stay whole with what is unknown null,
// and each says what to do.
TEST_F(CoaxctlE2E, WithTheCoaxLinkDown) {
    auto scenario = coaxsim::makeScenario(3);
    scenario.linkUp = false;
    startSimulator(scenario);
    const std::string on = " -i " + cable_->hostEnd();
    const std::string causes = "check that the coax cable is in and that another adapter is on the coax";
    const std::string enable =
        "enable it again with: coaxctl config set --beacon-backoff 0 --interface " + cable_->hostEnd();
    struct Case {
        std::string args;
        int status;
        bool json;
        std::vector<std::string> out;  // fragments of standard output
        std::vector<std::string> err;  // fragments of standard error
    };
    const Case cases[] = {
        {"mesh" + on,
         1,
         false,
         {},
         {"the full mesh needs a coax link, and the coax link of the adapter on " + cable_->hostEnd() + " is down: ",
          causes, enable}},
        {"mesh --json" + on,
         0,
         true,
         {"\"link_up\":false,\"links\":[],\"note\":null,\"hint\":\"" + causes, enable},
         {}},
        {"status" + on, 0, false, {"Link:              down\nHint:              " + causes, enable}, {}},
        {"status --json" + on, 0, true, {"\"link_up\":false,", "\"hint\":\"" + causes, enable}, {}},
        {"nodes" + on, 0, false, {"Note: the coax link is down, so no rates are known: " + causes, enable}, {}},
        {"nodes --json" + on,
         0,
         true,
         {"\"link_up\":false,", "\"tx_phy_rate_mbps\":null,\"rx_phy_rate_mbps\":null", enable},
         {}},
        {"config show --json" + on, 0, true, {"\"band\":\"D\",\"channel_mhz\":1150,"}, {}},
        {"doctor" + on,
         1,
         false,
         {"\u2713 an adapter answers at ",
          "\u2717 the adapter on " + cable_->hostEnd() + " has no coax link: " + causes, enable},
         {}},
        {"doctor --json" + on, 1, true, {"\"check\":\"coax_link\",\"ok\":false,", enable}, {}},
    };
    for (const Case& c : cases) {
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out << run.err;
        if (c.json) {
            EXPECT_TRUE(nlohmann::json::accept(run.out)) << c.args << ": " << run.out;
        }
        if (c.status != 0 && !c.json && c.err.size()) {
            EXPECT_TRUE(run.out.empty()) << c.args << ": " << run.out;
            EXPECT_TRUE(oneLine(run.err)) << c.args << ": " << run.err;
        }
        for (const auto& fragment : c.out)
            EXPECT_NE(run.out.find(fragment), std::string::npos) << c.args << ": " << run.out;
        for (const auto& fragment : c.err)
            EXPECT_NE(run.err.find(fragment), std::string::npos) << c.args << ": " << run.err;
        // Neither the library's console line nor a bare status name stands
        // for the explanation.
        EXPECT_EQ(run.err.find("NotAvailable"), std::string::npos) << c.args << ": " << run.err;
        if (c.args.rfind("mesh", 0) == 0) {
            EXPECT_EQ(run.err.find("Error! No Link!"), std::string::npos) << run.err;
        }
    }
}

// A network left disabled by a change that stopped halfway reads like a
// missing link; the command the hint gives brings the link back.
TEST_F(CoaxctlE2E, TheHintsCommandEnablesADisabledNetwork) {
    auto scenario = coaxsim::makeScenario(3);
    scenario.enabled = false;
    startSimulator(scenario);
    const ToolRun before = coaxctl("status --json -i " + cable_->hostEnd());
    ASSERT_EQ(before.status, 0) << before.err;
    const auto document = nlohmann::json::parse(before.out);
    EXPECT_EQ(document["link_up"], false);
    ASSERT_TRUE(document["hint"].is_string()) << before.out;
    const std::string hint = document["hint"];
    const std::string lead = "enable it again with: coaxctl ";
    const std::size_t at = hint.find(lead);
    ASSERT_NE(at, std::string::npos) << hint;
    const ToolRun enabled = coaxctl(hint.substr(at + lead.size()));
    ASSERT_EQ(enabled.status, 0) << enabled.err;
    EXPECT_TRUE(sim->scenario().enabled);
    const ToolRun after = coaxctl("status -i " + cable_->hostEnd());
    EXPECT_NE(after.out.find("Link:              up\n"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("Hint:"), std::string::npos) << after.out;
}

// An adapter that answers every full-mesh read with its records for all
// nodes, each larger than the host's record: the host keeps the first, node
// 0's, whose entry for node 0 itself holds no figure. The rates into node 0
// are unknown, not 0, and the output says what the adapter sent.
TEST_F(CoaxctlE2E, OversizeFullMeshRecords) {
    auto scenario = coaxsim::makeScenario(3);
    scenario.oversend.fmrRecords = 4;
    scenario.oversend.fmrExtraEntries = 8;
    startSimulator(scenario);
    const ToolRun json = coaxctl("mesh --json -i " + cable_->hostEnd());
    ASSERT_EQ(json.status, 0) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_TRUE(document["note"].is_string()) << json.out;
    ASSERT_EQ(document["links"].size(), 6u) << json.out;
    for (const auto& link : document["links"]) {
        if (link["to"] == 0) EXPECT_TRUE(link["phy_rate_mbps"].is_null()) << link.dump();
        else EXPECT_TRUE(link["phy_rate_mbps"].is_number_integer()) << link.dump();
    }
    const ToolRun text = coaxctl("mesh -i " + cable_->hostEnd());
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream lines(text.out);
    std::map<std::string, std::string> intoNodeZero;  // row's node -> its cell in column 0
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        std::string from, first;
        if (cells >> from >> first && (from == "0" || from == "1" || from == "2")) intoNodeZero[from] = first;
    }
    EXPECT_EQ(intoNodeZero, (std::map<std::string, std::string>{{"0", "."}, {"1", "-"}, {"2", "-"}})) << text.out;
    EXPECT_NE(text.out.find("Note: the adapter sent full-mesh records larger than asked for"), std::string::npos)
        << text.out;
}

TEST_F(CoaxctlE2E, JsonObjectsOfOneListHaveTheSameKeys) {
    auto scenario = coaxsim::makeScenario(4, coaxsim::VersionMix::Mixed);
    scenario.nodes[2].versionWord = 0x70000000;  // a version the tool cannot name
    startSimulator(scenario);
    const ToolRun nodes = coaxctl("nodes --json -i " + cable_->hostEnd());
    ASSERT_EQ(nodes.status, 0) << nodes.err;
    const auto parsed = nlohmann::json::parse(nodes.out);
    ASSERT_EQ(parsed["nodes"].size(), 3u) << nodes.out;
    EXPECT_EQ(keySets(parsed["nodes"]).size(), 1u) << nodes.out;
    EXPECT_TRUE(parsed["nodes"][1]["moca_version"].is_null()) << nodes.out;
    const ToolRun status = coaxctl("status --json -i " + cable_->hostEnd());
    ASSERT_EQ(status.status, 0) << status.err;
    const auto statusParsed = nlohmann::json::parse(status.out);
    EXPECT_EQ(keySets(statusParsed["nodes"]).size(), 1u) << status.out;
    EXPECT_TRUE(statusParsed["nodes"][2]["moca_version"].is_null()) << status.out;
}

TEST_F(CoaxctlE2E, AnAnswerCutShortIsNamed) {
    startSimulator();
    sim->cutAnswersTo(32);  // the version answer without its record
    for (const std::string& args : {"status -i " + cable_->hostEnd(), std::string("status")}) {
        const ToolRun run = coaxctl(args);
        EXPECT_EQ(run.status, 1) << args;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(oneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find("the adapter's answer was cut short"), std::string::npos) << run.err;
    }
}

TEST_F(CoaxctlE2E, PasswordsWithANulAreRefused) {
    startSimulator();
    // bash's printf writes the NUL; nothing may reach the adapter.
    for (const char* input : {"\\x00thirteen char", "twelve chars\\x00four"}) {
        const ToolRun run = coaxctl("privacy on -i " + cable_->hostEnd() + " < <(printf '" + input + "\\n')");
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_NE(run.err.find("NUL"), std::string::npos) << run.err;
    }
    EXPECT_EQ(sim->requestCount(0x0201), 0u);  // no DisableOp: nothing was sent
    EXPECT_EQ(sim->requestCount(0x0202), 0u);
}

// A quiet adapter: log ends after its quiet second and says it saw nothing.
TEST_F(CoaxctlE2E, LogOfAQuietAdapterSaysSo) {
    startSimulator();
    const ToolRun run = coaxctl("log -i " + cable_->hostEnd());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("coaxctl: no messages from the adapter on " + cable_->hostEnd() + "\n"), std::string::npos)
        << run.err;
}

// coaxctl alone and config alone are commands now (UsageAsThePeersHaveIt).
TEST(CoaxctlUsage, UsageErrorsAreOneLineWithWhereToLook) {
    for (const char* args : {"frobnicate", "status --bogus", "status -i", "config drop", "privacy maybe",
                             "status extra", "config set --scan-whole-band maybe", "config set --channel x",
                             "status --follow", "upgrade", "monitor --interval 5", "config export",
                             "config show --with-password", "upgrade a.bin --wait=never", "log --channel 1250"}) {
        const ToolRun run = coaxctl(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_TRUE(oneLine(run.err)) << args << ": " << run.err;
        EXPECT_NE(run.err.find("try 'coaxctl --help'"), std::string::npos) << args << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << args;
    }
    // With --json the same mistake is a JSON object on stderr.
    const ToolRun json = coaxctl("status --json --bogus");
    EXPECT_EQ(json.status, 2);
    ASSERT_TRUE(nlohmann::json::accept(json.err)) << json.err;
    const auto error = nlohmann::json::parse(json.err);
    EXPECT_NE(error["error"].get<std::string>().find("--bogus"), std::string::npos);
    EXPECT_EQ(error["hint"], "try 'coaxctl --help'");
}

TEST(CoaxctlUsage, HelpAndVersion) {
    const ToolRun help = coaxctl("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* command :
         {"status", "discover", "upgrade IMAGE", "doctor", "log", "monitor", "config export FILE"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    // COMMAND --help: that command's usage only.
    const ToolRun upgradeHelp = coaxctl("upgrade --help");
    EXPECT_EQ(upgradeHelp.status, 0);
    EXPECT_EQ(upgradeHelp.out.rfind("usage: coaxctl upgrade", 0), 0u) << upgradeHelp.out;
    EXPECT_NE(upgradeHelp.out.find("--boot-rom"), std::string::npos);
    EXPECT_EQ(upgradeHelp.out.find("PHY rates between every pair"), std::string::npos) << upgradeHelp.out;
    const ToolRun version = coaxctl("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("coaxctl ") + coax::kVersion + "\n");
}

TEST_F(CoaxctlE2E, OptionSpellings) {
    startSimulator();
    // --opt=value, options after the command, and -- before the words.
    for (const std::string& args :
         {"status --interface=" + cable_->hostEnd(), "--interface " + cable_->hostEnd() + " status",
          "-i " + cable_->hostEnd() + " -- status", "status --json=  -i " + cable_->hostEnd()}) {
        const ToolRun run = coaxctl(args);
        if (args.find("--json=") != std::string::npos) {
            EXPECT_EQ(run.status, 2) << args;  // a flag takes no value
            continue;
        }
        EXPECT_EQ(run.status, 0) << args << ": " << run.err;
        EXPECT_NE(run.out.find("Interface:         " + cable_->hostEnd()), std::string::npos) << args;
    }
    ASSERT_EQ(coaxctl("config set --channel=1300 --scan-whole-band=off -i " + cable_->hostEnd()).status, 0);
    EXPECT_EQ(ramBlock(*sim).lof, 52u);
}

// The command-line habits of ip and systemctl: the tool alone shows the
// status, commands shorten to a unique beginning, help COMMAND, and a
// mistyped command is answered with the nearest one.
TEST_F(CoaxctlE2E, UsageAsThePeersHaveIt) {
    startSimulator();
    const std::string on = " -i " + cable_->hostEnd();
    const struct {
        std::string args;
        int status;
        std::string out;  // found in standard output
        std::string err;  // found in standard error
    } cases[] = {
        {"", 0, "Interface:         " + cable_->hostEnd(), ""},  // the search finds the one adapter
        {"stat" + on, 0, "Interface:         " + cable_->hostEnd(), ""},
        {"config" + on, 0, "Channel:                1150 MHz", ""},
        {"con sh" + on, 2, "", "config takes show, set"},
        {"help status", 0, "usage: coaxctl status", ""},
        {"help", 0, "usage: coaxctl COMMAND", ""},
        {"statsu" + on, 2, "", "unknown command statsu (did you mean status?)"},
        {"d" + on, 2, "", "'d' could be discover, doctor"},
        {"frobnicate", 2, "", "unknown command frobnicate; try"},
        {"--interface= status", 2, "", "--interface needs an interface name"},
        {"--follow", 2, "", "--follow needs a command"},
        {"config export -" + on, 0, "\"channel_mhz\": 1150", ""},
    };
    for (const auto& c : cases) {
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, c.status) << "coaxctl " << c.args << "\n" << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << "coaxctl " << c.args << "\n" << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << "coaxctl " << c.args << "\n" << run.err;
    }
    // config export - writes the document alone, as a file would hold it.
    const ToolRun exported = coaxctl("config export -" + on);
    EXPECT_TRUE(nlohmann::json::accept(exported.out)) << exported.out;
}

TEST_F(CoaxctlE2E, FailuresWithJsonAreObjectsWithErrorAndHint) {
    // Nothing on the cable.
    const ToolRun run = coaxctl("status --json -i " + cable_->hostEnd());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    ASSERT_TRUE(oneLine(run.err)) << run.err;
    const auto error = nlohmann::json::parse(run.err);
    EXPECT_EQ(error["error"], "no adapter answered on " + cable_->hostEnd());
    EXPECT_EQ(error["hint"], "check that the adapter is powered and cabled to it");
}

TEST_F(CoaxctlE2E, AnAdapterClaimingMoreNodesThanItsRecordHolds) {
    for (std::uint32_t claimed : {17u, 255u}) {
        auto scenario = coaxsim::makeScenario(16);
        scenario.reportedNodeCount = claimed;
        if (sim) sim->stop();
        startSimulator(scenario);
        const ToolRun nodes = coaxctl("nodes --json -i " + cable_->hostEnd());
        ASSERT_EQ(nodes.status, 0) << nodes.err;
        const auto parsed = nlohmann::json::parse(nodes.out);
        EXPECT_EQ(parsed["node_count"], claimed);
        EXPECT_EQ(parsed["nodes"].size(), 15u) << nodes.out;  // the 16 entries sent, less this adapter
        EXPECT_NE(parsed["node_count_note"].get<std::string>().find(std::to_string(claimed)), std::string::npos);
        const ToolRun status = coaxctl("status -i " + cable_->hostEnd());
        ASSERT_EQ(status.status, 0) << status.err;
        EXPECT_NE(status.out.find("claims " + std::to_string(claimed) + " nodes"), std::string::npos) << status.out;
    }
}

TEST_F(CoaxctlE2E, ConfigExportAndImportRoundTrip) {
    startSimulator();
    const std::string on = " -i " + cable_->hostEnd();
    ASSERT_EQ(
        coaxctl("config set --channel 1250 --scan-whole-band off --beacon-backoff 9 --preferred-coordinator on" + on)
            .status,
        0);
    ASSERT_EQ(coaxctl("privacy on" + on + " <<< 'abcdefghijklmnop'").status, 0);
    TempFile plain("coaxctl-export"), secret("coaxctl-export-secret");
    const ToolRun exported = coaxctl("config export " + plain.path() + on);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto file = nlohmann::json::parse(slurp(plain.path()));
    EXPECT_EQ(file["channel_mhz"], 1250);
    EXPECT_EQ(file["privacy"], true);
    EXPECT_FALSE(file.contains("privacy_password")) << file.dump();
    ASSERT_EQ(coaxctl("config export --with-password " + secret.path() + on).status, 0);
    EXPECT_EQ(nlohmann::json::parse(slurp(secret.path()))["privacy_password"], "abcdefghijklmnop");

    ASSERT_EQ(coaxctl("reset-defaults --yes" + on).status, 0);
    ASSERT_EQ(ramBlock(*sim).lof, 46u);
    // Without --yes and without a terminal, nothing is sent.
    const std::size_t disables = sim->requestCount(0x0201);
    const ToolRun unconfirmed = coaxctl("config import " + secret.path() + on + " </dev/null");
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_NE(unconfirmed.err.find("--yes"), std::string::npos) << unconfirmed.err;
    EXPECT_EQ(sim->requestCount(0x0201), disables);

    const ToolRun imported = coaxctl("config import --yes --json " + secret.path() + on);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const auto block = ramBlock(*sim);
    EXPECT_EQ(block.lof, 50u);
    EXPECT_EQ(block.scanMask, 0x400u);
    EXPECT_EQ(block.beaconBackoff, 9);
    EXPECT_EQ(block.mode, 4u);
    EXPECT_EQ(block.passwordEnabled, 1u);
    EXPECT_EQ(block.password, "abcdefghijklmnop");
    EXPECT_EQ(sim->requestCount(0x0201), disables + 1);  // one cycle for the whole file
    EXPECT_EQ(nlohmann::json::parse(imported.out)["channel_mhz"], 1250);
}

TEST_F(CoaxctlE2E, ConfigImportRefusesBadFilesBeforeSendingAnything) {
    startSimulator();
    TempFile file("coaxctl-import");
    struct Case {
        const char* content;
        const char* says;
    };
    for (const Case& c :
         {Case{"not json", "is not a JSON object"}, Case{R"({"band":"E","channel_mhz":525})", "holds band E settings"},
          Case{R"({"channel_mhz":1175})", "band D channels"}, Case{R"({"channel_mhz":"1250"})", "wrong kind"},
          Case{R"({"volume":11})", "unknown setting 'volume'"},
          Case{R"({"privacy":true,"privacy_password":"short"})", "12 to 17"}}) {
        std::ofstream(file.path()) << c.content;
        const ToolRun run = coaxctl("config import --yes " + file.path() + " -i " + cable_->hostEnd());
        EXPECT_EQ(run.status, 1) << c.content;
        EXPECT_TRUE(oneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.content << ": " << run.err;
    }
    EXPECT_EQ(sim->requestCount(0x0201), 0u);  // no DisableOp
}

}  // namespace

namespace {

// Ctrl-C at the password prompt: the terminal echoes again afterwards.
TEST(CoaxctlTerminal, CtrlCAtThePasswordPromptRestoresEcho) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(COAXCTL_BINARY, COAXCTL_BINARY, "privacy", "on", "-i", "nothing0", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find("Privacy password") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(seen.find("Privacy password"), std::string::npos) << seen;
    termios during{};
    bool quiet = false;
    for (int i = 0; i < 100 && !quiet; ++i) {
        ASSERT_EQ(tcgetattr(master, &during), 0);
        quiet = (during.c_lflag & ECHO) == 0;
        if (!quiet) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(quiet);  // the prompt has echo off
    ASSERT_EQ(write(master, "\x03", 1), 1);  // Ctrl-C, as typed
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 128 + SIGINT) << raw;
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    close(master);
}

}  // namespace
