/*
 * Builds and inspects chains of same-named nested folders. It holds a descriptor to the current
 * level and creates or opens the next level relative to it, so no full path is ever formed.
 */
#include "tests/support/DeepFolder.h"

#include "portable/DescriptorIO.h"
#include "portable/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace testsupport {

void makeDeepFolder(const fs::path& parent, const std::string& name, int depth, const std::string& bottom)
{
    // A failed open leaves the handle empty, which skips the loop and ends in the throw below.
    UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; folder && level < depth; ++level) {
        if (::mkdirat(folder.get(), name.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make level " + std::to_string(level) + " below " + parent.string());
        // reset closes the level above, so at most two of these descriptors are open at once.
        // O_NOFOLLOW makes the open fail when a symbolic link stands in place of the new folder.
        folder.reset(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // O_EXCL makes an existing bottom.txt an error instead of overwriting it.
    const UniqueFd file(folder ? ::openat(folder.get(), "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                               : -1);
    if (!file || !platform::writeAll(file.get(), bottom))
        throw std::runtime_error("cannot make the deep folder below " + parent.string());
}

DeepFolderFound measureDeepFolder(const fs::path& parent, const std::string& name)
{
    DeepFolderFound found;
    UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (folder) {
        // The walk stops at the first level that is missing, is not a folder, or is a symbolic
        // link.
        UniqueFd next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            break;
        folder = std::move(next);
        ++found.depth;
    }
    // A parent with no matching folder reports no bottom, even if the parent itself holds a
    // bottom.txt.
    const UniqueFd file(folder && found.depth > 0 ? ::openat(folder.get(), "bottom.txt", O_RDONLY | O_CLOEXEC) : -1);
    if (file)
        platform::readBlocks(file.get(), [&](std::string_view block) {
            found.bottom += block;
            return true;
        });
    return found;
}

int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    // The iterator's own descriptor was listed too.
    return count - 1;
}

} // namespace testsupport
