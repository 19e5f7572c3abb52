#include "portable/TransferRate.h"

namespace platform {

bool TransferRateWatch::tooSlow(Clock::time_point now, std::int64_t received)
{
    if (minimum_.bytesPerSecond <= 0 || minimum_.window.count() <= 0)
        return false;
    if (!windowStart_) {
        if (received <= 0)
            return false;
        // The reply has begun: its first byte opens the first window.
        windowStart_ = now;
        receivedAtWindowStart_ = 0;
        return false;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *windowStart_);
    if (elapsed < minimum_.window)
        return false;
    // The window is measured as long as it really was: the watch is asked at odd moments.
    const std::int64_t arrived = received - receivedAtWindowStart_;
    if (arrived * 1000 < minimum_.bytesPerSecond * elapsed.count())
        return true;
    windowStart_ = now;
    receivedAtWindowStart_ = received;
    return false;
}

} // namespace platform
