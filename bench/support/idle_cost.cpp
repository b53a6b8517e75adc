/*
 * Measures what a forked child costs while idle by reading per-thread counters under /proc before
 * and after a time window. measureIdle forks, lets the child run setUp and then sleep past the
 * window, samples read at the window's start and end, then kills and reaps the child. It turns the
 * differences into rates, and printIdleCost reports them against the goals or says nothing was
 * measured.
 */
#include "idle_cost.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace coaxbench {
namespace {

struct Counters {
    unsigned long long switches = 0;
    unsigned long long cpuNs = 0;
};

// Context switches, voluntary or not, and time on a processor (the first
// field of schedstat, in nanoseconds: clock ticks are too coarse for a
// process that should use next to nothing) summed over every thread of pid.
Counters read(pid_t pid) {
    Counters c;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    if (DIR* dir = opendir(base.c_str())) {
        while (dirent* entry = readdir(dir)) {
            // Skips the . and .. entries. A thread that ends between readdir and the opening of
            // its files adds nothing.
            if (entry->d_name[0] == '.') continue;
            std::ifstream status(base + entry->d_name + "/status");
            for (std::string line; std::getline(status, line);) {
                // rfind with position 0 is a prefix test on the line.
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    c.switches += std::stoull(line.substr(line.find(':') + 1));
            }
            std::ifstream schedstat(base + entry->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (schedstat >> ns) c.cpuNs += ns;
        }
        closedir(dir);
    }
    return c;
}

}  // namespace

IdleCost measureIdle(const std::function<void()>& setUp, std::chrono::milliseconds settle,
                     std::chrono::milliseconds window) {
    // Flushes every output stream so that text buffered before the fork is not copied into the
    // child and written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    // A failed fork leaves both fields at -1, which printIdleCost reports as not measured.
    if (child < 0) return {};
    if (child == 0) {
        setUp();
        std::this_thread::sleep_for(settle + window + std::chrono::seconds(1));
        // _exit keeps the child from running the parent's exit handlers and static destructors.
        _exit(0);
    }
    std::this_thread::sleep_for(settle);
    const Counters before = read(child);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const Counters after = read(child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    IdleCost cost;
    // Rates use the elapsed time actually measured, not the nominal window: 1.5e6 ns of CPU over 3
    // s comes to 0.05 %.
    cost.wakeupsPerSecond = static_cast<double>(after.switches - before.switches) / seconds;
    cost.cpuPercent = 100.0 * static_cast<double>(after.cpuNs - before.cpuNs) / 1e9 / seconds;
    return cost;
}

void printIdleCost(const char* what, const IdleCost& cost) {
    if (!cost.ok()) {
        std::printf("  %s: not measured\n", what);
        return;
    }
    std::printf("  %s: %.1f wake-ups/s (goal < %.0f), %.3f %% CPU (goal < %.2f)\n", what, cost.wakeupsPerSecond,
                kIdleWakeupsGoal, cost.cpuPercent, kIdleCpuGoalPercent);
}

}  // namespace coaxbench
