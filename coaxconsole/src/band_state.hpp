// What the window knows of the attached adapter's band. Anything but D or E
// makes the next selection of a page search for the adapter again.
#pragma once

#include <cstdint>

#include "adapterops.hpp"

namespace coaxconsole {

enum class BandState {
    NotAttached,  // no adapter has answered yet
    D,  // lof 46..64, 1150..1600 MHz
    E,  // lof 20..24, 500..600 MHz
    Unrecognised,  // the adapter answers, with a channel in neither band
    Unreadable,  // the last read of the adapter's parameters failed
};

inline BandState bandStateOfLof(std::uint32_t lof) {
    switch (adapterops::bandOfLof(lof)) {
        case adapterops::Band::D: return BandState::D;
        case adapterops::Band::E: return BandState::E;
        default: return BandState::Unrecognised;
    }
}

inline bool bandKnown(BandState state) { return state == BandState::D || state == BandState::E; }

}  // namespace coaxconsole
