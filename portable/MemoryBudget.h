#pragma once
// An allowance of memory that several holders draw on together, so that what they hold at once
// stays bounded however many there are: the bodies of replies held in memory, say, where each is
// bounded on its own and many may arrive at once.
//
// A holder takes bytes through a Share, which grows as it needs more and gives back all it took
// when it goes. A share that would take the allowance past its size is refused and stays as it
// was. Safe from any thread; a Share is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
public:
    class Share {
    public:
        // A share of no budget: it grows without bound.
        Share() = default;
        explicit Share(std::shared_ptr<MemoryBudget> budget) : budget_(std::move(budget)) {}
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share();

        // Takes what the share needs beyond what it holds, to hold `bytes` in all; false, and
        // nothing taken, when the budget has not that much left.
        bool growTo(std::int64_t bytes);
        std::int64_t bytes() const { return bytes_; }

    private:
        void giveBack();

        std::shared_ptr<MemoryBudget> budget_;
        std::int64_t bytes_ = 0;
    };

    static std::shared_ptr<MemoryBudget> make(std::int64_t bytes);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // A new, empty share of this budget.
    Share share() { return Share(shared_from_this()); }
    // What the shares hold together now.
    std::int64_t taken() const;
    std::int64_t size() const { return size_; }

private:
    explicit MemoryBudget(std::int64_t bytes) : size_(bytes) {}
    bool take(std::int64_t bytes);
    void giveBack(std::int64_t bytes);

    const std::int64_t size_;
    mutable std::mutex mutex_;
    std::int64_t taken_ = 0;
};

} // namespace platform
