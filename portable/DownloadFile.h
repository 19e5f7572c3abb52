#pragma once
// The temporary file a download task streams its body into, with the count of bytes written.
//
// The transfer writes each piece as it arrives (from its own thread); the session reads the
// count and, once the task has ended, hands the file to the delegate and removes it. Each reply
// of the task (a redirect, then its target) starts the file afresh; only a reply whose body is
// the download counts towards progress. Safe from any thread; a write after close() fails.
// Every step on the disk may wait on it (ext4 makes a name's lookup wait while its folder's
// block is being written out): the file is made by the first reply, on the transfer's thread,
// never by create(); close() and remove() the session calls off the main thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace platform {

class DownloadFile {
public:
    // A download file to be made in `folder` (the temporary directory, $TMPDIR, when empty) under
    // a name of its own once the first reply starts; nothing is made or looked up on disk now.
    static std::shared_ptr<DownloadFile> create(const std::filesystem::path& folder = {});
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Runs after each counted write, on the writing thread. Set before the transfer starts.
    std::function<void()> onProgress;

    // A reply's header fields are in: the file is made (the first reply) or emptied for its
    // body. `counted` says whether that body is the download's (a redirect's is not);
    // `expectedLength` is its announced length or -1. False when the file is closed, can't be
    // made (couldNotBeMade() tells) or can't be emptied.
    bool startReply(std::int64_t expectedLength, bool counted);
    // Appends `piece`; false when the file is closed or the disk refuses it.
    bool write(std::string_view piece);
    void close();
    // Closes and deletes the file (it may already have been moved away); later calls, and the
    // destructor, do nothing more.
    void remove();
    // Closes the file and leaves it to whoever moved it away: neither remove() nor the
    // destructor looks for it any more.
    void release();

    // Where the file lies; empty until the first reply has made it.
    std::filesystem::path path() const;
    // True when a reply came and its file could not be made.
    bool couldNotBeMade() const;
    // Bytes of the counted reply's body written so far, and its announced length (-1: unknown).
    std::int64_t written() const { return written_.load(); }
    std::int64_t expected() const { return expected_.load(); }

private:
    explicit DownloadFile(std::filesystem::path folder);
    // Makes the file in folder_; with mutex_ held.
    bool makeLocked();

    const std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::filesystem::path path_;
    int descriptor_ = -1;
    // Made, closed, removed or released, and a reply whose file could not be made.
    bool made_ = false;
    bool closed_ = false;
    bool gone_ = false;
    bool makeFailed_ = false;
    bool counted_ = false;
    // Whether anything was written since the file was made or last emptied.
    bool holdsBytes_ = false;
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> expected_{-1};
};

} // namespace platform
