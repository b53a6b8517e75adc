// The floor every link benchmark is compared with: frames of a given size
// sent back and forth with bare libpcap between the two ends of a cable,
// each end delivering frames as they arrive.
//
// The floor's frames carry an EtherType of their own (0x88B5, local
// experimental), so a benchmark can take floor samples between its own
// exchanges without either seeing the other's frames: the floor then sees
// the machine in the same state as what it is compared with.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct pcap;

namespace coaxbench {

class RawPingPong {
public:
    // Opens both ends; ok() says whether it could.
    RawPingPong(const std::string& hostEnd, const std::string& adapterEnd, std::size_t requestSize,
                std::size_t answerSize);
    ~RawPingPong();
    RawPingPong(const RawPingPong&) = delete;
    RawPingPong& operator=(const RawPingPong&) = delete;

    bool ok() const { return host_ && adapter_; }
    // rounds round trips in a row, in microseconds (fewer when the link
    // failed). They start once the threads of what was measured before them
    // have gone to sleep: the link and the simulator keep polling for a
    // while after their last frame, and the floor must not share the
    // processor with them.
    std::vector<double> rounds(std::size_t count);

private:
    // One round trip in microseconds (negative when the link failed).
    double once();

    pcap* host_ = nullptr;
    pcap* adapter_ = nullptr;
    std::vector<unsigned char> request_, answer_;
    std::atomic<bool> stop_{false};
    std::thread responder_;
};

double median(std::vector<double> samples);

// The three closing lines of a comparison with the floor: the raw round
// trip (floorRounds samples, taken between the measured runs), the floor
// times the exchanges of one run, and measuredUs over that, named ratioName.
void printBesideFloor(double measuredUs, std::size_t exchanges, double floorUs, std::size_t floorRounds,
                      const char* ratioName, const char* goal);

// Puts every thread of this process on one processor, as a benchmark's
// second condition. On a virtual machine a wake-up across processors can
// cost tens of microseconds when the other processor is idle, and whether
// the scheduler puts two threads that answer each other together changes
// from run to run; on one processor neither the floor nor the measured path
// pays for that, and what remains is their own work. False if it could not.
bool pinProcessToOneProcessor();

}  // namespace coaxbench
