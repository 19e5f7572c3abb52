/*
 * Merges a tree into a target in two passes: walkTree gathers every entry of `from` with its name
 * below it, then each name is resolved beneath `into` as a ContainedPath and judged by checkPlace,
 * and only once every entry has passed does putInPlace act on each in walk order. Since each
 * folder comes before its entries, a folder is made before anything moves into it. Whether the
 * tree holds any link, found in the first pass, decides how checkPlace treats a link standing
 * where a folder of the tree goes.
 */
#include "portable/TreeMerge.h"

#include "portable/ContainedPath.h"
#include "portable/FileTree.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::error_code errorOf(std::errc code)
{
    return std::make_error_code(code);
}

struct Entry {
    // Its name below the tree's folder.
    std::string relative;
    // DT_DIR, DT_REG, DT_LNK.
    unsigned char type;
};

// Whether `entry` of the tree may take its place in the target (see the header).
std::error_code checkPlace(const ContainedPath& place, const Entry& entry, bool treeHoldsLinks)
{
    struct stat there {};
    auto error = place.entryStatus(there);
    // Nothing of its name, or its folder is one the merge makes.
    if (error == std::errc::no_such_file_or_directory)
        return {};
    if (error)
        return error;
    // A file or link of the tree is refused only by a folder; any other entry of its name is
    // replaced later by putInPlace.
    if (entry.type != DT_DIR)
        return S_ISDIR(there.st_mode) ? errorOf(std::errc::is_a_directory) : std::error_code();
    if (S_ISDIR(there.st_mode))
        return {};
    // A folder of the tree meets a file or a link: the link alone may stand for the folder, and
    // only when the tree holds no link.
    if (!S_ISLNK(there.st_mode) || treeHoldsLinks)
        return errorOf(std::errc::not_a_directory);
    // The link is followed: an error in doing so refuses the merge, and only a link that leads to
    // a folder is accepted.
    error = place.status(there);
    if (error)
        return error;
    return S_ISDIR(there.st_mode) ? std::error_code() : errorOf(std::errc::not_a_directory);
}

std::error_code putInPlace(const ContainedPath& place, const fs::path& source, const Entry& entry)
{
    switch (entry.type) {
    case DT_DIR:
        // A folder already there (checked to be a folder, or a link to one) is kept with what it
        // holds.
        return place.exists() ? std::error_code() : place.createDirectory();
    case DT_REG:
        return place.moveFrom(source);
    case DT_LNK: {
        std::error_code error;
        // The link is made anew from the text it holds, not moved, so
        // ContainedPath::createSymbolicLink can judge where it leads.
        const fs::path target = fs::read_symlink(source, error);
        if (error)
            return error;
        struct stat there {};
        // Something of its name stands there (a file or link, as checkPlace allowed): it goes
        // first, so the link can be created.
        if (!place.entryStatus(there)) {
            if (auto removed = place.remove())
                return removed;
        }
        return place.createSymbolicLink(target.string());
    }
    default:
        return errorOf(std::errc::invalid_argument);
    }
}

} // namespace

std::error_code mergeTreeInto(const fs::path& from, const fs::path& into)
{
    // Each folder's entries come after the folder itself.
    std::vector<Entry> entries;
    bool holdsLinks = false;
    if (auto error = walkTree(from, [&](const TreeFolder& folder) {
            for (const auto& entry : folder.entries) {
                entries.push_back({folder.relative + entry.name, entry.type});
                holdsLinks = holdsLinks || entry.type == DT_LNK;
            }
            return true;
        }))
        return error;

    std::vector<ContainedPath> places;
    places.reserve(entries.size());
    for (const auto& entry : entries) {
        auto place = ContainedPath::make(into, entry.relative);
        // A name ContainedPath can't resolve, or an entry that is no folder, file or link, ends
        // the merge before anything changed.
        if (!place || (entry.type != DT_DIR && entry.type != DT_REG && entry.type != DT_LNK))
            return errorOf(std::errc::invalid_argument);
        if (auto refused = checkPlace(*place, entry, holdsLinks))
            return refused;
        places.push_back(std::move(*place));
    }
    // Only reached when every entry passed its check, so a refusal leaves both trees as they were.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (auto failed = putInPlace(places[i], from / entries[i].relative, entries[i]))
            return failed;
    }
    return {};
}

} // namespace platform
