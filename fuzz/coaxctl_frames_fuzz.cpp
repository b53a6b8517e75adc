// What the front ends make of the frames an adapter sends: the search's
// hearing of a boot ROM's Request (romloader's listener), the lines of
// coaxctl log, and the monitor's comparison of the network records it reads
// one after another.
//
// Input: one selector byte, then
//   0  boot ROM heard: frames, each a 16-bit big-endian length and its bytes
//   1  log: frames as above
//   2  monitor: MAC control records as the library hands them on, one after
//      another (the last one cut short is zero-filled)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <vector>

#include "adapterops.hpp"
#include "coax/boot_frames.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "log_frames.hpp"
#include "proto.hpp"

namespace {

namespace mgmt = coax::mgmt;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "coaxctl frames: %s\n", what);
    std::abort();
}

std::vector<std::span<const std::uint8_t>> framesOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::span<const std::uint8_t>> frames;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t n = std::min<std::size_t>(coax::loadBe16(data + at), size - at - 2);
        frames.emplace_back(data + at + 2, n);
        at += 2 + n;
    }
    return frames;
}

void bootRomHeard(std::span<const std::uint8_t> f) {
    std::uint8_t target = 0;
    if (!romloader::proto::isRequestFromBootRom(f, &target)) return;
    namespace boot = coax::boot;
    if (f.size() < boot::kRequestSize) fail("a Request shorter than its layout");
    if (target != f[boot::kSrc + 5]) fail("a target that is not the sender's");
    const auto host = mgmt::nodeMac(0xfe);
    if (!std::equal(host.begin(), host.end(), f.begin() + boot::kDst)) fail("a Request to another address");
    if (!std::equal(mgmt::kMacPrefix.begin(), mgmt::kMacPrefix.end(), f.begin() + boot::kSrc))
        fail("a Request from outside the adapters' addresses");
    if (coax::loadBe16(f.data() + boot::kLenType) != boot::kRequestLen) fail("a Request of another length");
    // The same frame from any other kind is no Request.
    std::vector<std::uint8_t> other(f.begin(), f.end());
    coax::storeBe16(other.data() + boot::kFrameType, boot::Ack);
    if (romloader::proto::isRequestFromBootRom(other, nullptr)) fail("an Ack heard as a Request");
}

void log(std::span<const std::uint8_t> f) {
    const coaxctl::LogMessage m = coaxctl::describeLogFrame(f);
    if (!m.kind) return;
    // coaxctl log names the sender from the bytes the message came in.
    if (f.size() < mgmt::kHeaderSize) fail("a message from a frame shorter than its header");
    if (m.text.find('\0') != std::string::npos) fail("a line with a NUL in it");
}

void monitor(const std::uint8_t* data, std::size_t size) {
    adapterops::NetworkSnapshot reported;
    bool first = true;
    for (std::size_t at = 0; at < size; at += sizeof(get_mac_ctrl)) {
        get_mac_ctrl record{};
        std::memcpy(&record, data + at, std::min(sizeof record, size - at));
        const adapterops::NetworkSnapshot now = adapterops::snapshotOf(record);
        if (now.nodes.size() > 16) fail("more nodes than a record holds");
        if (first) {
            reported = now;
            first = false;
            continue;
        }
        for (const adapterops::NetworkChange& c : adapterops::advance(reported, now))
            if (!adapterops::changeName(c.kind)) fail("a change without a name");
        // Brought up to date: the same network a second time is no change.
        if (reported.linkUp != now.linkUp || reported.ncNodeId != now.ncNodeId) fail("the report lags the network");
        std::set<unsigned> was, is;
        for (const auto& n : reported.nodes) was.insert(n.nodeId);
        for (const auto& n : now.nodes) is.insert(n.nodeId);
        if (was != is) fail("the report holds other nodes than the network");
        adapterops::NetworkSnapshot again = reported;
        if (!adapterops::advance(again, now).empty()) fail("the same network reported as changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0:
            for (auto f : framesOf(data + 1, size - 1)) bootRomHeard(f);
            break;
        case 1:
            for (auto f : framesOf(data + 1, size - 1)) log(f);
            break;
        default: monitor(data + 1, size - 1); break;
    }
    return 0;
}
