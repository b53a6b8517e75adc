// A host's frames into the simulated adapter, as its agent hands them on:
// the adapter model's answers to management frames, and the boot ROM's to
// boot frames, with time passing between them. The simulator is the peer
// every end-to-end test trusts, so whatever a host sends must leave it
// answering in form.
//
// Input: a setup byte, then frames, each led by a byte whose bits 0-3 give
// the milliseconds of time that pass before it (times 100), then a 16-bit
// big-endian length and the frame's bytes.
//   setup bit 0     0: the adapter model, 1: the boot ROM
//   adapter model   bits 1-4: nodes in the network (0 means 16), bits 5-6
//                   MoCA versions, bit 7 band E
//   boot ROM        bits 1-7 choose the faults it plays: ACK loss, silence
//                   after a frame or after the Init, a checksum failure, a
//                   Request mid-download, a refused host start, an early end
//
// Checked on the way out: every answer of the model goes to the host from
// the adapter's address with the management EtherType and a length field
// that counts its payload (no scenario here asks for another); every frame
// of the boot ROM goes to the host from the boot ROM's address.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "boot_rom_model.hpp"
#include "coax/boot_frames.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "coaxsim/model.hpp"

namespace {

namespace mgmt = coax::mgmt;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "sim frames: %s\n", what);
    std::abort();
}

struct Step {
    std::chrono::milliseconds wait;
    std::span<const std::uint8_t> frame;
};

std::vector<Step> stepsOf(const std::uint8_t* data, std::size_t size) {
    std::vector<Step> steps;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const auto wait = std::chrono::milliseconds(100 * (data[at] & 0x0f));
        const std::size_t n = std::min<std::size_t>(coax::loadBe16(data + at + 1), size - at - 3);
        steps.push_back({wait, {data + at + 3, n}});
        at += 3 + n;
    }
    return steps;
}

void adapter(std::uint8_t setup, const std::vector<Step>& steps) {
    coaxsim::ScenarioOptions options;
    options.nodes = (setup >> 1 & 0x0f) ? (setup >> 1 & 0x0f) : 16;
    options.mix = static_cast<coaxsim::VersionMix>(setup >> 5 & 3);
    options.band = (setup & 0x80) ? coaxsim::Band::E : coaxsim::Band::D;
    coaxsim::AdapterModel model(mgmt::kDefaultDeviceNode, coaxsim::makeScenario(options));
    const auto host = mgmt::nodeMac(mgmt::kHostNode);
    const auto own = mgmt::nodeMac(mgmt::kDefaultDeviceNode);
    for (const Step& s : steps) {
        const bool ours = model.addressedToUs(s.frame);
        const coaxsim::Handling h = model.handle(s.frame);
        if (!ours && h.disposition != coaxsim::Disposition::NotForUs) fail("a frame for another adapter handled");
        if (!coaxsim::dispositionName(h.disposition)) fail("a disposition without a name");
        if (!h.response) continue;
        if (!ours) fail("an answer to a frame for another adapter");
        const coaxsim::Frame& r = *h.response;
        if (r.size() < mgmt::kHeaderSize) fail("an answer shorter than its header");
        if (!std::equal(host.begin(), host.end(), r.begin()) || !std::equal(own.begin(), own.end(), r.begin() + 6))
            fail("an answer between other addresses");
        if (coax::loadBe16(&r[mgmt::kEtherTypeOff]) != mgmt::kEtherType) fail("an answer of another EtherType");
        if (coax::loadBe16(&r[mgmt::kLength]) != r.size() - mgmt::kHeaderSize)
            fail("an answer whose length field does not count its payload");
    }
}

void bootRom(std::uint8_t setup, const std::vector<Step>& steps) {
    namespace br = coaxsim::bootrom;
    br::Config config;
    config.target = 252;
    config.sendRequests = !(setup & 0x02);
    config.faults.loseEveryNthAck = (setup & 0x04) ? 3 : 0;
    config.faults.silentAfterFrame = (setup & 0x08) ? 2 : -1;
    config.faults.reportChecksumFailure = setup & 0x10;
    config.faults.requestAfterFrame = (setup & 0x20) ? 1 : -1;
    config.faults.refuseHostStart = setup & 0x40;
    config.faults.silentAfterInit = (setup & 0xc0) == 0xc0;
    config.faults.earlyLastAck = (setup & 0x84) == 0x84;
    br::Model rom(config);
    std::uint8_t host[6], own[6];
    coax::mgmt::Mac h = mgmt::nodeMac(0xfe), o = mgmt::nodeMac(config.target);
    std::copy(h.begin(), h.end(), host);
    std::copy(o.begin(), o.end(), own);
    auto check = [&](const std::vector<br::Bytes>& sent) {
        for (const br::Bytes& f : sent) {
            if (f.size() < coax::boot::kHeaderSize) fail("a boot frame shorter than its header");
            if (!std::equal(host, host + 6, f.begin()) || !std::equal(own, own + 6, f.begin() + 6))
                fail("a boot frame between other addresses");
        }
    };
    br::TimePoint now{};
    check(rom.start(now));
    // As the runner does: time passes (its wait ends with a tick), a frame
    // comes, then the model is ticked again.
    for (const Step& s : steps) {
        now += s.wait;
        check(rom.tick(now));
        check(rom.onFrame(s.frame, now));
        check(rom.tick(now));
        if (const auto next = rom.nextDeadline(); next && *next <= now) fail("a Request due and not sent");
    }
    if (rom.outcome()) (void)rom.outcome()->firmware();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::vector<Step> steps = stepsOf(data + 1, size - 1);
    if (data[0] & 1) bootRom(data[0], steps);
    else adapter(data[0], steps);
    return 0;
}
