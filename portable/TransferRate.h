#pragma once
// The slowest a reply may arrive once it has begun, and the watch that tells when one is slower.
//
// A reply is measured in windows of `window` each, from its first byte on (the wait for it is
// the time-out's business): a window in which fewer than `bytesPerSecond` bytes a second arrived
// on average ends the transfer. Header lines count as they arrive, the body as its bytes come
// off the wire (before any content encoding is undone), so a trickle of header lines or of
// compressed bytes is as slow as any other. A watch is used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

struct TransferRate {
    std::int64_t bytesPerSecond = 0;
    std::chrono::milliseconds window{0};

    bool operator==(const TransferRate&) const = default;
};

class TransferRateWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit TransferRateWatch(TransferRate minimum) : minimum_(minimum) {}

    // `received` bytes of the reply have arrived by `now` (a count that only grows); true when
    // the window that ends now fell below the minimum. The first call with bytes starts the
    // first window.
    bool tooSlow(Clock::time_point now, std::int64_t received);

private:
    TransferRate minimum_;
    std::optional<Clock::time_point> windowStart_;
    std::int64_t receivedAtWindowStart_ = 0;
};

} // namespace platform
