// How long `coaxctl discover` takes with N idle Ethernet interfaces beside
// the adapter's cable (N = 0, 3, 6): to the adapter's line on standard
// output, and, with no adapter anywhere, to the end of the search. Each
// figure is printed beside its goal. Root only: the interfaces (empty
// bridges and a veth cable) live in a network namespace of the
// benchmark's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "coaxsim/simulator.hpp"
#include "virtual_cable.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;
constexpr double kGoalAnswerMs = 100;
constexpr double kGoalNoneMs = 1200;
constexpr auto kHangGuard = std::chrono::seconds(10);

struct Timing {
    double firstLineMs = -1;  // the adapter's line, or -1 when none came
    double endMs = -1;
    int status = -1;
};

// Runs coaxctl discover and times its first adapter line and its end.
Timing timeDiscover() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(pipeFds[0]);
        execl(COAXCTL_BINARY, "coaxctl", "discover", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    Timing t;
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // The header comes with the first adapter; the line after it is the adapter.
        if (t.firstLineMs < 0 && out.find("running") != std::string::npos)
            t.firstLineMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    close(pipeFds[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    t.endMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    t.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

bool run(const char* command) { return std::system(command) == 0; }

}  // namespace

int main() {
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_coaxctl_discover: needs root (it creates network interfaces)\n");
        return 1;
    }
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_coaxctl_discover: no private network namespace: %s\n",
                     coaxtest::netnsProblem().c_str());
        return 1;
    }
    std::printf("coaxctl discover, median of %d runs (the process start included)\n", kRuns);
    std::printf("%-8s %-22s %12s %10s   %-22s %12s %10s\n", "idle", "with the adapter", "to answer", "goal",
                "no adapter", "to none", "goal");
    int idle = 0;
    bool allMet = true;
    for (int wanted : {0, 3, 6}) {
        for (; idle < wanted; ++idle) {
            const std::string name = "idle" + std::to_string(idle);
            // An empty bridge: an Ethernet interface, up, on which nothing answers.
            if (!run(("ip link add " + name + " type bridge && ip link set " + name + " up").c_str())) {
                std::fprintf(stderr, "bench_coaxctl_discover: cannot create %s\n", name.c_str());
                return 1;
            }
        }
        std::vector<double> answer, none;
        {
            std::string why;
            auto cable = coaxtest::VirtualCable::create("bd", &why);
            if (!cable) {
                std::fprintf(stderr, "bench_coaxctl_discover: no cable: %s\n", why.c_str());
                return 1;
            }
            coaxsim::Simulator sim(cable->adapterEnd(), 0xfc, coaxsim::makeScenario());
            if (!sim.start(&why)) {
                std::fprintf(stderr, "bench_coaxctl_discover: %s\n", why.c_str());
                return 1;
            }
            for (int i = 0; i < kRuns; ++i) {
                const Timing t = timeDiscover();
                if (t.status != 0 || t.firstLineMs < 0) {
                    std::fprintf(stderr, "bench_coaxctl_discover: the adapter was not found (status %d)\n", t.status);
                    return 1;
                }
                answer.push_back(t.firstLineMs);
            }
            sim.stop();
        }
        for (int i = 0; i < kRuns; ++i) {
            const Timing t = timeDiscover();
            if (t.status != 1) {
                std::fprintf(stderr, "bench_coaxctl_discover: an empty search ended with status %d\n", t.status);
                return 1;
            }
            none.push_back(t.endMs);
        }
        const double a = median(answer), n = median(none);
        const bool met = a <= kGoalAnswerMs && n <= kGoalNoneMs;
        allMet = allMet && met;
        std::printf("%-8d %-22s %9.1f ms %7.0f ms   %-22s %9.1f ms %7.0f ms %s\n", wanted,
                    (std::to_string(wanted + 2) + " interfaces").c_str(), a, kGoalAnswerMs,
                    (std::to_string(wanted) + " interfaces").c_str(), n, kGoalNoneMs, met ? "" : "  (goal missed)");
    }
    std::printf("(with the adapter: the idle ones and both ends of its cable are asked)\n");
    return allMet ? 0 : 1;
}
