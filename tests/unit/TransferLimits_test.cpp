// How far a download may run and how slowly a reply may arrive: the bound of a package by its
// announced size, the cap and the free disk, and the watch of a reply's pace.
#include "portable/TransferLimits.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
namespace limits = platform::limits;

// The announced size and its slack bound a package; no announcement, or one past the cap, leaves
// the cap; the free disk less what it keeps lowers any bound.
TEST(TransferLimits, packageBoundFollowsItsAnnouncementTheCapAndTheDisk)
{
    constexpr std::int64_t MiB = limits::MiB;
    struct Case {
        const char* scenario;
        double announced;
        std::optional<std::uintmax_t> available;
        std::int64_t bound;
    };
    const std::vector<Case> cases = {
        {"small: at least 64 kB of slack", 1000, std::nullopt, 1000 + 64 * 1024},
        {"large: 1% of slack", 100.0 * MiB, std::nullopt, 101 * MiB},
        {"a fraction of a byte counts whole", 0.5, std::nullopt, 1 + 64 * 1024},
        {"none announced", 0, std::nullopt, limits::packageBytes},
        {"negative", -5, std::nullopt, limits::packageBytes},
        {"not a number", std::nan(""), std::nullopt, limits::packageBytes},
        {"beyond the cap", 5e12, std::nullopt, limits::packageBytes},
        {"the disk holds less", 100.0 * MiB, 64 * MiB + 10 * MiB, 10 * MiB},
        {"the disk holds more", 1.0 * MiB, 1000 * MiB, MiB + 64 * 1024},
        {"the disk holds only what it keeps", 1.0 * MiB, 64 * MiB, 0},
        {"the disk holds less than it keeps", 1.0 * MiB, 1 * MiB, 0},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.bound, limits::withinFreeSpace(limits::packageDownloadBytes(row.announced), row.available))
            << row.scenario;
    EXPECT_EQ(1024 * MiB, limits::packageBytes);
}

// Each window from the reply's first byte must bring the rate's share; a window measured longer
// than asked is held to its real length; a reply not yet begun is not measured.
TEST(TransferLimits, rateWatchEndsAWindowBelowTheMinimum)
{
    using Clock = platform::TransferRateWatch::Clock;
    struct Step {
        std::chrono::milliseconds at;
        std::int64_t received;
        bool tooSlow;
    };
    struct Case {
        const char* scenario;
        std::vector<Step> steps;
    };
    // 1,000 bytes a second over windows of 2 s.
    const std::vector<Case> cases = {
        {"silent before its first byte", {{0ms, 0, false}, {10s, 0, false}, {20s, 1, false}}},
        {"steady at the rate", {{0ms, 1, false}, {2s, 2001, false}, {4s, 4001, false}, {6s, 6001, false}}},
        {"a drip", {{0ms, 1, false}, {1s, 3, false}, {2s, 5, true}}},
        {"fast, then a window short by a byte", {{0ms, 1, false}, {2s, 100'000, false}, {4s, 101'999, true}}},
        {"a window asked late counts its real length", {{0ms, 1, false}, {5s, 4001, true}}},
        {"a burst at the end of a long window", {{0ms, 1, false}, {5s, 5001, false}, {7s, 7001, false}}},
    };
    for (const auto& row : cases) {
        platform::TransferRateWatch watch({1000, 2s});
        const Clock::time_point start{};
        for (const auto& step : row.steps)
            EXPECT_EQ(step.tooSlow, watch.tooSlow(start + step.at, step.received)) << row.scenario << " at " << step.at.count();
    }
    platform::TransferRateWatch none({0, 0ms});
    EXPECT_FALSE(none.tooSlow(Clock::time_point{}, 1));
    EXPECT_FALSE(none.tooSlow(Clock::time_point{} + 1h, 1));
}
