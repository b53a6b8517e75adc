// Runs the boot ROM model on a network interface, on a thread of its own.
//
// Hand-over from the management agent: after FwUpgrade the agent stops
// answering and calls start(); the runner then sends Requests until the
// loader's Init comes and serves the download. When the download has ended
// (final ACK and statistics sent) the completion callback receives the
// image and the checksum outcome on the runner's thread; the agent takes
// over again from there and reports the new firmware.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "boot_rom_model.hpp"

namespace coaxsim::bootrom {

class Port;

class Runner {
public:
    using Completion = std::function<void(const Outcome&)>;

    Runner(std::string interface, Config config);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Called once the download has ended, on the runner's thread; set before
    // start(). It must not call stop(), which waits for that thread.
    void onComplete(Completion completion);

    // Opens the capture and enters the boot ROM. False with the reason in
    // *why when the interface cannot be opened or the runner already runs.
    bool start(std::string* why);
    // Stops the thread and closes the capture (also done by the destructor).
    void stop();

    // Waits for the end of a download; the outcome when it came in time.
    std::optional<Outcome> waitOutcome(std::chrono::milliseconds limit);
    Phase phase() const { return phase_.load(); }
    unsigned requestsSent() const { return requests_.load(); }

private:
    void loop();

    std::string interface_;
    std::uint8_t target_;
    Model model_;
    Completion completion_;
    std::unique_ptr<Port> port_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<Phase> phase_{Phase::Off};
    std::atomic<unsigned> requests_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Outcome> outcome_;
};

}  // namespace coaxsim::bootrom
