#pragma once
// The program's own folder for temporary files: downloads on their way, the update package and
// its decrypted copy, images to show. Every run makes a new one (a random name "tmp-XXXXXX",
// mode 0700, made exclusively) below the application's cache folder ($XDG_CACHE_HOME/<bundle
// id>/), or below $XDG_RUNTIME_DIR/<bundle id>/ when the cache can't be trusted, so no other
// user can plant a file where the program looks or swap one in between. Never a fixed name in a
// shared folder.
//
// Trust. A place is trusted under the rule of the program's private folders (portable/
// FolderTrust.h, missing folders on the way made with mode 0700): every folder on the way
// belongs to the user or to root and is writable by neither its group nor others unless it is
// sticky, and the place itself (<base>/<bundle id>) belongs to the user and is writable by nobody
// else. Such a chain can be changed by the user and root only, so the folder's path (canonical,
// no link on the way) leads to the folder itself for as long as it lives, and what is in it may
// be used by path. A run whose cache and runtime folder both fail has no folder; `whyNone` then
// says why.
//
// The folder object works through descriptors: it makes and opens its folder beneath the open
// place, holds the folder open and locked (flock) while it lives, and removes folders of runs
// that have ended (unlocked) beneath the open places, never by a path that a link could
// redirect. It removes its folder, with everything in it, when it goes, and when the process
// exits while it still lives (the application never destroys its shared instances); a process
// killed leaves its folder to the next run, which removes it from the cache and the runtime
// folder alike.
// Safe from any thread.

#include "portable/UniqueFd.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class PrivateTemporaryFolder {
public:
    // A new folder for the application `bundleIdentifier`; nothing when no place can be trusted
    // or made, and then, in `whyNone` when given, why each place failed.
    static std::unique_ptr<PrivateTemporaryFolder> create(const std::string& bundleIdentifier,
                                                          std::string* whyNone = nullptr);
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    // The folder's canonical path.
    const std::filesystem::path& path() const { return path_; }
    // Removes the folder with everything in it now; it is gone for good (later calls do nothing).
    void remove();

private:
    PrivateTemporaryFolder(std::filesystem::path path, UniqueFd place, std::string name, UniqueFd folder);

    const std::filesystem::path path_;
    std::mutex mutex_;
    // The place the folder is in, its name there, and the folder, open and locked while this run
    // uses it.
    UniqueFd place_;
    const std::string name_;
    UniqueFd folder_;
    // The process that made the folder: a child forked from it that exits leaves it alone.
    const pid_t owner_;
};

} // namespace platform
