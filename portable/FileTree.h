#pragma once
// Trees of files walked, copied and removed without recursion, so that depth costs neither
// descriptors nor path length.
//
// The walk keeps an explicit stack of the folders from its root down to where it is. Each
// folder is opened beneath its parent by its name alone (openat with O_NOFOLLOW), and the names
// of its entries are read whole before the walk goes down into any of them. Only the deepest
// few levels keep a descriptor open; the walk gets back to a level whose descriptor it closed
// through the ".." of the level below, and goes on only when that is the very folder (device
// and inode) it entered, else it fails with ESTALE. So a walk holds a handful of descriptors
// whatever the depth, every call names one entry relative to its folder, and trees far past
// PATH_MAX are walked like any other. Symbolic links inside a tree are never followed; the
// root is opened as given.
//
// Errors are errno values in the generic category. Safe from any thread. Nothing else should
// change a tree while it is walked: an entry that goes meanwhile is passed over, one that comes
// may be missed, and a folder moved away ends the walk (ESTALE), which never leaves the tree.

#include <dirent.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// How a copy makes its files.
enum class TreeFileCopy {
    // Each file a hard link of the original; a copy where the link can't be made (another file
    // system, a file system without links, a file with too many links, one the kernel's link
    // protection refuses).
    hardLinks,
    // Each file a copy of its bytes.
    copies,
};

// What a copy does with entries that are neither folders, files nor links: FIFOs, sockets,
// devices.
enum class TreeSpecialFiles {
    // Left out of the copy (logged at info level).
    skip,
    // The copy fails with EINVAL.
    refuse,
};

// What a copy gives its folders (`to` itself included).
enum class TreeFolderModes {
    // The original's permission bits.
    kept,
    // The original's, with read, write and search for the owner added: a copy whose folders its
    // owner can change whatever the original's modes.
    ownerWritable,
};

// Makes `to`, which must not exist (its parent must), a copy of the folder `from`: folders are
// made anew with permission bits as `folders` says, files as `how` says (copies with their
// permission bits), symbolic links anew with the same target, special files as `special` says.
// `shouldStop` is asked before each entry; when it returns true the copy ends with
// operation_canceled. On failure `to` may hold a part of the copy.
std::error_code copyTree(const std::filesystem::path& from, const std::filesystem::path& to, TreeFileCopy how,
                         const std::function<bool()>& shouldStop = {},
                         TreeSpecialFiles special = TreeSpecialFiles::skip,
                         TreeFolderModes folders = TreeFolderModes::kept);
// The same for what the open folder `from` holds, into the open folder `to` (both kept by the
// caller; the permission bits of `to` itself are left alone).
std::error_code copyTreeContents(int from, int to, TreeFileCopy how, const std::function<bool()>& shouldStop = {},
                                 TreeSpecialFiles special = TreeSpecialFiles::skip);

// Removes the file, link or folder at `path` with everything in it. A link is removed itself,
// its target never touched. A folder inside whose mode keeps its owner out (read-only, no
// access) is opened up to its owner first. A missing path is success.
std::error_code removeTree(const std::filesystem::path& path);
// The same for the entry `name` of the open folder `folder`; a missing entry gives ENOENT.
std::error_code removeTreeAt(int folder, const std::string& name);

// One folder as a walk meets it.
struct TreeFolder {
    struct Entry {
        std::string name;
        // The entry's own type (DT_DIR, DT_REG, DT_LNK, …): a link is DT_LNK whatever it leads to.
        unsigned char type;
    };
    // The folder, open for reading during the visit only (dup it to keep it).
    int fd;
    // Its path below the root, each name followed by "/"; "" for the root.
    const std::string& relative;
    // Its entries, "." and ".." left out, sorted by name.
    const std::vector<Entry>& entries;
};

// Visits the folder `root` and every folder below it, each before the folders it holds and
// those in name order. A false from `visit` ends the walk (with success). A folder that can't
// be opened or listed ends the walk with its error, unless `unreadable` is given: then it is
// told (the folder's `relative` path and the error) and the walk passes the folder over.
std::error_code walkTree(const std::filesystem::path& root, const std::function<bool(const TreeFolder&)>& visit,
                         const std::function<void(const std::string&, std::error_code)>& unreadable = {});

// Makes hard links of the files `refusal` names fail with the errno it gives for them (0: the
// link is made), as a file system that refuses them would; an empty function ends it.
void refuseHardLinksForTesting(std::function<int(const std::string& name)> refusal);

} // namespace platform
