/*
 * Keeps the budget's running total under one mutex, while each Share tracks only its own bytes and
 * moves them through take() and giveBack(), so the total is the sum the live shares hold.
 */
#include "portable/MemoryBudget.h"

#include <utility>

namespace platform {

// Zeroing the source's bytes keeps its destructor from giving back what this share now holds.
MemoryBudget::Share::Share(Share&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0))
{
}

MemoryBudget::Share& MemoryBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        giveBack();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Share::~Share()
{
    giveBack();
}

bool MemoryBudget::Share::growTo(std::int64_t bytes)
{
    // A share never shrinks: growTo(50) on a share of 100 takes nothing, and going from 100 to 150
    // takes only 50.
    if (bytes <= bytes_)
        return true;
    if (budget_ && !budget_->take(bytes - bytes_))
        return false;
    bytes_ = bytes;
    return true;
}

void MemoryBudget::Share::giveBack()
{
    if (budget_)
        budget_->giveBack(bytes_);
    bytes_ = 0;
}

std::shared_ptr<MemoryBudget> MemoryBudget::make(std::int64_t bytes)
{
    return std::shared_ptr<MemoryBudget>(new MemoryBudget(bytes));
}

std::int64_t MemoryBudget::taken() const
{
    std::lock_guard lock(mutex_);
    return taken_;
}

bool MemoryBudget::take(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    if (bytes > size_ - taken_)
        return false;
    taken_ += bytes;
    return true;
}

void MemoryBudget::giveBack(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    taken_ -= bytes;
}

} // namespace platform
