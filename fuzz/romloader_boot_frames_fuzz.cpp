// Boot ROM frames into the loader as a download sees them: through the link's
// receive path (its drop rules and counters), the frame checks and the state
// machine, over a whole run of several frames, time-outs and failed sends.
//
// The link's port is replaced by one that plays the input and keeps what the
// loader sends; the loader's clock is moved by the input, so ACK and Stats
// time-outs fire through the timer layer as they would on a silent cable.
//
// Input:
//   byte 0   bit 0: boot ROM target ID 1 or 2; bits 1-3: Program frames in
//            the image, 1..8; bit 4: update word set; bit 5: the host
//            forces the start instead of waiting for a Request; bit 6: the
//            log is formatted at its most verbose (written to /dev/null)
//   then steps, each led by one byte; the low two bits choose:
//     0  a frame as captured: a 16-bit big-endian length, then its bytes
//     1  a boot ROM frame with a valid header for its kind (bits 2-3:
//        Request, ACK, Stats, or a frame type taken from the next byte),
//        bit 4 cuts it after the bytes given; then a byte L and L bytes laid
//        from the transaction word on (ACK: recv, req and status follow)
//     2  time passes: 1.1 s, past every timer the loader starts
//     3  the next sends fail (bit 2) or succeed again; bit 3: the next read
//        fails, bit 4: it finds the interface gone
//   After every step the loader takes what the port holds, as its receive
//   loop does.
//
// What the loader sends is checked on the way out: Init and Program frames
// only, whole, to the boot ROM's address. A run the loader calls accepted
// has handed every Program frame to the link.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "coax/bytes.hpp"
#include "fsm.hpp"
#include "link.hpp"
#include "log.hpp"
#include "proto.hpp"
#include "romloader/mm.h"

namespace {

using namespace romloader;
using Bytes = std::vector<std::uint8_t>;

struct Cable {
    std::deque<Bytes> rx;
    Bytes current;
    bool failSend = false;
    int readFault = 0;  // what the next read returns instead of a frame, 0 for none
    std::uint8_t target = 1;
};
Cable g_cable;
std::int64_t g_now = 0;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "boot frames: %s\n", what);
    std::abort();
}

class PlayedPort : public link::Port {
public:
    int next(std::span<const std::uint8_t>* frame) override {
        // a gone interface stays gone, as a live capture's does
        if (g_cable.readFault)
            return g_cable.readFault == link::Port::kGone ? g_cable.readFault : std::exchange(g_cable.readFault, 0);
        if (g_cable.rx.empty()) return 0;
        g_cable.current = std::move(g_cable.rx.front());
        g_cable.rx.pop_front();
        // A capture hands on an empty frame as an address and no bytes, never
        // as a null pointer.
        static const std::uint8_t kNothing = 0;
        *frame = g_cable.current.empty() ? std::span<const std::uint8_t>(&kNothing, 0)
                                         : std::span<const std::uint8_t>(g_cable.current);
        return 1;
    }
    int send(std::span<const std::uint8_t> frame) override {
        if (frame.size() != proto::kInitSize && frame.size() != proto::kProgramSize) fail("a frame of odd size sent");
        std::uint8_t rom[6];
        proto::macOf(g_cable.target, rom);
        if (std::memcmp(frame.data(), rom, 6) != 0) fail("a frame sent to another address");
        const std::uint16_t type = coax::loadBe16(frame.data() + proto::kFrameType);
        if (type != proto::Init && type != proto::Program) fail("a frame of another kind sent");
        return g_cable.failSend ? -1 : 0;
    }
    std::string error() const override { return "played failure"; }
};

// A boot ROM frame of the given kind with its header right; the body comes
// from the input.
Bytes bootFrame(std::uint16_t type, bool cut, const std::uint8_t* body, std::size_t n, std::uint8_t statsKind) {
    std::size_t whole = proto::kHeaderSize;
    std::uint16_t len = 0;
    switch (type) {
        case proto::Request:
            whole = proto::kRequestSize;
            len = proto::kRequestLen;
            break;
        case proto::Ack:
            whole = proto::kAckSize;
            len = proto::kAckLen;
            break;
        case proto::Stats:
            whole = statsKind == 2 ? proto::kTxStatsSize : proto::kRxStatsSize;
            len = statsKind == 2 ? proto::kTxStatsLen : proto::kRxStatsLen;
            break;
        default: len = static_cast<std::uint16_t>(whole - proto::kFrameType); break;
    }
    const std::size_t size = cut ? proto::kFrameType + 2 + n : std::max(whole, proto::kFrameType + 2 + n);
    Bytes f(size, 0);
    proto::macOf(proto::kHostSuffix, f.data());
    proto::macOf(g_cable.target, f.data() + proto::kSrc);
    coax::storeBe16(f.data() + proto::kLenType, len);
    coax::storeBe16(f.data() + proto::kFrameType, type);
    if (type == proto::Stats && f.size() >= proto::kStatsType + 4)
        coax::storeLe32(f.data() + proto::kStatsType, statsKind);
    if (n) std::memcpy(f.data() + proto::kXact, body, n);
    // a body that reaches the Stats type word keeps the kind chosen above
    if (type == proto::Stats && n > proto::kStatsType - proto::kXact && f.size() >= proto::kStatsType + 4)
        coax::storeLe32(f.data() + proto::kStatsType, statsKind);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    static bool once = [] {
        clock::setSource([] { return g_now; });
        link::setPortFactory([](const std::string&, std::string*) { return std::make_unique<PlayedPort>(); });
        return true;
    }();
    (void)once;
    if (size < 1 || !devnull) return 0;

    const std::uint8_t setup = data[0];
    const bool verbose = setup & 0x40;
    mm_log_Init(verbose ? 7 : -1, verbose ? 1 : 0);
    log::setOutput(verbose ? devnull : nullptr);
    g_cable = Cable{};
    g_cable.target = static_cast<std::uint8_t>(1 + (setup & 1));
    g_now = 1'000'000'000;

    proto::ImageInfo info;
    info.frameCount = 1 + (setup >> 1 & 7);
    info.main = 0x5FF00640;
    if (mm_pcap_Init("played0", proto::kHostSuffix, fsm::recvFrame) != 0) fail("the played port did not open");
    proto::beginRun(info, g_cable.target, setup & 0x10, nullptr);
    fsm::init(g_cable.target, fsm::Reader::Raw);
    if (setup & 0x20) fsm::run(proto::EvForce);

    std::size_t at = 1;
    for (int steps = 0; at < size && steps < 256; ++steps) {
        const std::uint8_t op = data[at++];
        switch (op & 3) {
            case 0: {
                if (at + 2 > size) break;
                const std::size_t n = std::min<std::size_t>(coax::loadBe16(data + at), size - at - 2);
                at += 2;
                g_cable.rx.emplace_back(data + at, data + at + n);
                at += n;
                break;
            }
            case 1: {
                static constexpr std::uint16_t kKinds[3] = {proto::Request, proto::Ack, proto::Stats};
                std::uint16_t type = 0;
                if ((op >> 2 & 3) < 3) type = kKinds[op >> 2 & 3];
                else if (at < size) type = data[at++];
                if (at >= size) break;
                const std::size_t n = std::min<std::size_t>(data[at++], size - at);
                g_cable.rx.push_back(bootFrame(type, op & 0x10, data + at, n, (op & 0x20) ? 2 : 1));
                at += n;
                break;
            }
            case 2: g_now += 1'100'000; break;
            default:
                g_cable.failSend = op & 4;
                if (op & 0x18) g_cable.readFault = (op & 0x10) ? link::Port::kGone : -1;
                break;
        }
        mm_pcap_CheckRecv();
        // The receive loop's next sleep: bounded whenever a timer runs.
        const int sleep = link::waitMillis();
        if (sleep < -1 || (fsm::timerId() != fsm::NoTimer && (sleep < 0 || sleep > 1001)))
            fail("the loop would sleep past its timer");
        if (fsm::state() < fsm::Idle || fsm::state() > fsm::Reporting) fail("the machine left its states");
        if (fsm::result() == fsm::Accepted && proto::firstUnsent() < proto::download().frameCount)
            fail("a run accepted before every Program frame went out");
    }
    fsm::giveUp(fsm::RetriesExhausted);
    mm_pcap_Fini();
    log::setOutput(nullptr);
    return 0;
}
