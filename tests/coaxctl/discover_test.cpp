// coaxctl discover, and the same search behind every command given no
// --interface: two adapters on two cables, one of them in its boot ROM.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "coax/mgmt_frame.hpp"
#include "coaxctl_run.hpp"
#include "coaxsim/boot_rom_handover.hpp"

namespace {

using namespace coaxctltest;

class CoaxctlDiscover : public CoaxctlE2E {
protected:
    // A second cable with an adapter waiting in its boot ROM.
    void startBootRomOnSecondCable() {
        COAXTEST_REQUIRE_CABLE(second_, "cy");
        romSim_ = std::make_unique<coaxsim::Simulator>(second_->adapterEnd(), kDeviceNode, coaxsim::makeScenario());
        rom_ = std::make_unique<coaxsim::BootRomHandOver>(*romSim_, second_->adapterEnd());
        std::string error;
        ASSERT_TRUE(romSim_->start(&error)) << error;
        ASSERT_TRUE(romSim_->enterBootRom());
    }
    void TearDown() override {
        if (romSim_) romSim_->stop();
        rom_.reset();
        romSim_.reset();
        second_.reset();
        CoaxctlE2E::TearDown();
    }
    std::unique_ptr<coaxtest::VirtualCable> second_;
    std::unique_ptr<coaxsim::Simulator> romSim_;
    std::unique_ptr<coaxsim::BootRomHandOver> rom_;
};

TEST_F(CoaxctlDiscover, ListsARunningAdapterAndABootRom) {
    auto scenario = coaxsim::makeScenario();
    scenario.fwVersion = coaxsim::makeFwVersion(false, true, 3, 4);
    startSimulator(scenario);
    startBootRomOnSecondCable();
    if (IsSkipped() || HasFatalFailure()) return;

    const ToolRun json = coaxctl("discover --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    ASSERT_EQ(parsed["adapters"].size(), 2u) << json.out;
    const auto& running = parsed["adapters"][0];
    EXPECT_EQ(running["interface"], cable_->hostEnd());
    EXPECT_EQ(running["state"], "running");
    EXPECT_EQ(running["firmware"], "G2.3.4");
    EXPECT_EQ(running["mac"], coax::mgmt::macText(coaxsim::adapterMac(sim->scenario())));
    EXPECT_TRUE(running["hint"].is_null());
    const auto& waiting = parsed["adapters"][1];
    EXPECT_EQ(waiting["interface"], second_->hostEnd());
    EXPECT_EQ(waiting["state"], "boot-rom");
    EXPECT_TRUE(waiting["firmware"].is_null());
    EXPECT_NE(waiting["hint"].get<std::string>().find("coaxctl upgrade --boot-rom"), std::string::npos);

    const ToolRun text = coaxctl("discover");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(cable_->hostEnd() + " "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("running   " + running["mac"].get<std::string>() + " G2.3.4"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("boot-rom"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("coaxctl upgrade --boot-rom IMAGE --interface " + second_->hostEnd()), std::string::npos);

    // Without --interface a command takes the one running adapter.
    const ToolRun status = coaxctl("status");
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Interface:         " + cable_->hostEnd()), std::string::npos);
}

TEST_F(CoaxctlDiscover, CommandsWithoutInterfaceNameWhatTheSearchFound) {
    startBootRomOnSecondCable();
    if (IsSkipped() || HasFatalFailure()) return;
    // Only a boot ROM: the command says so, with the fix.
    const ToolRun onlyRom = coaxctl("status");
    EXPECT_EQ(onlyRom.status, 1);
    EXPECT_TRUE(oneLine(onlyRom.err)) << onlyRom.err;
    EXPECT_NE(onlyRom.err.find("waits in its boot ROM"), std::string::npos) << onlyRom.err;
    // Named, the silent interface is explained the same way.
    const ToolRun named = coaxctl("status -i " + second_->hostEnd());
    EXPECT_NE(named.err.find("waits in its boot ROM"), std::string::npos) << named.err;

    // Two running adapters: the tool does not pick one for the user.
    startSimulator();
    romSim_->stop();
    rom_.reset();
    romSim_ = std::make_unique<coaxsim::Simulator>(second_->adapterEnd(), kDeviceNode, coaxsim::makeScenario());
    std::string error;
    ASSERT_TRUE(romSim_->start(&error)) << error;
    const ToolRun two = coaxctl("status");
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find("adapters answer on " + cable_->hostEnd() + ", " + second_->hostEnd()), std::string::npos)
        << two.err;
    EXPECT_NE(two.err.find("--interface"), std::string::npos);
    const ToolRun both = coaxctl("discover --json");
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(nlohmann::json::parse(both.out)["adapters"].size(), 2u);
}

TEST_F(CoaxctlDiscover, EachEmptySearchNamesItsCause) {
    struct Case {
        const char* name;
        std::function<void(coaxsim::Simulator&)> fault;  // null: no adapter at all
        const char* says;
    };
    const Case cases[] = {
        {"nobody", nullptr, "no adapter answered on any Ethernet interface (tried "},
        {"cut answers", [](coaxsim::Simulator& s) { s.cutAnswersTo(32); }, "the adapter's answer was cut short"},
        {"refused",
         [](coaxsim::Simulator& s) {
             s.updateScenario([](coaxsim::Scenario& sc) { sc.refusedOps[coax::mgmt::op::Version] = -1; });
         },
         "refused the version request with status "},
    };
    for (const Case& c : cases) {
        if (sim) sim->stop();
        sim.reset();
        if (c.fault) {
            startSimulator();
            c.fault(*sim);
        }
        for (const char* command : {"discover", "status"}) {
            const ToolRun run = coaxctl(command);
            EXPECT_EQ(run.status, 1) << c.name << ", " << command;
            EXPECT_TRUE(oneLine(run.err)) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ", " << command << ": " << run.err;
        }
        const ToolRun json = coaxctl("discover --json");
        EXPECT_EQ(json.status, 1);
        EXPECT_EQ(nlohmann::json::parse(json.out)["adapters"].size(), 0u) << json.out;
        EXPECT_NE(nlohmann::json::parse(json.err)["error"].get<std::string>().find(c.says), std::string::npos);
    }
}

TEST_F(CoaxctlDiscover, StrayAnswersOnlyAreNamed) {
    startSimulator();
    sim->withholdAll(true);
    // While the adapter withholds its own answers, answers to a request
    // nobody made keep arriving.
    std::atomic<bool> stop{false};
    std::thread stray([&] {
        std::vector<std::uint8_t> payload(8 + 60, 0);
        payload[7] = 2;  // echoes op_id 2 (MAC control), never asked by the search
        while (!stop) {
            sim->injectRaw(0x0284, payload);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const ToolRun discover = coaxctl("discover");
    const ToolRun status = coaxctl("status");
    stop = true;
    stray.join();
    for (const ToolRun* run : {&discover, &status}) {
        EXPECT_EQ(run->status, 1);
        EXPECT_TRUE(oneLine(run->err)) << run->err;
        EXPECT_NE(run->err.find("only stray answers on " + cable_->hostEnd()), std::string::npos) << run->err;
    }
}

}  // namespace
