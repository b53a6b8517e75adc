// The short pauses a sequence of adapter calls gives the adapter.
#pragma once

#include <chrono>

namespace adapterops {

// Pauses the calling thread for `ms` milliseconds, and hardly longer: an
// ordinary thread's sleep may run over by its timer slack (50 us unless
// changed), which the rates view would pay on every read. The
// thread's slack is lowered for the pause and restored after it, and the
// last tens of microseconds are waited out on the clock.
void pauseMilliseconds(unsigned ms);
// The same up to a moment on the steady clock; at once when it has passed.
void pauseUntil(std::chrono::steady_clock::time_point end);

}  // namespace adapterops
