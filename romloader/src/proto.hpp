// Boot protocol frames: layouts, the checks of the boot ROM's frames, the
// building of the loader's frames and the running image checksum.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "coax/boot_frames.hpp"
#include "romloader/mld.h"

namespace romloader::proto {

// The frame layouts, their lengths and the running checksum.
using namespace coax::boot;

constexpr std::uint8_t kHostSuffix = 0xFE;

// Events for the download state machine.
enum Event {
    EvNone = 0,
    EvForce = 1,
    EvAbort,
    EvRequest,
    EvAckTimeout,
    EvAck,
    EvStopAck,
    EvLastAck,
    EvChecksumFailed,
    EvStatsTimeout,
    EvStats,
    EvLastStats
};

// Parameters every image reader produces.
struct ImageInfo {
    std::uint32_t prog = 0;
    std::uint32_t main = 0;
    std::uint32_t frameCount = 0;
    std::uint32_t iL = 0;
    std::uint32_t dL = 0;
    std::uint32_t csRF = 0;
    std::uint32_t csFW = 0;
};

// Per-run download state.
struct Download {
    std::uint8_t target = 1;
    std::uint32_t frameCount = 0;
    std::uint32_t prog = 0, main = 0, iL = 0, dL = 0, csRF = 0, csFW = 0, update = 0;
    std::uint32_t xact = 0;
    std::int16_t send = 0;
    std::int16_t next = 0;
    std::uint32_t hardware = 0;
    std::uint32_t software = 0;
    std::uint32_t runningCs = 0;
    mld_progress_fn progress = nullptr;
    std::vector<bool> sent;  // by frame number: handed to the link at least once
    std::uint32_t sentCount = 0;  // frames handed to the link at least once
    int lastSent = -1;  // number of the Program frame that went out last
    // Told each time one more distinct frame has gone out (library runs).
    void (*framesSent)(void* user, std::uint32_t sent, std::uint32_t total) = nullptr;
    void* framesSentUser = nullptr;
    bool heard = false;  // a frame from the boot ROM at the target passed the address checks
    int otherTarget = -1;  // last byte of the first boot ROM heard at another address
    std::bitset<256> named;  // last bytes of other boot ROM addresses already named
};

Download& download();
// Sets up the per-run state from an image's parameters.
void beginRun(const ImageInfo& info, std::uint8_t target, bool update, mld_progress_fn progress);
// Records that the Program frame numbered by send went out.
void noteSent();
// The lowest frame number never sent, or the frame count when all were.
std::uint32_t firstUnsent();
// Payload bytes counted over the library's lifetime.
std::uint32_t payloadCounter();

// Checks of received frames; 0 when accepted, -1 otherwise.
int checkRequest(std::span<const std::uint8_t> frame);
int checkAck(std::span<const std::uint8_t> frame, int* event);
int checkStats(int* event, std::span<const std::uint8_t> frame);

// A boot ROM's Request to the loader, judged without any run's state: the
// loader's address, a boot ROM's address prefix, the Request's length field,
// frame type and header format. True with the sender's last address byte
// (its target) in *target.
bool isRequestFromBootRom(std::span<const std::uint8_t> frame, std::uint8_t* target);

// Builders; the buffer must hold the frame (56 or 1060 bytes).
int setInit(std::span<std::uint8_t> buffer);
int setProg(std::span<std::uint8_t> buffer);

// The boot ROM's 02:00:00:0a:08:<suffix>.
void macOf(std::uint8_t suffix, std::uint8_t out[6]);

}  // namespace romloader::proto
