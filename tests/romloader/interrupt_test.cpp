// An interrupt during the receive loop closes the link and the image and
// ends the process with status 0, without a status callback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "images.hpp"
#include "romloader/mld.h"
#include "virtual_cable.hpp"

namespace {

void statusToStdout(UpgradeStatus s) { std::printf("STATUS %d\n", static_cast<int>(s)); }

TEST(Interrupt, ClosesLinkAndImageThenExitsZero) {
    std::unique_ptr<coaxtest::VirtualCable> cable;
    COAXTEST_REQUIRE_CABLE(cable, "ci");
    romtest::TempFile image(romtest::rawImage(1024));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        setvbuf(stdout, nullptr, _IONBF, 0);
        std::string host = cable->hostEnd();
        std::string file = image.path();
        // No boot ROM on the cable: the loader waits for a Request.
        std::vector<std::string> args = {"mld", "-f", file, "-i", host, "-t", "252", "-p", "7"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        mld_main(static_cast<int32_t>(argv.size()), argv.data(), statusToStdout, nullptr);
        _exit(42);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    bool interrupted = false;
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The time-out line comes from inside the receive loop.
        if (!interrupted && text.find("mm_pcap_Recv: PCAP timeout") != std::string::npos) {
            kill(child, SIGINT);
            interrupted = true;
        }
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(interrupted) << text;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find("debug mld_main_IntHandler: received interrupt\n"), std::string::npos);
    EXPECT_NE(text.find("Statistics for " + cable->hostEnd() + "\n"), std::string::npos);
    EXPECT_EQ(text.find("STATUS"), std::string::npos);
}

}  // namespace
