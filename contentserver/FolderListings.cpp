/*
 * Walks the web root on a thread started by the constructor and hands each folder to the caller
 * through a deque bounded by kListedAhead. mutex_ guards the deque and the flags, and the single
 * condition variable changed_ wakes both sides. The destructor sets stopped_, so a blocked deliver
 * returns false and the walk ends before the join.
 */
#include "contentserver/FolderListings.h"

#include "portable/FileTree.h"
#include "portable/FileURL.h"

#include <fcntl.h>

#include <cerrno>

namespace fs = std::filesystem;

// thread_ is declared last, so it starts only after the mutex, deque and flags it uses are built.
FolderListings::FolderListings(fs::path webRoot) : webRoot_(std::move(webRoot)), thread_([this] { run(); }) {}

FolderListings::~FolderListings()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::optional<FolderListings::Listing> FolderListings::next()
{
    std::unique_lock lock(mutex_);
    // End of the walk is reported only once the deque is drained.
    changed_.wait(lock, [this] { return !ready_.empty() || done_; });
    if (ready_.empty())
        return std::nullopt;
    auto listing = std::move(ready_.front());
    ready_.pop_front();
    // Taking one listing frees a place that a waiting deliver needs.
    changed_.notify_all();
    return listing;
}

bool FolderListings::deliver(Listing listing)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_.size() < kListedAhead || stopped_; });
    if (stopped_)
        return false;
    const bool goesOn = !listing.error;
    ready_.push_back(std::move(listing));
    changed_.notify_all();
    return goesOn;
}

void FolderListings::run()
{
    const auto error = platform::walkTree(webRoot_, [this](const platform::TreeFolder& folder) {
        Listing listing;
        // The duplicate belongs to the listing, so it stays valid after walkTree closes its own
        // descriptor.
        listing.folder = std::make_shared<platform::UniqueFd>(::fcntl(folder.fd, F_DUPFD_CLOEXEC, 0));
        if (!*listing.folder) {
            listing.error = {errno, std::generic_category()};
            listing.folder.reset();
            return deliver(std::move(listing));
        }
        platform::appendPercentEncodedPath(listing.prefix, folder.relative);
        for (const auto& entry : folder.entries) {
            if (entry.type == DT_DIR)
                continue;
            listing.names += entry.name;
            listing.names += '\0';
        }
        return deliver(std::move(listing));
    });
    // A walk error becomes a last listing without a folder.
    if (error)
        deliver(Listing{{}, {}, {}, error});
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
}
