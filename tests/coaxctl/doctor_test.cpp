// coaxctl doctor: one line per check with its fix, exit 0 only when
// everything needed works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "coaxctl_run.hpp"
#include "coaxsim/boot_rom_handover.hpp"
#include "unprivileged.hpp"

namespace {

using namespace coaxctltest;

class CoaxctlDoctor : public CoaxctlE2E {
protected:
    void TearDown() override {
        if (bridged_) std::system("ip link del cxbr0 2>/dev/null");
        if (sim) sim->stop();
        rom_.reset();
        CoaxctlE2E::TearDown();
    }
    // The check named key in doctor's JSON.
    static nlohmann::json check(const nlohmann::json& report, const std::string& key) {
        for (const auto& c : report["checks"])
            if (c["check"] == key) return c;
        return nullptr;
    }
    // The simulated adapter started again, waiting in its boot ROM.
    void restartInBootRom() {
        sim->stop();
        sim = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, coaxsim::makeScenario());
        rom_ = std::make_unique<coaxsim::BootRomHandOver>(*sim, cable_->adapterEnd());
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        ASSERT_TRUE(sim->enterBootRom());
    }
    bool bridged_ = false;
    std::unique_ptr<coaxsim::BootRomHandOver> rom_;
};

TEST_F(CoaxctlDoctor, EverythingWorks) {
    startSimulator();
    const ToolRun run = coaxctl("doctor -i " + cable_->hostEnd());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* line : {"\u2713 running as root\n", "is up\n", "has a carrier", "is not part of a bridge or bond",
                             "\u2713 an adapter answers at 02:00:00:0a:08:fc on ", ", node 0 of 3\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find("\u2717"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\u2713 the adapter on " + cable_->hostEnd() + " has a coax link: node 0 of 3\n"),
              std::string::npos)
        << run.out;
    // This test records the cable: another capture on the interface, named
    // and not a fault.
    EXPECT_NE(run.out.find("\u2713 other programs capture on " + cable_->hostEnd() + " too (not a problem): "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << run.out;
    // Without --interface it checks where the adapter is.
    const ToolRun found = coaxctl("doctor --json");
    ASSERT_EQ(found.status, 0) << found.out << found.err;
    EXPECT_EQ(check(nlohmann::json::parse(found.out), "interface_exists")["detail"],
              "interface " + cable_->hostEnd() + " exists");
}

TEST_F(CoaxctlDoctor, EachFaultHasItsLineAndFix) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string interface;
        const char* check;
        std::string says;
    };
    const std::string host = cable_->hostEnd();
    const Case cases[] = {
        {"no adapter", [] {}, host, "adapter", "no adapter answered on any Ethernet interface"},
        {"no such interface", [] {}, "nosuch0", "interface_exists", "list them with: ip -br link"},
        {"interface down", [&] { cable_->setUp(host, false); }, host, "interface_up",
         "sudo ip link set " + host + " up"},
        {"in a bridge",
         [&] {
             cable_->setUp(host, true);
             bridged_ =
                 std::system(("ip link add cxbr0 type bridge && ip link set " + host + " master cxbr0").c_str()) == 0;
             ASSERT_TRUE(bridged_);
             startSimulator();
         },
         host, "not_enslaved",
         "enslaved to cxbr0: it takes the adapter's frames; the adapter still answers on " + host},
        {"in a bridge, the adapter silent", [&] { sim->stop(); }, host, "not_enslaved",
         "enslaved to cxbr0: it takes the adapter's frames; no adapter answers on " + host},
        {"boot ROM",
         [&] {
             std::system("ip link del cxbr0 2>/dev/null");
             bridged_ = false;
             restartInBootRom();
         },
         host, "adapter", "coaxctl upgrade --boot-rom IMAGE --interface " + host},
    };
    for (const Case& c : cases) {
        c.arrange();
        if (HasFatalFailure()) return;
        const ToolRun run = coaxctl("doctor --json -i " + c.interface);
        EXPECT_EQ(run.status, 1) << c.name;
        ASSERT_TRUE(nlohmann::json::accept(run.out)) << c.name << ": " << run.out << run.err;
        const auto report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["ok"], false) << c.name;
        const auto failed = check(report, c.check);
        ASSERT_FALSE(failed.is_null()) << c.name << ": " << run.out;
        EXPECT_EQ(failed["ok"], false) << c.name << ": " << run.out;
        const std::string both = failed["detail"].get<std::string>() + " " +
                                 (failed["fix"].is_null() ? std::string() : failed["fix"].get<std::string>());
        EXPECT_NE(both.find(c.says), std::string::npos) << c.name << ": " << both;
        const ToolRun text = coaxctl("doctor -i " + c.interface);
        EXPECT_NE(text.out.find("\u2717 "), std::string::npos) << c.name << ": " << text.out;
    }
}

TEST_F(CoaxctlDoctor, WithoutPrivilegesThePermissionIsTheFirstFix) {
    startSimulator();
    // The same binary as an unprivileged user with no capabilities.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all";
    const ToolRun doctor = coaxctl("doctor -i " + cable_->hostEnd(), asNobody);
    EXPECT_EQ(doctor.status, 1) << doctor.err;
    // No helper is installed where this build looks for it.
    EXPECT_EQ(doctor.out.rfind("\u2717 no permission to capture: a packet socket cannot be opened (Operation not "
                               "permitted; this user may not run the capture helper ",
                               0),
              0u)
        << doctor.out;
    EXPECT_NE(doctor.out.find("): run as root, or grant the right once with: sudo setcap cap_net_raw=eip '"),
              std::string::npos)
        << doctor.out;
    const ToolRun status = coaxctl("status -i " + cable_->hostEnd(), asNobody);
    EXPECT_EQ(status.status, 1);
    EXPECT_TRUE(oneLine(status.err)) << status.err;
    EXPECT_NE(status.err.find("no permission to capture on " + cable_->hostEnd()), std::string::npos) << status.err;
}

// A user without any capability reaches the adapter through a helper that
// holds CAP_NET_RAW and that this user may run; a helper the user may not
// run (outside its group) leaves the permission as the one fix.
TEST_F(CoaxctlDoctor, ThroughTheCaptureHelperNobodyNeedsACapability) {
    startSimulator();
    coaxtest::PrivilegedHelper helper(CAPTURE_HELPER);
    ASSERT_FALSE(helper.path().empty()) << helper.why();
    struct Case {
        const char* name;
        const char* mode;  // of the helper copy, owned by root:root
        bool served;
        const char* doctorSays;
    };
    for (const Case& c : {Case{"a helper this user may run", "0755", true, "captures through the capture helper"},
                          Case{"a helper for its group only", "0750", false, "Permission denied"}}) {
        ASSERT_EQ(std::system(("chown root:root '" + helper.path() + "' && chmod " + c.mode + " '" + helper.path() +
                               "' && setcap cap_net_raw=ep '" + helper.path() + "'")
                                  .c_str()),
                  0)
            << c.name;
        const std::string asNobody = "env COAX_CAPTURE_HELPER='" + helper.path() +
                                     "' setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all";
        const ToolRun doctor = coaxctl("doctor -i " + cable_->hostEnd(), asNobody);
        EXPECT_EQ(doctor.status, c.served ? 0 : 1) << c.name << ": " << doctor.out << doctor.err;
        EXPECT_NE(doctor.out.find(c.doctorSays), std::string::npos) << c.name << ": " << doctor.out;
        EXPECT_EQ(doctor.out.find("no permission") == std::string::npos, c.served) << c.name << ": " << doctor.out;
        const ToolRun status = coaxctl("status -i " + cable_->hostEnd(), asNobody);
        if (c.served) {
            EXPECT_EQ(status.status, 0) << c.name << ": " << status.err;
            EXPECT_NE(status.out.find("Interface:         " + cable_->hostEnd() + "\n"), std::string::npos)
                << status.out;
            EXPECT_NE(status.out.find("Link:              up\n"), std::string::npos) << status.out;
        } else {
            EXPECT_EQ(status.status, 1) << c.name;
            EXPECT_TRUE(oneLine(status.err)) << status.err;
            EXPECT_NE(status.err.find("no permission to capture on " + cable_->hostEnd()), std::string::npos)
                << status.err;
        }
    }

    // The search hears a boot ROM's Request through the helper too.
    ASSERT_EQ(std::system(("chmod 0755 '" + helper.path() + "'").c_str()), 0);
    restartInBootRom();
    if (HasFatalFailure()) return;
    const ToolRun found = coaxctl("discover --json", "env COAX_CAPTURE_HELPER='" + helper.path() +
                                                         "' setpriv --reuid=65534 --regid=65534 --clear-groups "
                                                         "--inh-caps=-all");
    ASSERT_EQ(found.status, 0) << found.err;
    bool heard = false;
    const nlohmann::json report = nlohmann::json::parse(found.out);
    for (const auto& a : report["adapters"])
        heard = heard || (a["interface"] == cable_->hostEnd() && a["state"] == "boot-rom");
    EXPECT_TRUE(heard) << found.out;
}

TEST_F(CoaxctlDoctor, TheOneCapabilityACaptureNeedsIsEnough) {
    startSimulator();
    // A copy of the binary holding CAP_NET_RAW alone, run by nobody.
    TempFile copy("coaxctl-raw-only");
    ASSERT_EQ(std::system(("cp '" COAXCTL_BINARY "' " + copy.path() + " && chmod 755 " + copy.path() +
                           " && setcap cap_net_raw=eip " + copy.path())
                              .c_str()),
              0);
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    const ToolRun doctor = coaxctlAt(copy.path(), "doctor -i " + cable_->hostEnd(), asNobody);
    EXPECT_EQ(doctor.status, 0) << doctor.out << doctor.err;
    EXPECT_EQ(doctor.out.rfind("\u2713 this program may capture (it opened a packet socket)\n", 0), 0u) << doctor.out;
    const ToolRun status = coaxctlAt(copy.path(), "status -i " + cable_->hostEnd(), asNobody);
    EXPECT_EQ(status.status, 0) << status.err;
}

}  // namespace
