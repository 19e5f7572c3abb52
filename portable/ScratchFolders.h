#pragma once
// Where the temporary entries of writes are made. A write makes the new entry under a temporary
// name and renames it over the old one once complete (portable/ContainedPath.h,
// portable/FileManager.h). Below a tree that has a scratch folder here, that temporary entry is
// made in the scratch folder instead of beside the entry it replaces: a write cut short (the
// process killed) leaves it there, never among the tree's files, and the tree's owner empties
// the folder while nothing writes (the web root's at each start, base/WebRoot.h).
//
// A scratch folder lies beside its tree, on the tree's file system; it is made (mode 0700) when
// a write first needs it. A write whose entry lies on another file system (a mount inside the
// tree), or finds no scratch folder it can make, makes its temporary entry beside the entry.
// Safe from any thread.

#include "portable/UniqueFd.h"

#include <filesystem>
#include <optional>

namespace platform {

class ScratchFolders {
public:
    // From now on writes below `tree` (its path, as the writes name it) make their temporary
    // entries in `folder`. One folder per tree; a later call replaces it.
    static void add(const std::filesystem::path& tree, const std::filesystem::path& folder);
    // Writes below `tree` make their temporary entries beside their entries again.
    static void remove(const std::filesystem::path& tree);

    // The scratch folder for a write into the folder `entryFolder` (a path below a tree that
    // has one, or the tree itself), made when missing; nothing when there is none, it can't be
    // made or it lies on another file system than `entryFolder`.
    static std::optional<std::filesystem::path> folderFor(const std::filesystem::path& entryFolder);
    // The same, open, for a write into the folder open as `entryFolder` whose name begins with
    // the folder `tree` names; an empty descriptor when there is none.
    static UniqueFd openFor(const std::filesystem::path& tree, int entryFolder);
};

} // namespace platform
