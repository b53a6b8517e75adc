#include "rates.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "coax/bytes.hpp"
#include "coax/status_records.hpp"
#include "commands.hpp"
#include "mdif.hpp"
#include "queries.hpp"

namespace devlink {
namespace {

namespace fmr = coax::status_records::full_mesh_rate;
namespace profile = coax::status_records::link_profile;

constexpr std::size_t kProfileBuffer = 436;
constexpr std::size_t kFmrRecordArea = sizeof(get_fmr2) - offsetof(get_fmr2, records);

std::size_t nodeCount(const get_mac_ctrl& mac) { return std::min<std::size_t>(mac.node_count, kMaxNodes); }

int major(const mac_ctrl_node& node) { return static_cast<int>(node.version_word >> 28); }

// Host-order numbers into a caller's record, at the offset of their field.
void storeHost16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void storeHost32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

int networkMode(const get_mac_ctrl& mac) {
    int any = 0;
    int ncMajor = 0, myMajor = 0;
    for (std::size_t n = 0; n < nodeCount(mac); ++n) {
        int v = major(mac.nodes[n]);
        if (v == 0) v = 1;
        any |= v;
        if (mac.nodes[n].node_id == mac.nc_node_id) ncMajor = v;
        if (mac.nodes[n].node_id == mac.my_node_id) myMajor = v;
    }
    if (ncMajor == 1 || myMajor == 1) return 1;
    return any >= 1 && any <= 3 ? any : 0;
}

std::vector<int> profileList(int mode) {
    switch (mode) {
        case 1: return {7};
        case 2: return {13, 16};
        case 3: return {13, 16, 7};
        default: return {};
    }
}

std::vector<ProfileRead> planProfileReads(const get_mac_ctrl& mac) {
    const int mode = networkMode(mac);
    const auto list = profileList(mode);
    std::vector<ProfileRead> reads;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int p = list[i];
        for (std::size_t n = 0; n < nodeCount(mac); ++n) {
            const int f = mac.nodes[n].node_id;
            const int v = major(mac.nodes[n]);
            if (f == mac.my_node_id) continue;
            // In a mixed network a node is read at the profile of its own
            // generation; the others wait for the last list position.
            const bool deferred = mode == 3 && ((v == 1 && p > 8) || (v == 2 && p < 13));
            if (deferred && i < 2) continue;
            for (int q = p; q <= p + 1; ++q)
                for (int selector = 1; selector >= 0; --selector) {
                    if (i == 2 && q == p && v == 2) continue;
                    reads.push_back({static_cast<int>(i), f, q, selector});
                }
        }
    }
    return reads;
}

std::uint32_t linkProfileRate(std::span<const std::uint8_t> data, int q) {
    coax::Reader r(data);
    long long bits = 0;
    for (std::size_t i = 0; i < profile::BitLoadingSize; ++i) {
        const std::uint8_t b = r.u8(profile::BitLoading + i);
        bits += (b >> 4) + (b & 0x0f);
    }
    const int cp = r.u8(profile::CpLen);
    double rate = q > 8 ? static_cast<double>(bits * 100) * 39.0 / 46.0 / (2 * cp + 512) * 1000.0 * 1000.0
                        : static_cast<double>(bits * 50) * 192.0 / 208.0 / (cp + 256) * 1000.0 * 1000.0;
    rate = std::clamp(rate, 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(rate);
}

void decodeFullMeshRate(std::span<const std::uint8_t> d, get_fmr2& out) {
    coax::Reader r(d);
    const std::uint32_t count = r.be32(fmr::RecordCount);
    auto* area = reinterpret_cast<std::uint8_t*>(out.records);
    std::size_t in = fmr::FirstRecord, at = 0;
    std::uint32_t stored = 0;
    for (; stored < count; ++stored) {
        const std::size_t entries = r.u8(in + fmr::EntryCount), extras = r.u8(in + fmr::ExtraCount);
        const std::size_t size = fmr::recordSize(entries, extras);
        if (!r.has(in, size) || at + size > kFmrRecordArea) break;
        const auto wire = r.bytes(in, size);
        // The record as received, then its numbers in host order over the copy.
        std::uint8_t* rec = area + at;
        std::memcpy(rec, wire.data(), size);
        coax::Reader record(wire);
        storeHost32(rec + fmr::Word4, record.be32(fmr::Word4));
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t entry = fmr::entryAt(e);
            storeHost16(rec + entry + fmr::BitsPerSymbol, record.be16(entry + fmr::BitsPerSymbol));
            storeHost16(rec + entry + fmr::Half6, record.be16(entry + fmr::Half6));
        }
        for (std::size_t x = 0; x < extras; ++x) {
            const std::size_t trailing = fmr::entryAt(entries + x);
            storeHost32(rec + trailing + fmr::TrailingWord0, record.be32(trailing + fmr::TrailingWord0));
            storeHost16(rec + trailing + fmr::TrailingHalf4, record.be16(trailing + fmr::TrailingHalf4));
        }
        in += size;
        at += size;
    }
    out.record_count = stored;
}

std::size_t fullMeshRateLength(std::span<const std::uint8_t> d) {
    coax::Reader r(d);
    if (!r.has(fmr::RecordCount, 4)) return fmr::FirstRecord;
    const std::uint32_t count = r.be32(fmr::RecordCount);
    std::size_t in = fmr::FirstRecord;
    // Stops at the first record the data does not hold: the answer is cut
    // there, however many more the count announces.
    for (std::uint32_t n = 0; n < count && in <= d.size(); ++n) {
        if (!r.has(in, fmr::ExtraCount + 1)) return in + fmr::HeaderSize;
        in += fmr::recordSize(r.u8(in + fmr::EntryCount), r.u8(in + fmr::ExtraCount));
    }
    return in;
}

}  // namespace devlink

namespace devlink::cmd {
namespace mgmt = coax::mgmt;

namespace {

constexpr std::size_t kResultBytes = mgmt::kCommandSize - mgmt::kResultData;  // 992

std::span<const std::uint8_t> resultData(const NpIf_Command& frame) {
    return {frame.bytes + mgmt::kResultData, kResultBytes};
}

// The result data the adapter says it sent (its length field less the status
// word and the echoed op_id), within what the frame record holds.
std::size_t declaredResultLength(const NpIf_Command& frame) {
    const long declared = static_cast<long>(coax::loadBe16(&frame.bytes[mgmt::kLength])) - 8;
    return static_cast<std::size_t>(std::clamp(declared, 0L, static_cast<long>(kResultBytes)));
}

// Result data of the answer now in frame that was captured.
std::span<const std::uint8_t> capturedResultData(const mdif* link, const NpIf_Command& frame) {
    const std::size_t captured = link ? link->responseLength() : 0;
    return resultData(frame).first(captured > mgmt::kResultData ? captured - mgmt::kResultData : 0);
}

// The link-profile bytes a PHY-rate calculation reads: the cyclic prefix and
// the bit-loading table after it.
constexpr std::size_t kProfileRecord = profile::BitLoading + profile::BitLoadingSize;

}  // namespace

std::uint32_t GetFullMeshRate(const Target& t, std::uint32_t nodeMask, get_fmr2* fmr) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, mgmt::op::FullMeshRate, frame, {nodeMask});
    if (r == 0) r = requireResultData(t.link, "Full-mesh rate", fullMeshRateLength(capturedResultData(t.link, frame)));
    if (r != 0) return r;
    if (fmr) decodeFullMeshRate(resultData(frame).first(declaredResultLength(frame)), *fmr);
    return 0;
}

std::uint32_t GetLinkProfiles(const Target& t, std::uint32_t nodeId, std::uint32_t selector, std::uint32_t profile,
                              void* data, std::int32_t* length) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, mgmt::op::LinkProfiles, frame, {nodeId, selector, profile});
    if (r != 0) return r;
    const long available = static_cast<long>(declaredResultLength(frame));
    long wanted = length ? std::max<long>(*length, 0) : 0;
    if (available < wanted) wanted = available;
    r = requireResultData(t.link, "Link profile", static_cast<std::size_t>(wanted));
    if (r != 0) return r;
    if (data && wanted > 0) {
        // The bytes as received but for the rate word, delivered in host
        // order as far as the caller's length reaches into it.
        const auto received = resultData(frame);
        auto* to = static_cast<std::uint8_t*>(data);
        const auto n = static_cast<std::size_t>(wanted);
        std::memcpy(to, received.data(), n);
        std::uint8_t rate[4];
        storeHost32(rate, coax::Reader(received).be32(profile::Rate));
        if (n > profile::Rate) std::memcpy(to + profile::Rate, rate, std::min(n - profile::Rate, sizeof rate));
    }
    if (length) *length = static_cast<int32_t>(wanted);
    return 0;
}

std::uint32_t GetPhyControl(const Target& t, std::uint32_t words[9]) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, mgmt::op::PhyControl, frame);
    if (r == 0) r = requireResultData(t.link, "PHY control", 36);
    if (r != 0) return r;
    if (words)
        for (std::size_t i = 0; i < 9; ++i) words[i] = coax::loadBe32(&frame.bytes[mgmt::kResultData + 4 * i]);
    return 0;
}

std::uint32_t ReadPHYRate(const Target& t, get_moca_phy* phy) {
    get_moca_phy rates{};
    if (phy) *phy = rates;
    get_mac_ctrl mac;
    std::uint32_t r = GetMacControl(t, &mac);
    if (r != 0) return r;
    if (mac.link_status == 0) {
        if (t.link) t.link->ConsoleLine("Error! No Link!\n");
        return 0;
    }
    const int mode = networkMode(mac);
    // Rates by (list position, node id, profile offset, selector).
    std::vector<std::uint32_t> stored(3 * 256 * 2 * 2, 0);
    auto slot = [](int position, int node, int offset, int selector) {
        return ((static_cast<std::size_t>(position) * 256 + static_cast<std::size_t>(node)) * 2 +
                static_cast<std::size_t>(offset)) *
                   2 +
               static_cast<std::size_t>(selector);
    };
    const auto list = profileList(mode);
    for (const ProfileRead& read : planProfileReads(mac)) {
        std::uint8_t buffer[kProfileBuffer] = {};
        std::int32_t length = kProfileBuffer;
        r = GetLinkProfiles(t, static_cast<std::uint32_t>(read.node), static_cast<std::uint32_t>(read.selector),
                            128u + static_cast<std::uint32_t>(read.profile), buffer, &length);
        if (r != 0) return r;
        if (static_cast<std::size_t>(length) < kProfileRecord) {
            if (t.link)
                t.link->QueueLog(LogError, "Link profile answer cut short: %d bytes of data, %zu needed", length,
                                 kProfileRecord);
            return MDIF_UNKNOWN;
        }
        const int offset = read.profile - list[static_cast<std::size_t>(read.position)];
        stored[slot(read.position, read.node, offset, read.selector)] = linkProfileRate(buffer, read.profile);
    }
    if (mode == 0) return 0;
    for (std::size_t n = 0; n < nodeCount(mac); ++n) {
        const int node = static_cast<int>(n);
        const int position = mode == 3 && major(mac.nodes[n]) != 2 ? 2 : 0;
        rates.rate_mbps[n] = stored[slot(position, node, 0, 0)] / 1000000u;
    }
    if (phy) *phy = rates;
    return 0;
}

std::uint32_t GetAllStats(const Target& t, void* stats) {
    NpIf_Command frame;
    const std::uint32_t r = getParam(t.link, mgmt::op::AllStats, frame);
    if (r != 0) return r;
    if (stats) std::memcpy(stats, frame.bytes + mgmt::kResultData, kResultBytes);
    return 0;
}

std::uint32_t GetFreqOffset(const Target& t, std::uint32_t argument, std::uint32_t* offset) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, mgmt::op::FrequencyOffset, frame, {argument});
    if (r == 0) r = requireResultData(t.link, "Frequency offset", 4);
    if (r != 0) return r;
    if (offset) *offset = coax::loadBe32(&frame.bytes[mgmt::kResultData]);
    return 0;
}

std::uint32_t GetPowerState(const Target& t, std::uint32_t* out) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, mgmt::op::PowerState, frame);
    if (r == 0) r = requireResultData(t.link, "Power state", 4);
    if (r != 0) return r;
    // No more words than the result data can hold after the count.
    constexpr std::uint32_t kMaxWords = (kResultBytes - 4) / 4;  // 247
    const std::uint32_t count = std::min(coax::loadBe32(&frame.bytes[mgmt::kResultData]), kMaxWords);
    r = requireResultData(t.link, "Power state", 4 + 4 * static_cast<std::size_t>(count));
    if (r != 0) return r;
    if (out) {
        out[0] = count;
        std::memcpy(out + 1, frame.bytes + mgmt::kResultData + 4, 4 * static_cast<std::size_t>(count));
    }
    return 0;
}

std::uint32_t GetRfCalibration(const Target& t, std::uint32_t* calibration) {
    NpIf_Command frame;
    std::uint32_t r = getParam(t.link, mgmt::op::RfCalibration, frame, {0});  // the argument goes out as zeros
    if (r == 0) r = requireResultData(t.link, "RF calibration", 4);
    if (r != 0) return r;
    if (calibration) std::memcpy(calibration, frame.bytes + mgmt::kResultData, 4);
    return 0;
}

}  // namespace devlink::cmd
