// The adapter's operating parameters: the 80-byte enable block as it travels
// in EnableOp requests and GetParam 26/28 answers (every multi-byte field
// big-endian), and a decoded view of it for checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "coax/enable_block.hpp"
#include "coax/mgmt_frame.hpp"

namespace coaxsim {

constexpr std::size_t kEnableBlockSize = coax::enable_block::Size;
using EnableBlock = std::array<std::uint8_t, kEnableBlockSize>;

// Field offsets of the enable block.
namespace eb = coax::enable_block;

// Band D: 1150..1600 MHz, channel bit n = 1000 + 25n MHz. Band E: 500..600
// MHz, bit n = 450 + 25n MHz; a block marks it with moca_band 3.
enum class Band { D, E };

constexpr std::uint8_t kMocaBandE = coax::enable_block::BandE;
constexpr std::uint32_t kBandDMask = 0x01555540;  // every second channel, 1150..1600 MHz
constexpr std::uint32_t kBandEMask = 0x7c;  // 500, 525, 550, 575, 600 MHz

// LOF (25 MHz units) the adapter accepts per band; the host's band flag
// uses the same ranges.
struct LofRange {
    std::uint32_t first;
    std::uint32_t last;
};
constexpr LofRange lofRange(Band b) { return b == Band::E ? LofRange{20, 24} : LofRange{46, 64}; }

// Privacy passwords the adapter accepts: 12..17 characters.
constexpr std::size_t kPasswordMin = 12;
constexpr std::size_t kPasswordMax = 17;

// The enable block, field by field, in host order.
struct EnableParams {
    coax::mgmt::Mac mac{};
    std::uint8_t txQam256 = 0;
    std::uint8_t beaconBackoff = 0;
    std::uint32_t lof = 0;
    std::uint32_t scanMask = 0;
    std::uint32_t plan = 0;
    std::uint32_t offsetMask = 0;
    std::uint32_t constantPower = 0;
    std::uint16_t maxPower = 0;
    std::uint16_t digOffset = 0;
    std::uint32_t mode = 0;
    std::uint32_t passwordEnabled = 0;
    std::string password;  // up to the first zero byte of the 18-byte field
    std::uint8_t mocaMode = 0;
    std::uint8_t updateLof = 0;
    std::uint8_t perMode = 0;
    std::uint8_t policing = 0;
    std::uint8_t updateNvm = 0;
    std::uint8_t attachId = 0;
    std::uint16_t listen1 = 0;
    std::uint16_t listen2 = 0;
    std::uint8_t dualMap = 0;
    std::uint8_t updateToFlash = 0;  // inverted: 0 = store in flash as well
    std::uint8_t factoryCfg = 0;
    std::uint8_t mocaBand = 0;

    Band band() const { return mocaBand == kMocaBandE ? Band::E : Band::D; }
    std::uint32_t lofMhz() const { return lof * 25; }
    bool operator==(const EnableParams&) const = default;
};

EnableParams decodeEnableBlock(std::span<const std::uint8_t, kEnableBlockSize> block);
// Reserved bytes are zero; a password longer than 17 characters is cut.
EnableBlock encodeEnableBlock(const EnableParams& p);

// Factory settings of an adapter for a band: LOF at the band's usual first
// channel (1150 or 575 MHz), scanning every channel of the band, preferred
// coordinator mode 3, privacy on only with a password given.
EnableParams factoryEnableParams(Band band, const coax::mgmt::Mac& mac,
                                 const std::optional<std::string>& privacyPassword = std::nullopt);

// Why the adapter would refuse to run with this block; empty when it is fine.
// An LOF outside the band the block names, a MoCA mode above 3, a beacon
// back-off above 15, or privacy on with a password of the wrong length.
std::string enableBlockProblem(const EnableParams& p);

}  // namespace coaxsim
