#pragma once
// The one owner of the web root. Every change to it runs on the owner's one serial queue, in
// the order it was asked for: package installs of both kinds, the first-run install and the
// reset, and the writes of the page's file commands, of server calls and of lazy loading. A
// change asked for while a package stages waits its turn and lands in the root that is live
// after the swap, so nothing written meanwhile is lost with the old root. Reading needs no turn.
//
// A new root is made in a staging folder beside the live one (`stagingPath`, or "<root>.install"
// for the bundled application) and put in place by `commit`: its files are flushed to disk, a
// record of what else belongs to its version (settings, lazy-load list, spent key;
// base/WebRootVersion.h) is written beside it, the two folders are exchanged in one step
// (base/WebRootSwap.h), the version is applied and its record removed once its settings are on
// disk, and the old root goes last. A process that ends anywhere on the way leaves the old root
// with the old version or the new root with its version still recorded, which `recover` applies
// at the next start; so does a disk that refuses the settings (the record stays, and this run
// works on the version's values in memory).
//
// On quit, `abandonInstalls` stops an install that has not reached its exchange between two of
// its entries; one past it is committed whole. Threads: `change` and `abandonInstalls` from any
// thread; `recover` and `changeNow` on the main thread while no change is queued (the launch).

#include "base/WebRootVersion.h"

#include "portable/Dispatch.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

class WebRoot {
public:
    // `root` is the live web root's path; its parent holds the staging folders and records.
    explicit WebRoot(std::filesystem::path root);
    // Waits for the changes already queued.
    ~WebRoot();
    WebRoot(const WebRoot&) = delete;
    WebRoot& operator=(const WebRoot&) = delete;

    const std::filesystem::path& path() const { return root_; }
    // Where a package is staged: the root's path with "-1".
    std::filesystem::path stagingPath() const;

    // Runs `change` on the owner's queue after every change asked for before it; then
    // `landed`, when given, on the main queue.
    void change(std::function<void()> change, std::function<void()> landed = {});
    // Runs `change` on the owner's queue and waits for it. Not from the owner's queue.
    void changeNow(const std::function<void()>& change);
    // True on the owner's queue, where changes run.
    bool isChanging() const;

    // What a write hands back to run on the main queue once it has landed (the page's callback,
    // a toast); empty for none.
    using Answer = std::function<void()>;
    // Every write into the root other than an install (the page's file commands, uploads, server
    // calls' files, lazy files, "internal.js"): `write` runs as a change, then its answer on the
    // main queue. Asked for on the owner's queue itself (inside the reset or an install), `write`
    // runs at once instead of waiting behind the change under way. `write` runs on another
    // thread: it captures copies (names, paths, the reply handle PageReply) and weak references,
    // never a screen object itself.
    void write(std::function<Answer()> write);

    // Makes a fresh staging folder at `stagingPath` (what an earlier one left goes first):
    // none for a full package, which unpacks into a new folder, and for an incremental one a
    // copy of the live root whose files are hard links of the live ones (whatever is written
    // into it replaces a file by a new one, so a live file is never written) and whose FIFOs,
    // sockets and devices are left out. An abandoned install stops the copy. On the owner's queue.
    std::error_code makeStaging(bool withLiveFiles);

    // Puts the folder `staging` in place of the root with `version` (see above); the error of
    // the step that failed, and then the live root and the settings are as they were and
    // `staging` stays for the caller to remove. While the version in place still waits for its
    // settings to reach the disk, and they can't be written now either, nothing is put in place
    // (EIO). On the owner's queue.
    std::error_code commit(const std::filesystem::path& staging, const WebRootVersion& version);

    // What installing the bundled application does to the stored settings.
    enum class BundledSettings {
        // Kept as they are (the first start).
        kept,
        // Replaced by those of its "info.plist" alone, with the files (the reset).
        reset,
    };
    // Unpacks the bundle's "app.zip" into "<root>.install" and commits it with `settings`;
    // `afterCommit` runs right after, still in the same change. False, with the reason logged,
    // when the bundle has none (logged as `missingArchiveError`) or it did not unpack or could
    // not be put in place: the old root and the settings are then as they were. On the owner's
    // queue.
    bool installBundled(const std::string& missingArchiveError, BundledSettings settings = BundledSettings::kept,
                        const std::function<void()>& afterCommit = {});

    // The launch's clean-up, before anything reads the settings or the root: an interrupted
    // swap is finished, a recorded version whose root is live is applied (one whose root never
    // got in place is dropped), and the staging folders and trash of interrupted installs go,
    // and so do the temporary files of writes cut short.
    //
    // Writes into the root make their temporary files in a scratch folder beside it,
    // "<root>.partial" (portable/ScratchFolders.h), never among the page's files: a kill in the
    // middle of one leaves nothing in the root. One owner per root.
    void recover();

    // Removes the tree at `path`; one that can't be removed is moved into the trash beside the
    // root, which `recover` empties, so it never stands in the way of a later install.
    void discard(const std::filesystem::path& path) const;

    // From now on installs stop before their exchange (the process is quitting); returns once
    // the change under way and those queued have ended.
    void abandonInstalls();
    bool installsAbandoned() const { return abandoned_.load(std::memory_order_relaxed); }

private:
    std::filesystem::path versionRecordPath() const;
    std::filesystem::path scratchPath() const;
    std::filesystem::path trashPath() const;

    const std::filesystem::path root_;
    std::shared_ptr<platform::Queue> queue_;
    std::atomic<bool> abandoned_{false};
};

// The process's web root (Config's WEBROOT). Safe from any thread.
WebRoot& sharedWebRoot();
