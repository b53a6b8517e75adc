// An interrupt during the receive loop closes the link and the image and
// ends the process with status 0, without a status callback.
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

TEST(Interrupt, ClosesLinkAndImageThenExitsZero) {
    std::unique_ptr<coaxtest::VirtualCable> cable;
    COAXTEST_REQUIRE_CABLE(cable, "ci");
    romtest::TempFile image(romtest::rawImage(1024));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The console loader in a process of its own, its output unbuffered so
    // that the receive loop's first line shows when it is written. No boot
    // ROM is on the cable: the loader waits for a Request.
    std::vector<std::string> args = {"stdbuf",         "-o0", MLD_PROGRAM, "-f", image.path(), "-i",
                                     cable->hostEnd(), "-t",  "252",       "-p", "7"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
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
    ASSERT_EQ(rc, 0) << "cannot start stdbuf";
    std::string text;
    char buf[4096];
    bool interrupted = false;
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The loader says when its receive loop, and with it the interrupt
        // handler, has started.
        if (!interrupted && text.find("mld_main: receiving on " + cable->hostEnd()) != std::string::npos) {
            kill(child, SIGINT);
            interrupted = true;
        }
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(interrupted) << text;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "mld exits 1 after a status callback";
    EXPECT_NE(text.find("debug mld_main_IntHandler: received interrupt\n"), std::string::npos);
    EXPECT_NE(text.find("Statistics for " + cable->hostEnd() + "\n"), std::string::npos);
}

}  // namespace
