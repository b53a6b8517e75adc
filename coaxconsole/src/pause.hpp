#pragma once

namespace Coaxdesk {

// Pauses the calling thread for `ms` milliseconds, and not much longer: an
// ordinary thread's sleep may run over by its timer slack (50 us unless
// changed), which on the rates page would be paid on every visit. The
// thread's slack is lowered for the pause and restored after it.
void pauseMilliseconds(unsigned ms);

}  // namespace Coaxdesk
