// Between a library and the capture helper: a socket pair of sequenced
// packets, the helper's end on its descriptor 3. One message is one frame
// or one word of the helper's:
//   helper -> library: 'R' ready | 'D' text: may not capture either |
//                      'E' text: could not open the interface | 'F' frame captured
//   library -> helper: the frame to send, as it is
#pragma once

#include <cstddef>

namespace coax::capture {

inline constexpr int kHelperSocket = 3;
inline constexpr char kReady = 'R';
inline constexpr char kDenied = 'D';
inline constexpr char kOpenFailed = 'E';
inline constexpr char kFrame = 'F';
// A frame and its kind byte, with room to tell a longer message apart.
inline constexpr std::size_t kMessageMax = 2048;

}  // namespace coax::capture
