#pragma once
// The folders the program keeps what lasts in: its data folder ($XDG_DATA_HOME/<bundle id>: the
// web root, sync files, reminders, website data) and its settings folder ($XDG_CONFIG_HOME/
// <bundle id>). They are used only while they are the user's own: a folder that belongs to
// another user (neither the user nor root), that every user may write, or that lies below a
// folder another user can change (portable/FolderTrust.h, under the rule of the program's own
// folders, which lets the group write) is not used at all, since whoever can change it could
// replace the page and drive the bridge, or read and plant settings. A folder that does not
// exist yet is trusted: the program makes it itself.

#include <optional>
#include <string>

// Why the data or the settings folder of `bundleIdentifier` is not used (the first that is not,
// with its path and what is wrong); nothing when both can be.
std::optional<std::string> whyProgramFoldersAreNotUsed(const std::string& bundleIdentifier);
