// An interrupt or a termination at each step of each change command: the
// tool finishes the cycle it started, so the adapter's network is enabled
// again in every case, then says so and ends with 128 + the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "coax/mgmt_frame.hpp"
#include "coaxctl_run.hpp"

namespace {

using namespace coaxctltest;
using namespace std::chrono_literals;
namespace mgmt = coax::mgmt;

enum class Step { Disable, FlashLoad, Enable };

struct InterruptCase {
    friend void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::vector<std::string> args;  // after --interface
    Step step;
    int signal;
    int extraSignals = 0;  // sent after the first, while the cycle still runs
};

class CoaxctlInterrupt : public CoaxctlE2E, public ::testing::WithParamInterface<InterruptCase> {};

// Index of the first request with this ctrl, or -1.
int indexOf(const std::vector<coaxsim::ReceivedRequest>& seen, std::uint16_t ctrl) {
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i].ctrl == ctrl) return static_cast<int>(i);
    return -1;
}

TEST_P(CoaxctlInterrupt, TheCycleIsFinishedFirst) {
    const InterruptCase& c = GetParam();
    startSimulator();
    TempFile settings("settings.json");
    std::ofstream(settings.path()) << "{\"channel_mhz\": 1200}\n";
    // Every answer comes 300 ms after its request: time to land the signal
    // while the tool waits for the step's answer.
    sim->setResponseDelay(300ms);

    TempFile errors("stderr.txt");
    std::vector<std::string> words{COAXCTL_BINARY};
    for (const std::string& a : c.args) words.push_back(a == "FILE" ? settings.path() : a);
    words.push_back("--interface");
    words.push_back(cable_->hostEnd());
    const pid_t child = fork();
    if (child == 0) {
        if (FILE* err = std::fopen(errors.path().c_str(), "w")) dup2(fileno(err), STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);

    // Wait until the request of the step has reached the adapter.
    bool landed = false;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!landed && std::chrono::steady_clock::now() < end) {
        const auto seen = sim->requests();
        const int disable = indexOf(seen, mgmt::DisableOp);
        if (disable >= 0) {
            switch (c.step) {
                case Step::Disable: landed = true; break;
                case Step::FlashLoad: landed = static_cast<int>(seen.size()) > disable + 1; break;
                case Step::Enable: landed = indexOf(seen, mgmt::EnableOp) >= 0; break;
            }
        }
        if (!landed) std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(landed) << c.name << ": the step's request never came";
    kill(child, c.signal);
    for (int i = 0; i < c.extraSignals; ++i) {
        std::this_thread::sleep_for(20ms);
        kill(child, c.signal);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << c.name << ": ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 128 + c.signal) << c.name;

    const std::string said = slurp(errors.path());
    EXPECT_TRUE(sim->scenario().enabled) << c.name << ": the adapter's network was left disabled\n" << said;
    EXPECT_NE(indexOf(sim->requests(), mgmt::EnableOp), -1) << c.name;
    EXPECT_NE(
        said.find("after the change was finished: the adapter's network on " + cable_->hostEnd() + " is enabled again"),
        std::string::npos)
        << c.name << ": " << said;
    if (c.extraSignals > 0) {
        EXPECT_NE(said.find("finishing the change first"), std::string::npos) << c.name << ": " << said;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, CoaxctlInterrupt,
    ::testing::Values(
        InterruptCase{"config set, Ctrl-C at Disable", {"config", "set", "--channel", "1200"}, Step::Disable, SIGINT},
        InterruptCase{
            "config set, SIGTERM at the flash load", {"config", "set", "--channel", "1200"}, Step::FlashLoad, SIGTERM},
        InterruptCase{"config set, Ctrl-C at Enable", {"config", "set", "--channel", "1200"}, Step::Enable, SIGINT},
        InterruptCase{"privacy off, SIGTERM at Disable", {"privacy", "off"}, Step::Disable, SIGTERM},
        InterruptCase{"privacy off, Ctrl-C at the flash load", {"privacy", "off"}, Step::FlashLoad, SIGINT},
        InterruptCase{"privacy off, SIGTERM at Enable", {"privacy", "off"}, Step::Enable, SIGTERM},
        InterruptCase{"reset-defaults, Ctrl-C at Disable", {"reset-defaults", "--yes"}, Step::Disable, SIGINT},
        InterruptCase{
            "reset-defaults, SIGTERM at the flash load", {"reset-defaults", "--yes"}, Step::FlashLoad, SIGTERM},
        InterruptCase{"reset-defaults, three Ctrl-C at Enable", {"reset-defaults", "--yes"}, Step::Enable, SIGINT, 2},
        InterruptCase{
            "config import, SIGTERM at Disable", {"config", "import", "FILE", "--yes"}, Step::Disable, SIGTERM},
        InterruptCase{"config import, three Ctrl-C at the flash load",
                      {"config", "import", "FILE", "--yes"},
                      Step::FlashLoad,
                      SIGINT,
                      2},
        InterruptCase{"config import, Ctrl-C at Enable", {"config", "import", "FILE", "--yes"}, Step::Enable, SIGINT}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
