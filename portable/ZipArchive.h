#pragma once
// Unpacking a ZIP archive into a folder with one call, the way every caller of the system does
// it: file attributes are not kept, existing files are overwritten, there is no password.
//
// - Entries under "__MACOSX/" (resource forks) are skipped.
// - Every entry stays inside the destination: a leading "/" is dropped, "." is skipped and ".."
//   never climbs above the destination; a symbolic link whose target lies outside it is refused
//   and ends the extraction with an error, what stood at its name left as it was (a link takes
//   the place of a file, a link or a folder only once it was checked); nothing is written
//   through a link or folder that leads outside. Once every entry is unpacked, each link the
//   archive made is followed again beneath the destination (a later link may have completed
//   its chain): one that leads out (SymlinkEscapesTargetDirectory) or nowhere, missing or in a
//   loop (FailedToWriteFile), fails the archive and is removed.
// - Failures come back as a ZipError in the domain "SSZipArchiveErrorDomain" with its codes and
//   texts. Entries unpacked before a failure stay where they are; callers that need all or
//   nothing unpack into a fresh folder and move it into place afterwards.
// - Only stored and deflated entries are unpacked: an archive holding an entry of any other
//   method (bzip2, LZMA, Deflate64, ...) or an encrypted one is refused before anything is
//   written, with FailedOpenFileInZip. Sizes and the number of entries are those of the central
//   directory, zip64 records included (an entry's zip64 extra field, the zip64 end record). No
//   more than an entry's compressed size is read from the archive, exactly its unpacked size
//   must come out (FileContentNotReadable otherwise), and its bytes must match the record's CRC
//   (FileInfoNotLoadable otherwise), whatever its method.
// - An archive beyond its UnzipLimits (entries, their depth and names' length, unpacked size,
//   free space kept) is refused before anything is written, with ExceedsUnpackLimits (or
//   FailedToWriteFile, for too little free space: each entry counted in whole blocks of the
//   destination's file system, and an inode each, against what it has free).
// - An entry whose place holds an entry of another kind, that the destination held before the
//   unpacking, fails the archive or replaces it as ZipExistingEntries says. A file and a folder
//   of one name in the archive itself fail it with FailedToWriteFile either way. A link entry
//   takes the place of whatever stands at its name.
// - The delegate is told once, on the calling thread and before the call returns, after the
//   whole archive was unpacked successfully. It may stop the unpacking between two entries
//   (an install abandoned at quit).
//
// Safe from any thread; two calls must not unpack into the same folder at the same time.

#include "portable/FileSystemSpace.h"
#include "portable/UnzipLimits.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

inline constexpr const char* SSZipArchiveErrorDomain = "SSZipArchiveErrorDomain";

enum class SSZipArchiveErrorCode : int {
    FailedOpenZipFile = -1,
    FailedOpenFileInZip = -2,
    FileInfoNotLoadable = -3,
    FileContentNotReadable = -4,
    FailedToWriteFile = -5,
    InvalidArguments = -6,
    SymlinkEscapesTargetDirectory = -7,
    ExceedsUnpackLimits = -8,
    // The delegate asked to stop before an entry.
    Stopped = -9,
};

struct ZipError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    // For an archive refused for too few free blocks: what it needs and what is free.
    std::optional<SpaceShortage> shortage = std::nullopt;
};

// What the archive's central directory says about the whole archive.
struct ZipInfo {
    std::uint64_t numberOfEntries = 0;
};

// What an entry does with an entry of another kind at its place that the destination held
// before the unpacking: a folder where a file goes, a file or link where a folder must go (the
// entry's own, or one on its way).
enum class ZipExistingEntries {
    // It stays, and the archive fails with FailedToWriteFile.
    kept,
    // It is removed (a folder with all it holds) and the entry takes its place: a folder in a
    // file's way goes once the file was read whole and its checksum held, what is in a folder's
    // way when the folder is made.
    replaced,
};

class ZipArchiveDelegate {
public:
    virtual ~ZipArchiveDelegate() = default;
    // Asked on the unpacking thread before each entry: false stops the unpacking there with
    // the error Stopped (what was unpacked before stays). Goes on by default.
    virtual bool zipArchiveShouldUnzipNextEntry() { return true; }
    // The whole archive at `path` was unpacked into `unzippedPath`.
    virtual void zipArchiveDidUnzipArchive(const std::filesystem::path& path, const ZipInfo& zipInfo,
                                           const std::filesystem::path& unzippedPath) = 0;
};

class ZipArchive {
public:
    // Unpacks the archive at `path` into `destination` (created when missing) within `limits`,
    // entries of another kind that stand in the way dealt with as `existing` says. True when
    // every entry was unpacked; otherwise false with the reason in `error` (may be null).
    // `delegate` (may be null) must outlive the call.
    static bool unzipFileAtPath(const std::filesystem::path& path, const std::filesystem::path& destination,
                                ZipError* error = nullptr, ZipArchiveDelegate* delegate = nullptr,
                                const UnzipLimits& limits = {},
                                ZipExistingEntries existing = ZipExistingEntries::kept);

    // For tests that must catch an unpacking in the middle: `hook` runs on the unpacking thread
    // before each entry of every archive unpacked from now on (before the delegate is asked),
    // with the archive's path and the entry's index; it may block. An empty hook ends it. Safe
    // from any thread; an unpacking under way keeps the hook it started with.
    using EntryHook = std::function<void(const std::filesystem::path& archive, std::size_t entry)>;
    static void setEntryHookForTesting(EntryHook hook);
};

} // namespace platform
