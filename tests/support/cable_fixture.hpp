// Fixture base for end-to-end tests over a virtual cable. SetUp creates a
// cable and records its host end; a failing test leaves
// <capture dir>/<suite>.<test>.pcap behind (COAX_TEST_CAPTURES, default ".");
// COAX_KEEP_CAPTURES=1 keeps every test's capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "virtual_cable.hpp"

namespace coaxtest {

class CableFixture : public ::testing::Test {
protected:
    void SetUp() override {
        COAXTEST_REQUIRE_CABLE(cable_, "cx");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const char* dir = std::getenv("COAX_TEST_CAPTURES");
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        cable_->record(std::string(dir && *dir ? dir : ".") + "/" + name + ".pcap");
    }
    void TearDown() override {
        const char* keep = std::getenv("COAX_KEEP_CAPTURES");
        if (cable_) cable_->stopRecording(HasFailure() || (keep && std::string(keep) == "1"));
    }
    std::unique_ptr<VirtualCable> cable_;
};

}  // namespace coaxtest
