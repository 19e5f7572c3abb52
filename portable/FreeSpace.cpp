/*
 * Space left at a path: its file system's available blocks times block size, or nothing when
 * unknown.
 */
#include "portable/FreeSpace.h"

#include "portable/FileSystemSpace.h"

namespace platform {

std::optional<std::uintmax_t> availableBytes(const std::filesystem::path& path)
{
    const auto space = FileSystemSpace::of(path);
    if (!space)
        return std::nullopt;
    return space->availableBlocks * space->blockSize;
}

} // namespace platform
