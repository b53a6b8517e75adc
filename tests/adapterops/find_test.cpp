// adapterops::findAdapters end to end: simulated adapters on cables of their
// own beside an idle one, one of them in its boot ROM; what each interface
// gave, in the order asked, and each adapter told once on the caller's
// thread.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coax/mgmt_frame.hpp"
#include "coaxsim/boot_rom_handover.hpp"
#include "coaxsim/simulator.hpp"
#include "find.hpp"
#include "virtual_cable.hpp"

namespace {

class FindAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        COAXTEST_REQUIRE_CABLE(running_, "fx");
        COAXTEST_REQUIRE_CABLE(rom_, "fy");
        COAXTEST_REQUIRE_CABLE(idle_, "fz");
        runningSim_ = std::make_unique<coaxsim::Simulator>(running_->adapterEnd());
        runningSim_->setFwVersion(kFirmware);
        std::string error;
        ASSERT_TRUE(runningSim_->start(&error)) << error;
        romSim_ = std::make_unique<coaxsim::Simulator>(rom_->adapterEnd());
        handOver_ = std::make_unique<coaxsim::BootRomHandOver>(*romSim_, rom_->adapterEnd());
        ASSERT_TRUE(romSim_->start(&error)) << error;
        ASSERT_TRUE(romSim_->enterBootRom());
    }
    void TearDown() override {
        if (romSim_) romSim_->stop();
        handOver_.reset();
        if (runningSim_) runningSim_->stop();
    }
    std::vector<std::string> hostEnds() const { return {idle_->hostEnd(), rom_->hostEnd(), running_->hostEnd()}; }

    static constexpr std::uint32_t kFirmware = 0x40030004;
    std::unique_ptr<coaxtest::VirtualCable> running_, rom_, idle_;
    std::unique_ptr<coaxsim::Simulator> runningSim_, romSim_;
    std::unique_ptr<coaxsim::BootRomHandOver> handOver_;
};

TEST_F(FindAdapters, EachInterfaceGivesWhatIsBehindItAndEachAdapterIsToldOnce) {
    if (IsSkipped() || HasFatalFailure()) return;
    std::map<std::string, int> told;
    bool onCallersThread = true;
    const auto caller = std::this_thread::get_id();
    adapterops::SearchLimits limits;
    limits.bootRomListen = std::chrono::milliseconds(550);  // every boot ROM is heard
    limits.onFound = [&](const adapterops::FoundAdapter& a) {
        ++told[a.interface];
        onCallersThread = onCallersThread && std::this_thread::get_id() == caller;
    };
    const adapterops::Search s = adapterops::findAdapters(hostEnds(), limits);
    EXPECT_EQ(s.interfaces, hostEnds());
    ASSERT_EQ(s.adapters.size(), 2u);
    // In the order asked: the boot ROM's cable before the running adapter's.
    const adapterops::FoundAdapter& rom = s.adapters[0];
    EXPECT_EQ(rom.interface, rom_->hostEnd());
    EXPECT_TRUE(rom.bootRom);
    EXPECT_EQ(rom.node, coax::mgmt::kDefaultDeviceNode);
    EXPECT_FALSE(rom.firmware);
    const adapterops::FoundAdapter& running = s.adapters[1];
    EXPECT_EQ(running.interface, running_->hostEnd());
    EXPECT_FALSE(running.bootRom);
    EXPECT_EQ(running.firmware, std::optional<std::uint32_t>(kFirmware));
    ASSERT_TRUE(running.mac);
    EXPECT_EQ(coax::mgmt::macText(*running.mac), coax::mgmt::macText(coaxsim::adapterMac(runningSim_->scenario())));
    // The idle cable stayed silent: no adapter, and no problem to name.
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(told, (std::map<std::string, int>{{rom_->hostEnd(), 1}, {running_->hostEnd(), 1}}));
    EXPECT_TRUE(onCallersThread);
}

TEST_F(FindAdapters, WhatWentWrongIsNamedPerInterface) {
    if (IsSkipped() || HasFatalFailure()) return;
    runningSim_->updateScenario([](coaxsim::Scenario& sc) { sc.refusedOps[coax::mgmt::op::Version] = -1; });
    const adapterops::Search s = adapterops::findAdapters({running_->hostEnd(), "nosuch0"}, {});
    EXPECT_TRUE(s.adapters.empty());
    ASSERT_EQ(s.problems.size(), 2u);
    EXPECT_EQ(s.problems[0].interface, running_->hostEnd());
    EXPECT_EQ(s.problems[0].kind, adapterops::InterfaceProblem::Refused);
    EXPECT_FALSE(s.problems[0].detail.empty());
    EXPECT_EQ(s.problems[1].interface, "nosuch0");
    EXPECT_EQ(s.problems[1].kind, adapterops::InterfaceProblem::CannotOpen);
    EXPECT_FALSE(s.problems[1].detail.empty());
}

}  // namespace
