// Shares of one memory allowance: what they may take together, and when they give it back.

#include "portable/MemoryBudget.h"

#include <gtest/gtest.h>

#include <optional>

TEST(MemoryBudget, sharesTakeNoMoreThanTheBudgetTogetherAndGiveBackWhenTheyGo)
{
    const auto budget = platform::MemoryBudget::make(100);
    auto first = budget->share();
    std::optional<platform::MemoryBudget::Share> second = budget->share();

    EXPECT_TRUE(first.growTo(60));
    EXPECT_TRUE(second->growTo(40));
    EXPECT_FALSE(second->growTo(41));
    EXPECT_EQ(40, second->bytes()) << "a refused growth takes nothing";
    EXPECT_TRUE(first.growTo(10)) << "a share never shrinks while it lives";
    EXPECT_EQ(100, budget->taken());

    // A moved share keeps what it took; the one it left holds nothing.
    platform::MemoryBudget::Share moved = std::move(first);
    EXPECT_EQ(60, moved.bytes());
    EXPECT_EQ(0, first.bytes());
    EXPECT_EQ(100, budget->taken());

    second.reset();
    EXPECT_EQ(60, budget->taken());
    EXPECT_TRUE(moved.growTo(100));
    moved = budget->share();
    EXPECT_EQ(0, budget->taken());

    // A share of no budget grows freely.
    platform::MemoryBudget::Share unbounded;
    EXPECT_TRUE(unbounded.growTo(1'000'000));
}
