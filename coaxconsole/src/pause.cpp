#include "pause.hpp"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace Coaxdesk {

void pauseMilliseconds(unsigned ms) {
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // 1 ns is the least slack an ordinary thread can have (0 would mean
    // "back to the default")
    const bool lowered = slack > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    if (lowered) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
}

}  // namespace Coaxdesk
