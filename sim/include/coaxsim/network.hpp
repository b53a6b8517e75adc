// The coax network behind the adapter as the rate and status queries report
// it: link profiles with their bit-loading tables, full-mesh-rate records,
// PHY-control words, statistics and power states. Pure functions of the
// scenario; every record is built field by field, big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "coaxsim/model.hpp"

namespace coaxsim {

// Link-profile result data and full-mesh-rate answers are laid out in
// coax/status_records.hpp.
constexpr std::size_t kSubcarriers = 512;
// Guard sub-carriers at each edge carry nothing.
constexpr std::size_t kGuardCarriers = 8;
constexpr std::size_t kUsedCarriers = kSubcarriers - 2 * kGuardCarriers;
constexpr std::uint32_t kMaxSymbolBits = kUsedCarriers * 15;
constexpr std::uint32_t kProfileCodeBase = 128;

// The host's full-mesh-rate structure holds 324 bytes.
constexpr std::size_t kHostFmrRecordSize = 324;

// At most this much result data fits behind status and op_id in a
// 1024-byte frame.
constexpr std::size_t kMaxResultData = coax::mgmt::kCommandSize - coax::mgmt::kResultData;
constexpr std::size_t kStatsSize = 992;
constexpr std::size_t kPhyControlWords = 9;
constexpr std::uint32_t kMaxPowerStateWords = (kMaxResultData - 4) / 4;  // 247

// Rate of a link profile: for profile numbers above 8 (MoCA 2.0)
// bits·100·39/46/(2·cp + 512)·10^6, otherwise bits·50·192/208/(cp + 256)·10^6,
// in double precision and truncated to bit/s.
std::uint32_t profileRateBps(std::uint32_t bits, std::uint8_t cp, std::uint32_t profile);
// Rate of a full-mesh-rate entry in Mbit/s: bits·84.78…/(2·cp + 512) for a
// MoCA 2.0 link, bits·46.15…/(cp + 256) otherwise, rounded to single
// precision and truncated.
std::uint32_t fmrRateMbps(std::uint32_t bits, std::uint8_t cp, bool moca2);

// Smallest symbol bit count whose rate is at least the given one (capped at
// what the used sub-carriers can carry, or at 16 bits for the entries).
std::uint32_t bitsForProfileRate(std::uint32_t rateBps, std::uint8_t cp, std::uint32_t profile);
std::uint32_t bitsForFmrRate(std::uint32_t rateMbps, std::uint8_t cp, bool moca2);

// 256 bytes of four-bit loadings whose sum is bits (at most kMaxSymbolBits):
// guard carriers empty, the lower part of the band a little richer.
std::array<std::uint8_t, kSubcarriers / 2> bitLoadingTable(std::uint32_t bits);

// Cyclic prefix a node uses, for MoCA 2.0 or 1.x profiles.
std::uint8_t cyclicPrefix(std::uint8_t nodeId, bool moca2);

bool isMoca2(const NodeInfo& n);
const NodeInfo* findNode(const Scenario& s, std::uint32_t nodeId);

// Link-profile result data of one node; empty when the node is not in the
// network or the profile code is not 128..159.
std::optional<std::vector<std::uint8_t>> encodeLinkProfile(const Scenario& s, std::uint32_t nodeId,
                                                           std::uint32_t selector, std::uint32_t profileCode);

// Full-mesh-rate result data for the nodes in the mask, in node-id order,
// with as many records as fit in one frame. Rate entry e of node n's record
// describes the link n→e at the lower PHY rate of the two, as a MoCA 2.0
// link when both are MoCA 2.0; entries of absent node ids and of n itself
// carry only their number. One trailing entry gives the slowest link. The scenario's over-send knob replaces the
// records with larger ones.
std::vector<std::uint8_t> encodeFullMeshRates(const Scenario& s, std::uint32_t nodeMask);

// Nine words: LOF in MHz, scan mask, channel plan, maximum power, constant
// power, QAM-256, beacon back-off, link up, own PHY rate in Mbit/s.
std::array<std::uint8_t, kPhyControlWords * 4> encodePhyControl(const Scenario& s);

// Counters as of the given number of frames the agent has handled: eight
// summary words, then eight words per node (see network.cpp).
std::array<std::uint8_t, kStatsSize> encodeStats(const Scenario& s, std::uint64_t framesHandled);

// Count, then one word per node: node id in bits 31..24, state in bits 7..0
// (0 active, 3 standby when the link is down). A reported count above what
// fits is cut to 247 words.
std::vector<std::uint8_t> encodePowerStates(const Scenario& s);

// Signed offset in Hz of the adapter's carrier at frequencyMhz (0: the
// current LOF), from the scenario's crystal error.
std::int32_t frequencyOffsetHz(const Scenario& s, std::uint32_t frequencyMhz);

}  // namespace coaxsim
