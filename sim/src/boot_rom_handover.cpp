#include "coaxsim/boot_rom_handover.hpp"

#include <cstdio>

#include "boot_rom_runner.hpp"

namespace coaxsim {

namespace {

std::uint32_t nextVersion(std::uint32_t word) { return (word & 0xffff0000u) | ((word + 1) & 0xffffu); }

}  // namespace

BootRomHandOver::BootRomHandOver(Simulator& sim, std::string interfaceName, bootrom::Config config)
    : sim_(sim),
      interface_(std::move(interfaceName)),
      config_(config) {
    config_.target = sim.deviceNode();
    sim_.onFirmwareUpgrade([this] { enter(); });
}

BootRomHandOver::~BootRomHandOver() {
    sim_.onFirmwareUpgrade(nullptr);
    stop();
}

void BootRomHandOver::setNewFirmwareVersion(std::uint32_t word) {
    std::lock_guard l(mu_);
    newFw_ = word;
}

void BootRomHandOver::setLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard l(mu_);
    sink_ = std::move(sink);
}

void BootRomHandOver::enter() {
    std::lock_guard run(runMu_);
    // A boot ROM left from an earlier download has finished; its thread goes.
    if (runner_) runner_->stop();
    sim_.setInBootRom(true);
    {
        std::lock_guard l(mu_);
        ++handOvers_;
        agentBack_ = false;
        outcome_.reset();
        error_.clear();
    }
    runner_ = std::make_unique<bootrom::Runner>(interface_, config_);
    runner_->onComplete([this](const bootrom::Outcome& o) { done(o); });
    std::string why;
    const bool started = runner_->start(&why);
    std::function<void(const std::string&)> sink;
    std::string line = "boot ROM running on " + interface_ + ", waiting for a download";
    {
        std::lock_guard l(mu_);
        sink = sink_;
        if (!started) {
            error_ = "boot ROM could not start: " + why;
            agentBack_ = true;
            line = error_ + "; the agent answers again";
        }
    }
    if (!started) {
        runner_.reset();
        sim_.setInBootRom(false);
        back_.notify_all();
    }
    if (sink) sink(line);
}

// The adapter restarts from flash after a download, good or bad; only a
// good one changes the firmware it reports.
void BootRomHandOver::done(const bootrom::Outcome& outcome) {
    std::optional<std::uint32_t> newFw;
    {
        std::lock_guard l(mu_);
        newFw = newFw_;
    }
    sim_.updateScenario([&](Scenario& s) {
        if (outcome.checksumOk) s.fwVersion = newFw.value_or(nextVersion(s.fwVersion));
        s.enableBlock = s.flashBlock;
        s.enabled = true;
    });
    sim_.setInBootRom(false);
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard l(mu_);
        outcome_ = outcome;
        agentBack_ = true;
        sink = sink_;
    }
    back_.notify_all();
    if (sink) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "download of %zu frames ended, checksum %s; the agent answers with firmware 0x%08x",
                      outcome.frames.size(), outcome.checksumOk ? "good" : "bad", sim_.scenario().fwVersion);
        sink(line);
    }
}

std::optional<bootrom::Outcome> BootRomHandOver::waitForAgent(std::chrono::milliseconds limit) {
    std::unique_lock l(mu_);
    back_.wait_for(l, limit, [this] { return agentBack_; });
    return agentBack_ ? outcome_ : std::nullopt;
}

unsigned BootRomHandOver::handOvers() const {
    std::lock_guard l(mu_);
    return handOvers_;
}

std::string BootRomHandOver::lastError() const {
    std::lock_guard l(mu_);
    return error_;
}

void BootRomHandOver::stop() {
    std::lock_guard run(runMu_);
    if (!runner_) return;
    runner_->stop();
    runner_.reset();
    sim_.setInBootRom(false);
}

}  // namespace coaxsim
