#pragma once
// What a file system has left, in its own units: blocks and inodes, as statvfs tells them to
// an unprivileged writer. What an archive unpacks to is measured against these, since a file
// takes whole blocks and an inode whatever its size. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// What a write that does not fit on a file system needs there, in bytes: what it brings and the
// part of it that must stay free, and what the file system has free.
struct SpaceShortage {
    std::uint64_t neededBytes = 0;
    std::uint64_t keptFreeBytes = 0;
    std::uint64_t availableBytes = 0;
};

struct FileSystemSpace {
    std::uint64_t blockSize = 0;
    std::uint64_t availableBlocks = 0;
    // None where the file system does not count inodes (it reports none at all).
    std::optional<std::uint64_t> availableInodes;

    // The file system that holds `path`, or would hold it once made (the nearest folder of it
    // that exists counts); nothing when it can't be told.
    static std::optional<FileSystemSpace> of(const std::filesystem::path& path);
    // From now on `of` answers `space` for every path; nothing gives the file systems' own
    // figures again.
    static void setForTesting(std::optional<FileSystemSpace> space);
};

} // namespace platform
