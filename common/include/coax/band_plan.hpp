// The two bands an adapter runs in, written once: their channels, the
// channel a band defaults to, and the lof (the block's channel field, in
// 25 MHz units) to MHz and back.
#pragma once

#include <cstdint>

namespace coax {

enum class Band { D, E, Unknown };

struct BandPlan {
    Band band;
    unsigned firstMhz;  // lowest channel
    unsigned lastMhz;  // highest channel
    unsigned stepMhz;  // between neighbouring channels
    unsigned defaultMhz;  // the channel the band's defaults use
    constexpr unsigned count() const { return (lastMhz - firstMhz) / stepMhz + 1; }
    // Channel n of the band, counted from 0 at firstMhz.
    constexpr unsigned channelMhz(unsigned n) const { return firstMhz + n * stepMhz; }
    // The channel at or below mhz, counted from 0; mhz within the band.
    constexpr int channelIndex(unsigned mhz) const { return static_cast<int>((mhz - firstMhz) / stepMhz); }
    constexpr bool holds(unsigned mhz) const { return mhz >= firstMhz && mhz <= lastMhz; }
};

inline constexpr BandPlan kBandD{Band::D, 1150, 1600, 50, 1150};
inline constexpr BandPlan kBandE{Band::E, 500, 600, 25, 575};

inline constexpr unsigned kLofUnitMhz = 25;
constexpr unsigned mhzOfLof(std::uint32_t lof) { return static_cast<unsigned>(lof) * kLofUnitMhz; }
constexpr std::uint32_t lofOfMhz(unsigned mhz) { return mhz / kLofUnitMhz; }

// The band a channel lies in; Unknown between and beyond the bands.
constexpr Band bandOfMhz(unsigned mhz) {
    if (kBandD.holds(mhz)) return Band::D;
    if (kBandE.holds(mhz)) return Band::E;
    return Band::Unknown;
}
constexpr Band bandOfLof(std::uint32_t lof) { return lof > 0xffffu ? Band::Unknown : bandOfMhz(mhzOfLof(lof)); }

// The plan of a known band (band D's for Unknown).
constexpr const BandPlan& planOf(Band band) { return band == Band::E ? kBandE : kBandD; }

static_assert(kBandD.count() == 10 && kBandE.count() == 5, "ten channels in band D, five in band E");
static_assert(bandOfLof(46) == Band::D && bandOfLof(64) == Band::D && bandOfLof(20) == Band::E &&
                  bandOfLof(24) == Band::E && bandOfLof(45) == Band::Unknown && bandOfLof(25) == Band::Unknown,
              "lof 46..64 is band D, 20..24 band E");

}  // namespace coax
