/*
 * Puts a new web-root folder in place of the live one. It flushes the new tree to disk, then
 * exchanges the two folders in one renameat2(RENAME_EXCHANGE) call. Where the file system or
 * kernel refuses, it renames the live root aside to "<root>-old" and the new one into place
 * instead. After the swap the caller's callback runs, then the old tree is removed or moved into
 * "<root>.trash". `recover` settles what two interrupted renames left, and each replace runs it
 * first; test hooks inject a one-time failure or refuse the exchange.
 */
#include "base/WebRootSwap.h"

#include "logger/Logger.h"
#include "portable/FileManager.h"
#include "portable/FileTree.h"
#include "portable/UniqueFd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Test state, set only through the ForTesting members; the mutex guards the injected error.
std::mutex injectedMutex;
std::error_code injectedFailure;
std::atomic<bool> exchangeRefused{false};

// The failure a test asked for, once.
std::error_code takeInjectedFailure()
{
    std::lock_guard lock(injectedMutex);
    // Clearing while taking makes an injected failure fire once.
    return std::exchange(injectedFailure, {});
}

std::error_code lastError()
{
    // Must be called right after the failing call, before anything else can change errno.
    return {errno, std::generic_category()};
}

// Flushes the file system holding `path` (syncfs), or the folder `path` itself.
std::error_code syncFileSystemOf(const fs::path& path, bool wholeFileSystem)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return lastError();
    // syncfs flushes every file on the file system under `path`; fsync flushes only the folder's
    // own entries, which is what makes renames in it durable.
    if ((wholeFileSystem ? ::syncfs(fd.get()) : ::fsync(fd.get())) != 0)
        return lastError();
    return {};
}

// Exchanges `a` and `b` in one step; EINVAL or ENOSYS where the file system or kernel can't.
std::error_code exchange(const fs::path& a, const fs::path& b)
{
    // A refused exchange returns EINVAL, so tests go down the same two-rename path as an
    // unsupported file system.
    if (exchangeRefused.load())
        return std::make_error_code(std::errc::invalid_argument);
    // Called through syscall, with both names required to exist; on failure neither folder has
    // moved.
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        return lastError();
    return {};
}

// A name for a folder put into the trash that no other there has.
std::string trashName()
{
    // Seeded once per process; the pid keeps names from two processes apart.
    static std::mt19937_64 random{std::random_device{}()};
    return std::to_string(::getpid()) + "-" + std::to_string(random());
}

} // namespace

void discardTree(const fs::path& path, const fs::path& trash)
{
    const auto error = platform::removeTree(path);
    if (!error)
        return;
    LOG_ERROR("cannot remove " + path.string() + " (" + error.message() + "): moving it into the trash");
    std::error_code failed;
    // An error from creating the trash is overwritten by the rename's result, so only a failed
    // move is logged.
    fs::create_directory(trash, failed);
    fs::rename(path, trash / trashName(), failed);
    if (failed)
        LOG_ERROR("cannot move " + path.string() + " into the trash: " + failed.message());
}

void WebRootSwap::failNextReplaceForTesting(std::error_code error)
{
    std::lock_guard lock(injectedMutex);
    injectedFailure = error;
}

void WebRootSwap::refuseExchangeForTesting(bool refuse)
{
    exchangeRefused = refuse;
}

WebRootSwap::WebRootSwap(fs::path webRoot) : webRoot_(std::move(webRoot)) {}

fs::path WebRootSwap::asidePath() const
{
    return webRoot_.string() + "-old";
}

fs::path WebRootSwap::trashPath() const
{
    return webRoot_.string() + ".trash";
}

std::error_code WebRootSwap::replaceWith(const fs::path& fresh, const std::function<void()>& committed) const
{
    auto& fm = platform::FileManager::defaultManager();
    // What two renames cut short left aside is either the only web root there is or garbage.
    recover();
    // Still present only when recover could not discard it; no second aside is made over it.
    if (fm.fileExists(asidePath()))
        return std::make_error_code(std::errc::file_exists);
    if (!fm.fileExists(fresh))
        return std::make_error_code(std::errc::no_such_file_or_directory);
    // The new root's files reach the disk before any rename can make them the only root.
    if (auto error = syncFileSystemOf(fresh, true))
        return error;
    // Taken after the flush and before any rename, so an injected failure leaves the live root
    // untouched.
    if (auto error = takeInjectedFailure())
        return error;
    const bool hadWebRoot = fm.fileExists(webRoot_);
    fs::path oldRoot;
    if (hadWebRoot) {
        // After the exchange, the `fresh` path holds the old root, so that is what gets discarded.
        oldRoot = fresh;
        auto error = exchange(fresh, webRoot_);
        // Only "unsupported" errors fall back to two renames; any other exchange error returns
        // with nothing moved.
        if (error == std::errc::invalid_argument || error == std::errc::function_not_supported) {
            oldRoot = asidePath();
            error = renameIntoPlace(fresh, true);
        }
        if (error)
            return error;
    } else if (auto error = renameIntoPlace(fresh, false)) {
        return error;
    }
    // The swap has already happened, so a failed folder sync is only logged.
    if (auto error = syncFileSystemOf(webRoot_.parent_path(), false))
        LOG_ERROR("cannot sync the folder of the web root: " + error.message());
    if (committed)
        committed();
    // Empty when there was no root before: nothing old to remove.
    if (!oldRoot.empty())
        discardTree(oldRoot, trashPath());
    return {};
}

std::error_code WebRootSwap::renameIntoPlace(const fs::path& fresh, bool hadWebRoot) const
{
    auto& fm = platform::FileManager::defaultManager();
    const fs::path aside = asidePath();
    if (hadWebRoot) {
        // If the live root can't be moved aside, nothing has changed yet.
        if (auto error = fm.moveItem(webRoot_, aside))
            return error;
    }
    if (auto error = fm.moveItem(fresh, webRoot_)) {
        if (hadWebRoot) {
            // A failed move back leaves the only root at the aside path, which recover restores
            // next time.
            if (auto back = fm.moveItem(aside, webRoot_))
                LOG_ERROR("cannot put the old web root back from " + aside.string() + ": " + back.message());
        }
        return error;
    }
    return {};
}

void WebRootSwap::recover() const
{
    auto& fm = platform::FileManager::defaultManager();
    const fs::path aside = asidePath();
    if (!fm.fileExists(aside))
        return;
    // An aside folder but no root: the process ended between the two renames, so the aside folder
    // is the only root.
    if (!fm.fileExists(webRoot_)) {
        LOG_INFO("restoring the web root an interrupted update had set aside");
        if (auto error = fm.moveItem(aside, webRoot_))
            LOG_ERROR("cannot restore the web root from " + aside.string() + ": " + error.message());
        return;
    }
    LOG_INFO("deleting the old web root an interrupted update left aside");
    // Both exist: the second rename completed, so the aside folder is the old root.
    discardTree(aside, trashPath());
}
