// Taking this process's own right to capture away and back, to try the way
// through the capture helper: CAP_NET_RAW leaves the effective set and the
// permitted set keeps it. Link with libcap.
#pragma once

#include <sys/capability.h>

namespace coaxtest {

// Switches CAP_NET_RAW in the effective set; false when it could not.
inline bool setRawCapture(bool on) {
    cap_t caps = cap_get_proc();
    if (!caps) return false;
    const cap_value_t raw[] = {CAP_NET_RAW};
    const bool done =
        cap_set_flag(caps, CAP_EFFECTIVE, 1, raw, on ? CAP_SET : CAP_CLEAR) == 0 && cap_set_proc(caps) == 0;
    cap_free(caps);
    return done;
}

}  // namespace coaxtest
