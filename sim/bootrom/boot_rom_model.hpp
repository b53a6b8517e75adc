// The adapter's boot ROM as a pure model: boot frames in, boot frames out,
// time given by the caller. It asks for a download with periodic Requests,
// paces Program frames with ACKs, keeps the image and its own checksum, and
// ends with the final ACKs and its GMAC statistics.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace coaxsim::bootrom {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Misbehaviours to exercise the loader's failure paths.
struct Faults {
    unsigned loseEveryNthAck = 0;  // drop every n-th ACK it would send (0: none; final ACKs are never lost)
    int silentAfterFrame = -1;  // answer nothing after Program frame k arrived (-1: never)
    bool reportChecksumFailure = false;  // end with status 3 whatever the checksum
    int requestAfterFrame = -1;  // once, answer Program frame k with a new Request (-1: never)
    bool refuseHostStart = false;  // ignore an Init that no Request of its own asked for
    bool silentAfterInit = false;  // take the Init, then answer nothing at all
    bool earlyLastAck = false;  // answer the Init with the last ACK (status 2) and statistics
};

struct Config {
    std::uint8_t target = 252;  // own address 02:00:00:0a:08:<target>
    std::uint32_t hardware = 0x00020001;  // hardware v2.1
    std::array<std::uint8_t, 4> software{2, 0, 1, 7};  // shown by the loader as boot ROM v1.7
    std::chrono::milliseconds requestPeriod{250};
    bool sendRequests = true;  // false: wait silently for a host-initiated Init
    Faults faults;
};

// Init parameters as received.
struct InitParams {
    std::uint32_t prog = 0, main = 0, frames = 0, update = 0, iL = 0, dL = 0, csRF = 0, csFW = 0;
};

struct ReceivedFrame {
    std::uint32_t addr = 0;
    Bytes payload;  // 1024 bytes
};

// What the boot ROM reports when the download has ended.
struct Outcome {
    InitParams init;
    std::vector<ReceivedFrame> frames;  // by frame number
    std::uint16_t romChecksum = 0;  // its own sum over every payload received since the Init
    std::uint16_t hostChecksum = 0;  // running_cs of the last frame
    bool checksumOk = false;  // the final ACK said 2 (else 3)
    // The payloads in frame order, as one firmware image.
    Bytes firmware() const;
};

enum class Phase { Off, Requesting, Loading, Silent, Done };

class Model {
public:
    explicit Model(Config config);

    // Enters the boot ROM (after a firmware-upgrade command or at power-on).
    std::vector<Bytes> start(TimePoint now);
    // A frame captured on the adapter's port.
    std::vector<Bytes> onFrame(std::span<const std::uint8_t> frame, TimePoint now);
    // Lets time pass: periodic Requests.
    std::vector<Bytes> tick(TimePoint now);
    // When tick() next has something to do.
    std::optional<TimePoint> nextDeadline() const;

    Phase phase() const { return phase_; }
    const std::optional<Outcome>& outcome() const { return outcome_; }
    unsigned requestsSent() const { return requests_; }
    unsigned acksSent() const { return acksSent_; }
    unsigned acksLost() const { return acksLost_; }

private:
    Bytes header(std::size_t size, std::uint16_t lenType, std::uint16_t type, std::uint32_t xact) const;
    Bytes request();
    std::optional<Bytes> ack(std::uint16_t recv, std::uint16_t req, std::uint32_t status, bool final);
    Bytes stats(std::uint32_t type);
    void count(std::size_t size, bool tx);
    std::vector<Bytes> onInit(std::span<const std::uint8_t> frame);
    std::vector<Bytes> onProgram(std::span<const std::uint8_t> frame);
    std::vector<Bytes> finish(std::uint16_t last, std::uint16_t hostCs);
    std::vector<Bytes> finishEarly();

    Config config_;
    Phase phase_ = Phase::Off;
    TimePoint nextRequest_{};
    bool requestedSinceStart_ = false;
    bool midRequestDone_ = false;
    unsigned requests_ = 0;
    unsigned acksSent_ = 0;  // ACKs handed out plus those lost
    unsigned acksLost_ = 0;
    std::uint32_t xact_ = 0;
    InitParams init_;
    std::uint16_t expected_ = 0;
    std::vector<ReceivedFrame> frames_;
    std::uint32_t sum_ = 0;
    std::optional<Outcome> outcome_;
    // GMAC counters: bytes, frames, and frames by size class.
    struct Gmac {
        std::uint64_t bytes = 0, frames = 0;
        std::array<std::uint64_t, 6> bySize{};  // 64, 65-127, 128-255, 256-511, 512-1023, 1024+
    };
    Gmac rx_, tx_;
};

}  // namespace coaxsim::bootrom
