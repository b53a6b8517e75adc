// Why only the capture helper holds CAP_NET_RAW: a Qt program loads a user's
// plugin when the environment names it. Coax Console, run offscreen by a
// user without privileges, loads a style plugin that tries to open a packet
// socket; with the capabilities the package gives the console (none) the
// kernel refuses it, while the same console file holding CAP_NET_RAW, as
// earlier packages set it up, hands the capability to the plugin.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "unprivileged.hpp"

namespace {

struct Case {
    const char* name;
    const char* fileCapabilities;  // of the console's file; empty: none
    const char* probeSaw;
};

class PluginInjection : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char dir[] = "/tmp/coax-probe-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
        const std::string setup = "chmod 0777 '" + dir_ + "' && mkdir -p '" + dir_ + "/plugins/styles' && cp '" +
                                  PROBE_PLUGIN + "' '" + dir_ + "/plugins/styles/' && cp '" + CONSOLE_BINARY + "' '" +
                                  dir_ + "/coaxconsole' && chmod -R a+rX '" + dir_ + "'";
        ASSERT_EQ(std::system(setup.c_str()), 0);
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string dir_;
};

TEST_P(PluginInjection, ThePluginHoldsWhatTheConsoleHolds) {
    const Case& c = GetParam();
    const std::string console = dir_ + "/coaxconsole";
    const std::string caps = *c.fileCapabilities ? "setcap " + std::string(c.fileCapabilities) + " '" + console + "'"
                                                 : "setcap -r '" + console + "' 2>/dev/null; true";
    ASSERT_EQ(std::system(caps.c_str()), 0) << c.name;
    // What the file holds is what was meant.
    const std::string held = "getcap '" + console + "' | grep -q cap_net_raw";
    EXPECT_EQ(std::system(held.c_str()) == 0, *c.fileCapabilities != '\0') << c.name;

    coaxtest::PrivilegedHelper helper(HELPER_BINARY);
    ASSERT_FALSE(helper.path().empty()) << helper.why();
    const std::string report = dir_ + "/report";
    const std::string command = "env -i HOME='" + dir_ + "' QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH='" + dir_ +
                                "/plugins' QT_STYLE_OVERRIDE=coaxprobe COAX_PROBE_REPORT='" + report +
                                "' COAX_CAPTURE_HELPER='" + helper.path() +
                                "' timeout -s KILL 60 setpriv --reuid=65534 --regid=65534 --clear-groups "
                                "--inh-caps=-all '" +
                                console + "' >/dev/null 2>&1";
    std::system(command.c_str());
    std::ifstream in(report);
    ASSERT_TRUE(in) << c.name << ": the plugin was not loaded (no report)";
    std::stringstream saw;
    saw << in.rdbuf();
    EXPECT_EQ(saw.str(), c.probeSaw) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Console, PluginInjection,
                         ::testing::Values(Case{"as the package installs it", "", "EPERM"},
                                           Case{"holding CAP_NET_RAW itself", "cap_net_raw=ep", "opened"}),
                         [](const auto& info) { return info.index == 0 ? "NoCapability" : "WithCapability"; });

}  // namespace
