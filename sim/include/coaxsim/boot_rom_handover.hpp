// FwUpgrade hands the interface over to the adapter's boot ROM.
//
//   coaxsim::Simulator sim("cxa");
//   coaxsim::BootRomHandOver rom(sim, "cxa");   // before sim.start()
//   sim.start();
//   ...                                          // host: FwUpgrade, then the download
//   auto outcome = rom.waitForAgent(10s);        // the agent answers again
//
// On FwUpgrade the management agent stops answering and the boot ROM runs
// on the same interface, asking for a download. When the download has ended
// the adapter restarts: the agent answers again, from its flash block, and
// reports the new firmware version if the boot ROM found the checksum good
// (the old one otherwise).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "boot_rom_model.hpp"
#include "coaxsim/simulator.hpp"

namespace coaxsim {

namespace bootrom {
class Runner;
}

class BootRomHandOver {
public:
    // Installs itself as sim's firmware-upgrade handler. The boot ROM answers
    // at sim's device node. sim must outlive this object; stop sim first.
    BootRomHandOver(Simulator& sim, std::string interfaceName, bootrom::Config config = {});
    ~BootRomHandOver();
    BootRomHandOver(const BootRomHandOver&) = delete;
    BootRomHandOver& operator=(const BootRomHandOver&) = delete;

    // Firmware version word reported after a good download; by default the
    // second number of the old word plus one.
    void setNewFirmwareVersion(std::uint32_t word);
    // One line when the boot ROM starts or cannot, and when the agent is
    // back; called on the agent's or the boot ROM's thread. Set before start.
    void setLogSink(std::function<void(const std::string&)> sink);

    // Waits until the agent is back after a download; its outcome then.
    std::optional<bootrom::Outcome> waitForAgent(std::chrono::milliseconds limit);
    // Hand-overs started, and why the last one could not start (empty if it did).
    unsigned handOvers() const;
    std::string lastError() const;

    // Stops a boot ROM still running (also done by the destructor); the agent
    // answers again.
    void stop();

private:
    void enter();  // on the agent's receiving thread
    void done(const bootrom::Outcome& outcome);  // on the boot ROM's thread

    Simulator& sim_;
    const std::string interface_;
    bootrom::Config config_;
    std::optional<std::uint32_t> newFw_;
    std::function<void(const std::string&)> sink_;

    std::mutex runMu_;  // the runner: created, replaced and stopped under it
    std::unique_ptr<bootrom::Runner> runner_;

    mutable std::mutex mu_;
    std::condition_variable back_;
    std::optional<bootrom::Outcome> outcome_;
    bool agentBack_ = false;
    unsigned handOvers_ = 0;
    std::string error_;
};

}  // namespace coaxsim
