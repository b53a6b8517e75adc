// The console loader as scripts use it: exit status 0 when the boot ROM
// accepted the image, 1 otherwise.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "boot_rom_runner.hpp"
#include "cable_fixture.hpp"
#include "images.hpp"
#include "unprivileged.hpp"

extern char** environ;

namespace {

int runMld(std::vector<std::string> args) {
    args.insert(args.begin(), MLD_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, MLD_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class MldProgram : public coaxtest::CableFixture {};

TEST_F(MldProgram, ExitStatusFollowsTheOutcome) {
    romtest::TempFile image(romtest::rawImage(1024));
    coaxsim::bootrom::Runner rom(cable_->adapterEnd(), {});
    std::string why;
    ASSERT_TRUE(rom.start(&why)) << why;
    EXPECT_EQ(runMld({"-f", image.path(), "-t", "252", "-i", cable_->hostEnd()}), 0);
    EXPECT_EQ(runMld({"-f", "/nonexistent/image.bin", "-t", "252", "-i", cable_->hostEnd()}), 1);
    EXPECT_EQ(runMld({"--version"}), 0);
    EXPECT_EQ(runMld({}), 2);
}

}  // namespace

namespace {

// A user without the right to capture downloads through the capture helper.
TEST_F(MldProgram, DownloadsThroughTheCaptureHelperWithoutPrivileges) {
    coaxtest::PrivilegedHelper helper(CAPTURE_HELPER);
    ASSERT_FALSE(helper.path().empty()) << helper.why();
    romtest::TempFile image(romtest::rawImage(1024));
    chmod(image.path().c_str(), 0644);
    coaxsim::bootrom::Runner rom(cable_->adapterEnd(), {});
    std::string why;
    ASSERT_TRUE(rom.start(&why)) << why;
    const auto run = coaxtest::runUnprivileged(
        {MLD_PROGRAM, "-f", image.path(), "-t", "252", "-i", cable_->hostEnd(), "--wait", "10"}, helper.path());
    EXPECT_EQ(run.status, 0) << run.output;
    const auto outcome = rom.waitOutcome(std::chrono::seconds(5));
    ASSERT_TRUE(outcome) << run.output;
    EXPECT_TRUE(outcome->checksumOk);
    // Without the helper the same user is refused, and told why in one line.
    const auto refused = coaxtest::runUnprivileged(
        {MLD_PROGRAM, "-f", image.path(), "-t", "252", "-i", cable_->hostEnd(), "--wait", "2"}, "/nonexistent/helper");
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("capture helper"), std::string::npos) << refused.output;
}

}  // namespace
