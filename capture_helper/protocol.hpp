// Between a library and the capture helper: a socket pair of sequenced
// packets, the helper's end on its descriptor 3, and the relay area of
// relay_ring.hpp on its descriptor 4, where the frames go both ways. One
// message on the socket is one word:
//   helper -> library: 'R' ready | 'D' text: may not capture either |
//                      'E' text: could not open the interface | 'K' knock
//   library -> helper: 'K' knock
// A knock says "look at the ring": it is sent only to a side that may be
// asleep. Either side ends the other by closing its end of the socket.
#pragma once

#include <cstddef>

namespace coax::capture {

inline constexpr int kHelperSocket = 3;
inline constexpr int kHelperRelay = 4;
inline constexpr char kReady = 'R';
inline constexpr char kDenied = 'D';
inline constexpr char kOpenFailed = 'E';
inline constexpr char kKnock = 'K';
// The most of a frame a ring slot holds, and of a word on the socket: room
// to tell a frame longer than any Ethernet frame apart.
inline constexpr std::size_t kMessageMax = 2048;

}  // namespace coax::capture
