/*
 * Runs every change to the web root through one serial queue and derives the staging, record,
 * scratch and install paths from the root's own path. `change` queues work and then posts its
 * `landed` part to the main queue. `write` goes through `change`, except on the owner's queue,
 * where it runs inline. `commit` writes a version record, lets WebRootSwap exchange the folders,
 * and applies the version inside the swap's callback, so the record goes only after the settings
 * are stored. `recover` settles what interrupted runs left before anything reads the root.
 */
#include "base/WebRoot.h"

#include "base/Config.h"
#include "base/SettingsImport.h"
#include "base/SharedInstances.h"
#include "base/WebRootSwap.h"
#include "logger/Logger.h"
#include "portable/Bundle.h"
#include "portable/FileManager.h"
#include "portable/FileTree.h"
#include "portable/ScratchFolders.h"
#include "portable/UUID.h"
#include "portable/ZipArchive.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Stops the bundled application's unpacking once the process quits.
class StopWhenAbandoned final : public platform::ZipArchiveDelegate {
public:
    explicit StopWhenAbandoned(const WebRoot& owner) : owner_(owner) {}
    // Asked before each entry, so a quit stops the unpacking between two entries, never in the
    // middle of one.
    bool zipArchiveShouldUnzipNextEntry() override { return !owner_.installsAbandoned(); }
    void zipArchiveDidUnzipArchive(const fs::path&, const platform::ZipInfo&, const fs::path&) override {}

private:
    // A reference: installBundled keeps the delegate on its own stack, so the WebRoot outlives
    // every call.
    const WebRoot& owner_;
};

} // namespace

WebRoot::WebRoot(fs::path root) : root_(std::move(root)), queue_(platform::makeSerialQueue("webroot"))
{
    // Installs unpack here: the window stays responsive meanwhile.
    queue_->async(platform::lowerCurrentThreadPriority);
    // Temporary files of writes into root_ go to "<root>.partial"; the destructor unregisters the
    // root after the queue has drained.
    platform::ScratchFolders::add(root_, scratchPath());
}

WebRoot::~WebRoot()
{
    // An empty sync task returns only after every task queued before it has run, so no queued
    // change outlives the object.
    queue_->sync([] {});
    platform::ScratchFolders::remove(root_);
}

fs::path WebRoot::stagingPath() const
{
    return root_.string() + "-1";
}

fs::path WebRoot::versionRecordPath() const
{
    return root_.string() + ".version";
}

fs::path WebRoot::scratchPath() const
{
    return root_.string() + ".partial";
}

fs::path WebRoot::trashPath() const
{
    // Same path WebRootSwap discards into, "<root>.trash", so recover and the swap agree on one
    // trash.
    return WebRootSwap(root_).trashPath();
}

void WebRoot::change(std::function<void()> change, std::function<void()> landed)
{
    // Mutable so `landed` can be moved out into the main queue's task.
    queue_->async([change = std::move(change), landed = std::move(landed)]() mutable {
        change();
        if (landed)
            platform::mainQueue().async(std::move(landed));
    });
}

void WebRoot::changeNow(const std::function<void()>& change)
{
    queue_->sync(change);
}

bool WebRoot::isChanging() const
{
    return queue_->isCurrent();
}

void WebRoot::write(std::function<Answer()> write)
{
    // Shared by both lambdas: `work` fills it on the owner's queue, `landed` reads it later on the
    // main queue, and shared ownership keeps it alive in between.
    auto answer = std::make_shared<Answer>();
    auto work = [write = std::move(write), answer] { *answer = write(); };
    auto landed = [answer] {
        // An empty Answer means there is nothing to run on the main queue.
        if (*answer)
            (*answer)();
    };
    if (!isChanging()) {
        change(std::move(work), std::move(landed));
        return;
    }
    // Already inside a change: run now and still post the answer, so callers see the same order
    // either way.
    work();
    platform::mainQueue().async(std::move(landed));
}

std::error_code WebRoot::makeStaging(bool withLiveFiles)
{
    const fs::path staging = stagingPath();
    discard(staging);
    std::error_code error;
    // When discard could neither remove nor trash what stood there, something still occupies the
    // path; EEXIST is returned instead of copying into it. symlink_status counts a link itself,
    // not its target.
    if (fs::exists(fs::symlink_status(staging, error)))
        return std::make_error_code(std::errc::file_exists);
    // A full package unpacks into the missing folder itself.
    if (!withLiveFiles)
        return {};
    // Folders the install can change whatever the live ones' modes: the package unpacks into
    // them and the clean-up removes from them.
    return platform::copyTree(root_, staging, platform::TreeFileCopy::hardLinks,
                              [this] { return installsAbandoned(); }, platform::TreeSpecialFiles::skip,
                              platform::TreeFolderModes::ownerWritable);
}

std::error_code WebRoot::commit(const fs::path& staging, const WebRootVersion& version)
{
    const fs::path record = versionRecordPath();
    // The version in place still waits for its settings to reach the disk: another record would
    // take the place of its record, and what it brought would be lost with this run.
    std::error_code ignored;
    // A record still present means the version in place has not had its settings written; it may
    // go only once a flush succeeds.
    if (fs::exists(fs::symlink_status(record, ignored))) {
        if (!sharedConfig().defaults.flush()) {
            LOG_ERROR("the settings of the version in place are not on disk yet: no other version is put in place");
            return std::make_error_code(std::errc::io_error);
        }
        ::unlink(record.c_str());
    }
    WebRootVersion recorded = version;
    recorded.recordToken = platform::makeUUIDString();
    // An empty version writes no record, so there is nothing to apply or remove later.
    if (!version.empty()) {
        if (auto error = writeVersionRecord(record, staging, recorded)) {
            LOG_ERROR("cannot record the version to install: " + error.message());
            return error;
        }
    }
    // The callback runs after the exchange and before the old root is discarded.
    const auto error = WebRootSwap(root_).replaceWith(staging, [&] {
        if (version.empty())
            return;
        // Until the settings are on disk, the record stays for the next start to apply again.
        if (!recorded.apply()) {
            LOG_ERROR("keeping " + record.string() + " until the settings of its version are on disk");
            return;
        }
        if (::unlink(record.c_str()) != 0)
            LOG_ERROR("cannot remove the record of the installed version " + record.string());
    });
    // Not in place: its version must never be applied.
    if (error && !version.empty())
        ::unlink(record.c_str());
    return error;
}

bool WebRoot::installBundled(const std::string& missingArchiveError, BundledSettings settings,
                             const std::function<void()>& afterCommit)
{
    const auto archive = platform::Bundle::main()->pathForResource("app", "zip");
    if (!archive) {
        LOG_ERROR(missingArchiveError);
        return false;
    }
    const fs::path staging = root_.string() + ".install";
    discard(staging);
    platform::ZipError zipError;
    StopWhenAbandoned delegate(*this);
    bool installed = platform::ZipArchive::unzipFileAtPath(*archive, staging, &zipError, &delegate);
    if (!installed) {
        LOG_ERROR("unzip: " + zipError.localizedDescription + " (" + zipError.domain + " " +
                  std::to_string(zipError.code) + ")");
    } else {
        WebRootVersion version;
        if (settings == BundledSettings::reset) {
            version.clearsSettings = true;
            // A missing or unreadable info.plist gives an empty dictionary rather than stopping
            // the reset.
            version.settings = readSettingsList(staging / "info.plist").value_or(platform::PlistDict{});
        }
        if (auto failure = commit(staging, version)) {
            LOG_ERROR("cannot put " + staging.string() + " in place of " + root_.string() + ": " + failure.message());
            installed = false;
        }
    }
    if (!installed) {
        // Removed on both failures: a failed unzip and a failed commit.
        discard(staging);
        LOG_ERROR("Error unzipping file " + archive->string() + " to " + root_.string());
        return false;
    }
    // Only after a successful commit, still on the owner's queue.
    if (afterCommit)
        afterCommit();
    return true;
}

void WebRoot::recover()
{
    // The swap's recovery runs first, so a root left aside is back in place before the record is
    // compared with it.
    WebRootSwap(root_).recover();
    recoverVersionRecord(versionRecordPath(), root_);
    // Writes cut short: their temporary files in the scratch folder, and those that earlier
    // versions of the program made beside "internal.js" in the root itself.
    std::error_code error;
    if (fs::exists(fs::symlink_status(scratchPath(), error))) {
        if (auto failed = platform::removeTree(scratchPath()))
            LOG_ERROR("cannot remove " + scratchPath().string() + ": " + failed.message());
    }
    platform::FileManager::defaultManager().removeStrayTemporaryFiles(root_ / "internal.js");
    // The three folders an install may leave: "<root>-1", "<root>.install" and "<root>.trash"; the
    // trash is emptied here.
    for (const fs::path& leftover : {stagingPath(), fs::path(root_.string() + ".install"), trashPath()}) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(leftover, error)))
            continue;
        LOG_INFO("removing what an interrupted install left: " + leftover.string());
        if (auto failed = platform::removeTree(leftover))
            LOG_ERROR("cannot remove " + leftover.string() + ": " + failed.message());
    }
}

void WebRoot::discard(const fs::path& path) const
{
    discardTree(path, trashPath());
}

void WebRoot::abandonInstalls()
{
    // Relaxed is enough: the flag only signals, and the sync below waits for the queue itself.
    abandoned_.store(true, std::memory_order_relaxed);
    // On the owner's queue a sync would wait on the change that is running, so there only the flag
    // is set.
    if (!queue_->isCurrent())
        queue_->sync([] {});
}

WebRoot& sharedWebRoot()
{
    return SharedInstances::get<WebRoot>();
}
