// Fixtures for end-to-end tests: the simulated adapter on the adapter end
// of a cable, and (AttachedAdapter) the process's link attached to the host
// end.
#pragma once

#include <memory>
#include <string>

#include "cable_fixture.hpp"
#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"

namespace coaxtest {

class SimulatedAdapter : public CableFixture {
protected:
    void SetUp() override {
        CableFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sim = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd());
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    void TearDown() override {
        if (sim) sim->stop();
        CableFixture::TearDown();
    }
    std::unique_ptr<coaxsim::Simulator> sim;
};

class AttachedAdapter : public SimulatedAdapter {
protected:
    // The text callback the link is created with (mdif_Init keeps the first
    // one it is given in a process).
    virtual mdif_put_fn textSink() { return nullptr; }
    void SetUp() override {
        SimulatedAdapter::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(mdif_Init(textSink(), nullptr));
        ASSERT_TRUE(mdif_Attach(cable_->hostEnd().c_str(), MDIF_DEVICE_NODE));
    }
    void TearDown() override {
        mdif_Detach();
        SimulatedAdapter::TearDown();
    }
};

}  // namespace coaxtest
