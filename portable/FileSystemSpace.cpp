/*
 * Answers with the test override when one is set. Otherwise it climbs from the path to its nearest
 * existing folder and reads statvfs figures there.
 */
#include "portable/FileSystemSpace.h"

#include <sys/statvfs.h>

#include <mutex>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::mutex testingMutex;
std::optional<FileSystemSpace> spaceForTesting;

} // namespace

std::optional<FileSystemSpace> FileSystemSpace::of(const fs::path& path)
{
    {
        std::lock_guard lock(testingMutex);
        if (spaceForTesting)
            return spaceForTesting;
    }
    std::error_code error;
    fs::path existing = path.empty() ? "." : path;
    // An absolute path stops at the root at the latest.
    while (!fs::exists(existing, error) && existing.has_relative_path())
        existing = existing.parent_path();
    struct statvfs figures {};
    // A zero fragment size would make the block counts measure nothing.
    if (::statvfs(existing.c_str(), &figures) != 0 || figures.f_frsize == 0)
        return std::nullopt;
    FileSystemSpace space;
    space.blockSize = figures.f_frsize;
    space.availableBlocks = figures.f_bavail;
    // A zero inode total means the file system keeps no inode count.
    if (figures.f_files != 0)
        space.availableInodes = figures.f_favail;
    return space;
}

void FileSystemSpace::setForTesting(std::optional<FileSystemSpace> space)
{
    std::lock_guard lock(testingMutex);
    spaceForTesting = space;
}

} // namespace platform
