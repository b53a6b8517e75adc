// coaxctl as a user runs it, against the simulated adapter on a cable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cable_fixture.hpp"
#include "coaxsim/simulator.hpp"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

std::string slurp(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

ToolRun coaxctl(const std::string& args) {
    char errPath[] = "/tmp/coaxctl-e2e-stderr-XXXXXX";  // tests run side by side
    const int fd = mkstemp(errPath);
    if (fd >= 0) close(fd);
    ToolRun run;
    // bash, for here-strings in the arguments.
    const std::string command = "'" COAXCTL_BINARY "' " + args + " 2>" + errPath;
    FILE* pipe = popen(("bash -c \"" + command + "\"").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = slurp(errPath);
    std::remove(errPath);
    return run;
}

bool oneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

class CoaxctlE2E : public coaxtest::CableFixture {
protected:
    void startSimulator(coaxsim::Scenario scenario = coaxsim::makeScenario()) {
        sim = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, scenario);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    void TearDown() override {
        if (sim) sim->stop();
        CableFixture::TearDown();
    }
    static constexpr std::uint8_t kDeviceNode = 0xfc;
    std::unique_ptr<coaxsim::Simulator> sim;
};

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
    EXPECT_NE(run.out.find("\n0*  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n1(NC) "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-30 dBm"), std::string::npos);
    EXPECT_NE(run.out.find(coax::mgmt::macText(scenario.nodes[2].mac)), std::string::npos);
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
                                     "\"link_up\":false,\"own_node\":0,\"coordinator\":1,\"node_count\":2,\"nodes\":[";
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
    cable_->setUp(cable_->hostEnd(), false);
    const ToolRun down = coaxctl("status -i " + cable_->hostEnd());
    EXPECT_EQ(down.status, 1);
    EXPECT_NE(down.err.find("is down"), std::string::npos) << down.err;
}

coaxsim::EnableParams ramBlock(const coaxsim::Simulator& sim) {
    return coaxsim::decodeEnableBlock(sim.scenario().enableBlock);
}

TEST_F(CoaxctlE2E, ConfigSetChangesTheAdaptersBlock) {
    startSimulator();
    const ToolRun run = coaxctl("config set --channel 1250 --scan off --beacon-backoff 9 --preferred-nc on --json -i " +
                                cable_->hostEnd());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"band\":\"D\",\"channel_mhz\":1250,\"scan_whole_band\":false,\"beacon_backoff\":9,"
              "\"preferred_coordinator\":true,\"privacy\":false,\"mac\":\"" +
                  coax::mgmt::macText(coaxsim::adapterMac(sim->scenario())) + "\"}\n");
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
    for (const char* args : {"--channel 575", "--channel 1175", "--beacon-backoff 16"}) {
        const ToolRun run = coaxctl(std::string("config set ") + args + " -i " + cable_->hostEnd());
        EXPECT_EQ(run.status, 1) << args;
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
    ASSERT_EQ(coaxctl("config set --channel 525 --scan off -i " + cable_->hostEnd()).status, 0);
    EXPECT_EQ(ramBlock(*sim).lof, 21u);
    const ToolRun run = coaxctl("reset-defaults -i " + cable_->hostEnd());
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
    EXPECT_NE(nodes.out.find("\"tx_rate_mbps\":" + std::to_string(scenario.nodes[2].phyRateBps / 1000000)),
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
        const ToolRun run =
            coaxctl("privacy on -i " + cable_->hostEnd() + " < <(printf '" + input + "\\n')");
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_NE(run.err.find("NUL"), std::string::npos) << run.err;
    }
    EXPECT_EQ(sim->requestCount(0x0201), 0u);  // no DisableOp: nothing was sent
    EXPECT_EQ(sim->requestCount(0x0202), 0u);
}

TEST(CoaxctlUsage, UnknownCommandsAndOptions) {
    for (const char* args : {"", "frobnicate", "status --bogus", "status -i", "config", "config drop", "privacy maybe",
                             "status extra", "config set --scan maybe", "config set --channel x"}) {
        const ToolRun run = coaxctl(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("usage: coaxctl"), std::string::npos) << args;
    }
    const ToolRun help = coaxctl("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("status"), std::string::npos);
}

}  // namespace
