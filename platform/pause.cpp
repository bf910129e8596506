#include "platform/pause.hpp"

#include <cerrno>
#include <ctime>

namespace platform {

void RealPause::wait(std::chrono::milliseconds time) {
    const auto ms = time.count();
    timespec left{static_cast<std::time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    // A signal that does not end the run (a window resize) only cuts the
    // sleep short: the rest is slept.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

RealPause& realPause() {
    static RealPause pause;
    return pause;
}

}  // namespace platform
