#include "portable/ScratchFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    // Tree → its scratch folder, both as lexically normal paths.
    std::map<fs::path, fs::path> folders;
};

Registry& registry()
{
    // Never destroyed: writes may run while the process exits.
    static auto* made = new Registry();
    return *made;
}

fs::path normal(const fs::path& path)
{
    fs::path result = path.lexically_normal();
    if (!result.has_filename() && result.has_parent_path())
        result = result.parent_path();
    return result;
}

// The scratch folder of the tree `path` lies in, by the paths' text.
std::optional<fs::path> scratchOf(const fs::path& path)
{
    const fs::path entry = normal(path);
    std::lock_guard lock(registry().mutex);
    for (const auto& [tree, folder] : registry().folders) {
        const fs::path below = entry.lexically_relative(tree);
        if (!below.empty() && *below.begin() != "..")
            return folder;
    }
    return std::nullopt;
}

// The scratch folder `folder`, made when missing, open; empty when it can't be, or when it lies
// on another file system than the folder whose status is `entryFolder`.
UniqueFd openScratch(const fs::path& folder, const struct stat& entryFolder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || status.st_dev != entryFolder.st_dev)
        return {};
    return fd;
}

} // namespace

void ScratchFolders::add(const fs::path& tree, const fs::path& folder)
{
    std::lock_guard lock(registry().mutex);
    registry().folders[normal(tree)] = normal(folder);
}

void ScratchFolders::remove(const fs::path& tree)
{
    std::lock_guard lock(registry().mutex);
    registry().folders.erase(normal(tree));
}

std::optional<fs::path> ScratchFolders::folderFor(const fs::path& entryFolder)
{
    const auto folder = scratchOf(entryFolder);
    struct stat entry {};
    if (!folder || ::stat(entryFolder.c_str(), &entry) != 0 || !openScratch(*folder, entry))
        return std::nullopt;
    return folder;
}

UniqueFd ScratchFolders::openFor(const fs::path& tree, int entryFolder)
{
    const auto folder = scratchOf(tree);
    struct stat entry {};
    if (!folder || ::fstat(entryFolder, &entry) != 0)
        return {};
    return openScratch(*folder, entry);
}

} // namespace platform
