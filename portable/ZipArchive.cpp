#include "portable/ZipArchive.h"

#include "portable/ContainedPath.h"
#include "portable/DescriptorIO.h"
#include "portable/FileWriterPool.h"
#include "portable/FileSystemSpace.h"
#include "portable/UniqueFd.h"
#include "portable/ZipEntry.h"
#include "portable/ZipEntryReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

// A link's target is a path; anything longer than the system's limit is no link we can make.
constexpr std::size_t kMaxLinkTarget = 4096;
// Archives of this many entries have their files written by a pool of writers: files up to
// kHandedOverBytes are read (and their checksums checked) here and written there, with at most
// kQueuedBytes waiting.
constexpr std::uint64_t kPooledEntries = 32;
constexpr std::size_t kWriters = 4;
constexpr std::size_t kHandedOverBytes = 1024 * 1024;
constexpr std::size_t kQueuedBytes = 8 * 1024 * 1024;

ZipError makeError(SSZipArchiveErrorCode code, std::string description)
{
    return ZipError{SSZipArchiveErrorDomain, static_cast<int>(code), std::move(description)};
}

struct UnzCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using UnzHandle = std::unique_ptr<void, UnzCloser>;

ZipError writeError()
{
    return makeError(SSZipArchiveErrorCode::FailedToWriteFile, "Failed to write file (check your free space)");
}

ZipError limitError(const std::string& what)
{
    return makeError(SSZipArchiveErrorCode::ExceedsUnpackLimits, "the archive exceeds its limits: " + what);
}

ZipError readError()
{
    return makeError(SSZipArchiveErrorCode::FileContentNotReadable, "failed to read contents of file entry");
}

ZipError crcError()
{
    return makeError(SSZipArchiveErrorCode::FileInfoNotLoadable, "crc check failed for file");
}

// What the entries of an archive take on the destination's file system: whole blocks for each
// file's bytes and one for each folder, and an inode each. The folders an entry's name implies
// count too, those the entry before it did not imply already (archivers write a folder's
// entries together; where one doesn't, folders are counted again, never too few).
class DiskUse {
public:
    explicit DiskUse(std::uint64_t blockSize) : blockSize_(blockSize) {}

    void add(const ZipEntry& entry)
    {
        const fs::path folder = entry.isDirectory ? entry.relative : entry.relative.parent_path();
        auto part = folder.begin();
        for (auto before = folder_.begin(); part != folder.end() && before != folder_.end() && *part == *before;
             ++part, ++before) {
        }
        const auto newFolders = static_cast<std::uint64_t>(std::distance(part, folder.end()));
        blocks_ += newFolders;
        inodes_ += newFolders;
        if (!entry.isDirectory) {
            blocks_ += entry.size / blockSize_ + (entry.size % blockSize_ != 0);
            ++inodes_;
        }
        folder_ = folder;
    }

    // True when the file system keeps at least what `limits` says free once all of it is taken.
    bool fits(const FileSystemSpace& space, const UnzipLimits& limits) const
    {
        return !blocksShort(space, limits) &&
               (!space.availableInodes || (*space.availableInodes >= limits.keptFreeInodes &&
                                           *space.availableInodes - limits.keptFreeInodes >= inodes_));
    }

    // What the blocks need and what is free, when too few are.
    std::optional<SpaceShortage> blocksShort(const FileSystemSpace& space, const UnzipLimits& limits) const
    {
        const std::uint64_t keptBlocks = limits.keptFreeBytes / blockSize_ + (limits.keptFreeBytes % blockSize_ != 0);
        if (space.availableBlocks >= keptBlocks && space.availableBlocks - keptBlocks >= blocks_)
            return std::nullopt;
        return SpaceShortage{(blocks_ + keptBlocks) * blockSize_, keptBlocks * blockSize_,
                             space.availableBlocks * blockSize_};
    }

private:
    const std::uint64_t blockSize_;
    fs::path folder_;
    std::uint64_t blocks_ = 0;
    std::uint64_t inodes_ = 0;
};

ZipError entryError()
{
    return makeError(SSZipArchiveErrorCode::FailedOpenFileInZip, "failed to open file in zip file");
}

// Puts minizip's handle `zip` on entry `index` of the directory, coming from the entry before
// it (the first from anywhere). The entries are counted by the directory's count (the zip64 end
// record's where there is one), never by minizip's end of the list: it takes a count of exactly
// 0xFFFF as unknown and reads past the last record.
bool goToEntry(void* zip, std::uint64_t index)
{
    return (index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) == UNZ_OK;
}

// What the central directory says the archive unpacks to, refused when it passes `limits`: the
// `count` entries, their names' lengths and depths, their unpacked bytes, and what they take of
// `space` (when it can be told) in blocks and inodes; and an entry that can't be unpacked as it
// is, encrypted or compressed with a method other than storing and deflating. Reading stops at
// the first entry refused. An archive without entries holds nothing to unpack and is refused.
std::optional<ZipError> checkDirectory(void* zip, std::uint64_t count, const UnzipLimits& limits,
                                       const std::optional<FileSystemSpace>& space)
{
    if (count > limits.maximumEntries)
        return limitError("more than " + std::to_string(limits.maximumEntries) + " entries");
    if (count == 0)
        return entryError();
    std::uint64_t bytes = 0;
    DiskUse diskUse(space ? space->blockSize : 1);
    for (std::uint64_t index = 0; index < count; ++index) {
        if (!goToEntry(zip, index))
            return entryError();
        const auto entry = ZipEntry::current(zip);
        if (!entry)
            return makeError(SSZipArchiveErrorCode::FileInfoNotLoadable, "failed to retrieve info for file");
        if (entry->method != ZipEntry::kStored && entry->method != ZipEntry::kDeflated)
            return makeError(SSZipArchiveErrorCode::FailedOpenFileInZip,
                             "the compression method " + std::to_string(entry->method) + " of \"" + entry->name +
                                 "\" is not supported");
        if (entry->isEncrypted)
            return makeError(SSZipArchiveErrorCode::FailedOpenFileInZip, "\"" + entry->name + "\" is encrypted");
        if (entry->name.size() > limits.maximumNameBytes)
            return limitError("a name longer than " + std::to_string(limits.maximumNameBytes) + " bytes");
        if (entry->depth() > limits.maximumDepth)
            return limitError("an entry deeper than " + std::to_string(limits.maximumDepth) + " levels");
        if (entry->size > limits.maximumBytes - bytes)
            return limitError("it unpacks to more than " + std::to_string(limits.maximumBytes) + " bytes");
        bytes += entry->size;
        diskUse.add(*entry);
    }
    // A file system that can't tell its free space is left to fail as it fills.
    if (space && !diskUse.fits(*space, limits)) {
        auto refused = writeError();
        refused.shortage = diskUse.blocksShort(*space, limits);
        return refused;
    }
    return std::nullopt;
}

class Extraction {
public:
    // Unpacks the `entries` entries of minizip's handle `zip`, whose data are read from the
    // archive open as `archive`.
    Extraction(void* zip, int archive, fs::path destination, const UnzipLimits& limits, std::uint64_t entries,
               ZipExistingEntries existing, ZipArchiveDelegate* delegate)
        : zip_(zip), reader_(archive), destination_(std::move(destination)), limits_(limits), entries_(entries),
          existing_(existing), delegate_(delegate)
    {
        if (entries >= kPooledEntries)
            pool_.emplace(kWriters, kQueuedBytes);
    }

    std::optional<ZipError> run()
    {
        // The directory was checked; what it says is held to while writing as well.
        if (entries_ > limits_.maximumEntries)
            return limitError("more than " + std::to_string(limits_.maximumEntries) + " entries");
        for (; index_ < entries_; ++index_) {
            if (!goToEntry(zip_, index_))
                return entryError();
            if (delegate_ && !delegate_->zipArchiveShouldUnzipNextEntry())
                return makeError(SSZipArchiveErrorCode::Stopped, "the unpacking was stopped");
            if (auto error = extractCurrent())
                return error;
            if (pool_ && pool_->failure())
                return poolError();
        }
        if (pool_) {
            pool_->drain();
            if (pool_->failure())
                return poolError();
        }
        return std::nullopt;
    }

    // Follows every link the archive made, beneath the destination, as the unpacked tree now
    // stands: each was checked when made, but a later link on its way can still lead it out.
    // One that leads out, or nowhere (missing, a loop), refuses the archive and is removed, so
    // that no link out is left behind even where the destination is kept.
    std::optional<ZipError> verifyLinks() const
    {
        std::optional<ZipError> refused;
        for (const auto& [place, target] : madeLinks_) {
            const ContainedPath link = placeOf(place);
            struct stat status {};
            const auto error = link.status(status);
            if (!error)
                continue;
            struct stat entry {};
            if (!link.entryStatus(entry) && S_ISLNK(entry.st_mode))
                link.remove();
            if (refused)
                continue;
            if (ContainedPath::leadsOutside(error))
                refused = escapeError(place, target);
            else
                refused = makeError(SSZipArchiveErrorCode::FailedToWriteFile,
                                    "Symbolic link at \"" + link.path().string() + "\" to \"" + target +
                                        "\" leads nowhere (" + error.message() + ")");
        }
        return refused;
    }

private:
    std::optional<ZipError> extractCurrent()
    {
        const auto entry = ZipEntry::current(zip_);
        if (!entry)
            return makeError(SSZipArchiveErrorCode::FileInfoNotLoadable, "failed to retrieve info for file");
        const std::string relative = entry->relative.generic_string();
        // Resource forks of another system's archiver; and names that clean up to nothing.
        if (relative == "__MACOSX" || relative.starts_with("__MACOSX/") || relative.empty())
            return std::nullopt;
        // A name the file system cannot hold (a NUL byte inside) is a broken entry.
        if (!ContainedPath::make(destination_, relative))
            return makeError(SSZipArchiveErrorCode::FileInfoNotLoadable, "failed to retrieve info for file");

        if (!findData())
            return entryError();
        if (existing_ == ZipExistingEntries::replaced)
            claim(*entry);
        std::optional<ZipError> error;
        // A file takes the place of what lies at its name only once its checksum held: the new
        // file is committed, or its bytes handed to a writer, only then.
        ReplacementFile file;
        std::string bytes;
        bool handedOver = false;
        if (entry->isSymbolicLink) {
            // A link may replace a folder that queued files go into.
            if (pool_)
                pool_->drain();
            error = extractLink(*entry);
        } else if (entry->isDirectory) {
            // A folder holds no bytes; any it has are read for their checksum all the same.
            error = readContents(*entry, [](std::string_view) { return std::optional<ZipError>(); });
            if (!error)
                error = makeFolders(entry->relative);
        } else {
            error = extractFile(*entry, file, bytes, handedOver);
        }
        if (!error && file && file.commit())
            error = writeError();
        if (!error && handedOver && existing_ == ZipExistingEntries::replaced)
            error = clearPlaceOf(*entry);
        if (!error && handedOver)
            pool_->write(placeOf(entry->relative), std::move(bytes), index_);
        return error;
    }

    // Finds where the current entry's data starts: minizip reads its local header and holds it
    // to the directory record (signature, method, name, and the sizes and CRC where the header
    // gives them); the data itself is read here.
    bool findData()
    {
        if (unzOpenCurrentFile2(zip_, nullptr, nullptr, 1) != UNZ_OK)
            return false;
        dataStart_ = unzGetCurrentFileZStreamPos64(zip_);
        unzCloseCurrentFile(zip_);
        return true;
    }

    // Reads the current entry's bytes by the sizes of its directory record: no more than its
    // compressed size from the archive, exactly its unpacked size handed to `take` block by
    // block, their checksum the record's.
    std::optional<ZipError> readContents(const ZipEntry& entry,
                                         const std::function<std::optional<ZipError>(std::string_view)>& take)
    {
        std::optional<ZipError> refused;
        const auto outcome = reader_.read(entry, dataStart_, [&](std::string_view block) {
            refused = take(block);
            return !refused;
        });
        switch (outcome) {
        case ZipEntryReader::Outcome::read:
            return std::nullopt;
        case ZipEntryReader::Outcome::checksumFailed:
            return crcError();
        case ZipEntryReader::Outcome::stopped:
            return refused;
        case ZipEntryReader::Outcome::unreadable:
            break;
        }
        return readError();
    }

    // The entry's place below the destination. Its cleaned name holds no "..", so only a link
    // on the way can lead elsewhere, and ContainedPath refuses that.
    ContainedPath placeOf(const fs::path& relative) const
    {
        return *ContainedPath::make(destination_, relative.generic_string());
    }

    // Creates the folders of `relative` below the destination, through links only where they
    // stay inside it.
    std::optional<ZipError> makeFolders(const fs::path& relative)
    {
        if (relative.empty())
            return std::nullopt;
        // A file queued at the folder's name, or at one above it, is written first: it stands
        // in the folder's way as it would have.
        if (pool_) {
            for (fs::path above = relative; !above.empty(); above = above.parent_path()) {
                if (pool_->isPending(above.generic_string())) {
                    pool_->drain();
                    break;
                }
            }
        }
        auto error = placeOf(relative).createDirectories();
        if (error && !ContainedPath::leadsOutside(error) && existing_ == ZipExistingEntries::replaced) {
            if (auto refused = clearWayTo(relative))
                return refused;
            error = placeOf(relative).createDirectories();
        }
        if (ContainedPath::leadsOutside(error))
            return makeError(SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory,
                             "Symlink escapes target directory \"~" + relative.generic_string() + "\"");
        if (error)
            return makeError(SSZipArchiveErrorCode::FailedToWriteFile,
                             "Failed to create folder \"" + (destination_ / relative).string() + "\"");
        return std::nullopt;
    }

    // Writes the entry's bytes into `file`, a new file for its place, left to commit; or, for
    // a small file where writers are at work, reads them into `bytes` for one of them
    // (`handedOver`).
    std::optional<ZipError> extractFile(const ZipEntry& entry, ReplacementFile& file, std::string& bytes,
                                        bool& handedOver)
    {
        if (auto error = makeFolders(entry.relative.parent_path()))
            return error;
        // An earlier entry of the same name is written first, so that the later one stays.
        if (pool_ && pool_->isPending(entry.relative.generic_string()))
            pool_->drain();
        handedOver = pool_ && entry.size <= kHandedOverBytes;
        if (handedOver) {
            bytes.reserve(static_cast<std::size_t>(entry.size));
            return readContents(entry, [&bytes](std::string_view block) {
                bytes += block;
                return std::optional<ZipError>();
            });
        }
        std::error_code created;
        // Overwrite: an existing file or link is replaced, never written through; and a folder
        // the destination held, where they are replaced, once the file is complete.
        const bool replacingFolder = existing_ == ZipExistingEntries::replaced &&
                                     !madeFolders_.contains(entry.relative.generic_string());
        file = placeOf(entry.relative).createFile(created, 0666, replacingFolder);
        if (created == std::errc::is_a_directory)
            return folderInTheWay(entry);
        if (!file)
            return writeError();
        return readContents(entry, [&file](std::string_view block) {
            return writeAll(file.get(), block) ? std::nullopt : std::optional<ZipError>(writeError());
        });
    }

    std::optional<ZipError> extractLink(const ZipEntry& entry)
    {
        if (entry.size > kMaxLinkTarget)
            return readError();
        std::string linkTarget;
        if (auto error = readContents(entry, [&linkTarget](std::string_view block) {
                linkTarget += block;
                return std::optional<ZipError>();
            }))
            return error;

        if (auto error = makeFolders(entry.relative.parent_path()))
            return error;
        // What stands at the link's name stays until the link was checked.
        const ContainedPath link = placeOf(entry.relative);
        auto error = link.replaceWithSymbolicLink(linkTarget);
        if (ContainedPath::leadsOutside(error))
            return escapeError(entry.relative.generic_string(), linkTarget);
        // Followed again once every entry stands: a later entry may complete its chain.
        std::optional<std::string> place;
        if (!error)
            place = link.realRelative(error);
        if (error)
            return makeError(SSZipArchiveErrorCode::FailedToWriteFile, "Failed to create symbolic link at \"" +
                                                                           link.path().string() + "\" to \"" +
                                                                           linkTarget + "\"");
        madeLinks_.emplace_back(std::move(*place), std::move(linkTarget));
        return std::nullopt;
    }

    // Notes the names `entry` takes: its own, as a folder or not, and every folder on its way.
    void claim(const ZipEntry& entry)
    {
        const fs::path folder = entry.isDirectory ? entry.relative : entry.relative.parent_path();
        // A folder noted before came with those above it.
        for (fs::path above = folder; !above.empty() && madeFolders_.insert(above.generic_string()).second;
             above = above.parent_path()) {
        }
        if (!entry.isDirectory)
            madeOthers_.insert(entry.relative.generic_string());
    }

    // Where the destination's entries are replaced: removes the first entry on the way to the
    // folder `relative` that is no folder (nor a link to one beneath the destination), unless an
    // entry of the archive put it there. Nothing to do where nothing stands in the way.
    std::optional<ZipError> clearWayTo(const fs::path& relative)
    {
        fs::path way;
        for (const auto& part : relative) {
            way /= part;
            const ContainedPath place = placeOf(way);
            struct stat status {};
            const auto error = place.status(status);
            if (!error && S_ISDIR(status.st_mode))
                continue;
            struct stat entry {};
            // A way out of the destination, or a place with nothing there, is no entry to remove.
            if (ContainedPath::leadsOutside(error) || place.entryStatus(entry))
                return std::nullopt;
            if (madeOthers_.contains(way.generic_string()) || place.remove())
                return makeError(SSZipArchiveErrorCode::FailedToWriteFile,
                                 "Failed to create folder \"" + (destination_ / relative).string() + "\"");
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Where the destination's entries are replaced: removes the folder at the place of the file
    // `entry`, read whole, unless an entry of the archive made it.
    std::optional<ZipError> clearPlaceOf(const ZipEntry& entry)
    {
        const ContainedPath place = placeOf(entry.relative);
        struct stat status {};
        if (place.entryStatus(status) || !S_ISDIR(status.st_mode))
            return std::nullopt;
        if (madeFolders_.contains(entry.relative.generic_string()))
            return folderInTheWay(entry);
        return place.remove() ? std::optional<ZipError>(writeError()) : std::nullopt;
    }

    // Why a writer of the pool failed.
    ZipError poolError() const
    {
        if (pool_->failure()->second == std::errc::is_a_directory)
            return makeError(SSZipArchiveErrorCode::FailedToWriteFile, "Failed to write file: a folder is in its way");
        return writeError();
    }

    ZipError folderInTheWay(const ZipEntry& entry) const
    {
        return makeError(SSZipArchiveErrorCode::FailedToWriteFile,
                         "Failed to write file \"" + placeOf(entry.relative).path().string() + "\": a folder is in its way");
    }

    static ZipError escapeError(const std::string& place, const std::string& target)
    {
        return makeError(SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory,
                         "Symlink escapes target directory \"~" + place + " -> " + target + "\"");
    }

    void* zip_;
    ZipEntryReader reader_;
    // Where the current entry's data starts in the archive.
    std::uint64_t dataStart_ = 0;
    fs::path destination_;
    const UnzipLimits& limits_;
    const std::uint64_t entries_;
    const ZipExistingEntries existing_;
    ZipArchiveDelegate* const delegate_;
    // Where the destination's entries are replaced, the names the archive's entries took so far:
    // as folders (a folder entry's, and each folder on an entry's way), and as files and links.
    // What the archive put at a name is never replaced by an entry of another kind.
    std::unordered_set<std::string> madeFolders_;
    std::unordered_set<std::string> madeOthers_;
    std::uint64_t index_ = 0;
    // Where each link made lies, as its folders really are, and its target.
    std::vector<std::pair<std::string, std::string>> madeLinks_;
    // Declared last: it writes what it holds before the rest goes.
    std::optional<FileWriterPool> pool_;
};

std::mutex entryHookMutex;
ZipArchive::EntryHook entryHook;

// Stands in for the caller's delegate while a test's entry hook is set: the hook, then the
// caller's delegate.
class HookedDelegate final : public ZipArchiveDelegate {
public:
    HookedDelegate(ZipArchive::EntryHook hook, fs::path archive, ZipArchiveDelegate* delegate)
        : hook_(std::move(hook)), archive_(std::move(archive)), delegate_(delegate)
    {
    }
    bool zipArchiveShouldUnzipNextEntry() override
    {
        hook_(archive_, entry_++);
        return !delegate_ || delegate_->zipArchiveShouldUnzipNextEntry();
    }
    void zipArchiveDidUnzipArchive(const fs::path& path, const ZipInfo& info, const fs::path& unzippedPath) override
    {
        if (delegate_)
            delegate_->zipArchiveDidUnzipArchive(path, info, unzippedPath);
    }

private:
    const ZipArchive::EntryHook hook_;
    const fs::path archive_;
    ZipArchiveDelegate* const delegate_;
    std::size_t entry_ = 0;
};

} // namespace

void ZipArchive::setEntryHookForTesting(EntryHook hook)
{
    std::lock_guard lock(entryHookMutex);
    entryHook = std::move(hook);
}

bool ZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination, ZipError* error,
                                 ZipArchiveDelegate* delegate, const UnzipLimits& limits, ZipExistingEntries existing)
{
    auto fail = [&](ZipError reason) {
        if (error)
            *error = std::move(reason);
        return false;
    };
    if (path.empty() || destination.empty())
        return fail(makeError(SSZipArchiveErrorCode::InvalidArguments, "received invalid argument(s)"));
    std::optional<HookedDelegate> hooked;
    if (std::lock_guard lock(entryHookMutex); entryHook) {
        hooked.emplace(entryHook, path, delegate);
        delegate = &*hooked;
    }

    // minizip reads the directory through a descriptor of its own (buffered) that opens the very
    // file the entries' data are read from.
    const UniqueFd archive(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    UnzHandle zip;
    if (archive && ::fstat(archive.get(), &status) == 0 && S_ISREG(status.st_mode))
        zip.reset(unzOpen64(("/proc/self/fd/" + std::to_string(archive.get())).c_str()));
    if (!zip)
        return fail(makeError(SSZipArchiveErrorCode::FailedOpenZipFile, "failed to open zip file"));
    unz_global_info64 globalInfo{};
    if (unzGetGlobalInfo64(zip.get(), &globalInfo) != UNZ_OK)
        return fail(makeError(SSZipArchiveErrorCode::FailedOpenZipFile, "failed to open zip file"));

    if (auto refused = checkDirectory(zip.get(), globalInfo.number_entry, limits, FileSystemSpace::of(destination)))
        return fail(std::move(*refused));

    std::error_code ec;
    fs::create_directories(destination, ec);
    const fs::path root = fs::canonical(destination, ec);
    if (ec || !fs::is_directory(root, ec))
        return fail(makeError(SSZipArchiveErrorCode::FailedToWriteFile,
                              "Failed to create folder \"" + destination.string() + "\""));

    Extraction extraction(zip.get(), archive.get(), root, limits, globalInfo.number_entry, existing, delegate);
    if (auto reason = extraction.run())
        return fail(std::move(*reason));
    if (auto reason = extraction.verifyLinks())
        return fail(std::move(*reason));
    zip.reset();

    if (delegate)
        delegate->zipArchiveDidUnzipArchive(path, ZipInfo{globalInfo.number_entry}, destination);
    return true;
}

} // namespace platform
