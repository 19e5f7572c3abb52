#pragma once
// Whether a folder of the program can be trusted: whether only the user and root can change
// what it holds, or put another folder in its place.
//
// A folder is trusted when, walking from "/" down to it one folder at a time (the path made
// canonical first, then every component opened without following a link), every folder on the
// way belongs to the user (the effective user) or to root and is not writable by others (nor by
// its group, unless the rule lets the group write), unless it has the sticky bit: then nobody
// else may rename or remove what the user or root owns in it, so the next folder stays put. The
// folder itself (the place) must meet the same test whatever its sticky bit, and belong to the
// user, or to root where the rule allows it. Such a chain can be changed by the user and root
// only, so the path leads to the folder itself for as long as it lives.
//
// Safe from any thread.

#include "portable/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct FolderTrustRule {
    // The place may belong to root as well as to the user.
    bool placeMayBelongToRoot = false;
    // The group may write the folders (user-private groups make that common); others never.
    bool groupMayWrite = false;

    // The program's own private folders (temporary files): the user's alone, written by nobody else.
    static FolderTrustRule privateFolder() { return {}; }
    // The program's data and settings folders: the user's (or root's), written by no other user.
    static FolderTrustRule ownFolder() { return {true, true}; }
};

// What to do with a folder on the way that does not exist.
enum class MissingFolders {
    // Made with mode 0700, and walked into.
    made,
    // The walk ends there, trusted: nothing stands there that another user could have put.
    trusted,
    // The walk fails.
    refused,
};

struct TrustedFolder {
    // The folder, open; none when the walk ended at a folder that does not exist.
    UniqueFd fd;
    // Its canonical path.
    std::filesystem::path path;
};

// The folder `folder` walked to as above under `rule`; nothing when a folder on the way can't be
// opened or made, is missing (and `missing` refuses it), or isn't trusted: `reason` then says
// which and why.
std::optional<TrustedFolder> openTrustedFolder(const std::filesystem::path& folder, const FolderTrustRule& rule,
                                               MissingFolders missing, std::string& reason);

} // namespace platform
