#pragma once
// What unpacking one archive may take. A package comes from the content server or anyone on
// its path, so a small archive must not fill the disk: the limits are checked against the
// archive's central directory before anything is written, and no entry is read past the size
// the directory gives it. A real package stays far below each of them.
//
// There is no bound on the ratio of what an archive unpacks to to its own size: the harm a
// bomb can do is to the disk, which the cap and the free blocks and inodes bound whatever the
// ratio, while real content (a mostly empty database, a JSON file) compresses far beyond any
// ratio worth refusing.

#include <cstdint>

namespace platform {

struct UnzipLimits {
    static constexpr std::uint64_t MiB = 1024 * 1024;

    // Entries of one archive (files, folders and links).
    std::uint64_t maximumEntries = 100'000;
    // What all entries unpack to, in bytes.
    std::uint64_t maximumBytes = 1024 * MiB;
    // What must stay free on the destination's file system once the archive is unpacked, each
    // entry counted in whole blocks and a folder or file an inode: bytes, and inodes (as many
    // as 64 MB hold at the usual 16 KB per inode).
    std::uint64_t keptFreeBytes = 64 * MiB;
    std::uint64_t keptFreeInodes = 4096;
    // How deep an entry may lie (the components of its name once cleaned) and how long its
    // name may be as the archive spells it: far beyond any web application, and short of what
    // breaks tools that walk a tree or name a path.
    std::uint64_t maximumDepth = 64;
    std::uint64_t maximumNameBytes = 1024;
};

} // namespace platform
