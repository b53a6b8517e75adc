// What a process costs while it has nothing to do: the thread wake-ups
// (context switches of all its threads) and the processor time it takes
// per second, measured from outside through /proc.
#pragma once

#include <chrono>
#include <functional>

namespace coaxbench {

struct IdleCost {
    double wakeupsPerSecond = -1;
    double cpuPercent = -1;
    bool ok() const { return wakeupsPerSecond >= 0; }
};

// Forks a child that runs setUp (attach a link, start an agent, ...) and
// then sleeps; after settle, counts the child's context switches and
// processor time over window, then ends the child. The child gets settle +
// window + 1 s; setUp must not block longer than settle.
IdleCost measureIdle(const std::function<void()>& setUp,
                     std::chrono::milliseconds settle = std::chrono::milliseconds(500),
                     std::chrono::milliseconds window = std::chrono::milliseconds(3000));

// The goals an idle process is held to.
constexpr double kIdleWakeupsGoal = 5.0;
constexpr double kIdleCpuGoalPercent = 0.05;

// One line: "<what>: N wake-ups/s (goal < 5), C % CPU (goal < 0.05)".
void printIdleCost(const char* what, const IdleCost& cost);

}  // namespace coaxbench
