// mld_main: an interrupt during the receive loop closes the link and the
// image and ends the process with status 0, without a status callback.
// The mld program: Ctrl-C cancels the run, one line says so, exit 130.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "images.hpp"
#include "virtual_cable.hpp"

extern char** environ;

namespace {

struct Interrupted {
    int exitStatus = -1;  // -1: ended by a signal
    std::string output;  // standard output and standard error
    bool sent = false;
};

// Runs the words under stdbuf (output unbuffered, so that the receive
// loop's first line shows when it is written), sends SIGINT once `ready`
// has been printed, and waits for the end.
Interrupted interruptWhenReady(std::vector<std::string> args, const std::string& ready) {
    Interrupted r;
    int out[2];
    if (pipe(out) != 0) return r;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // stdbuf preloads its library ahead of a sanitizer runtime the loader
    // may be built with; the runtime is told that this is expected.
    std::string asan = std::string("ASAN_OPTIONS=verify_asan_link_order=0");
    if (const char* old = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + old;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
    env.push_back(asan.data());
    env.push_back(nullptr);
    pid_t child = 0;
    int rc = posix_spawnp(&child, "stdbuf", &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return r;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
        if (!r.sent && r.output.find(ready) != std::string::npos) {
            kill(child, SIGINT);
            r.sent = true;
        }
    }
    close(out[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    return r;
}

TEST(Interrupt, MldMainClosesLinkAndImageThenExitsZero) {
    std::unique_ptr<coaxtest::VirtualCable> cable;
    COAXTEST_REQUIRE_CABLE(cable, "ci");
    romtest::TempFile image(romtest::rawImage(1024));
    // No boot ROM is on the cable: the loader waits for a Request.
    const Interrupted r = interruptWhenReady(
        {"stdbuf", "-o0", MLD_MAIN_DRIVER, "-f", image.path(), "-i", cable->hostEnd(), "-t", "252", "-p", "7"},
        "mld_main: receiving on " + cable->hostEnd());
    ASSERT_TRUE(r.sent) << r.output;
    EXPECT_EQ(r.exitStatus, 0) << "the interrupt ends the process with 0, no status callback\n" << r.output;
    EXPECT_NE(r.output.find("debug mld_main_IntHandler: received interrupt\n"), std::string::npos);
    EXPECT_NE(r.output.find("Statistics for " + cable->hostEnd() + "\n"), std::string::npos);
}

TEST(Interrupt, MldProgramCancelsAndExits130) {
    std::unique_ptr<coaxtest::VirtualCable> cable;
    COAXTEST_REQUIRE_CABLE(cable, "ci");
    romtest::TempFile image(romtest::rawImage(1024));
    const Interrupted r = interruptWhenReady(
        {"stdbuf", "-o0", MLD_PROGRAM, "-f", image.path(), "-i", cable->hostEnd(), "--wait", "0", "-v", "-p", "7"},
        "mld_main: receiving on " + cable->hostEnd());
    ASSERT_TRUE(r.sent) << r.output;
    EXPECT_EQ(r.exitStatus, 130) << r.output;
    const std::string line = "mld: interrupted before a boot ROM answered on " + cable->hostEnd() +
                             "; to load it later: mld -f " + image.path() + " -i " + cable->hostEnd() + " -t 252\n";
    EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
}

}  // namespace
