#pragma once
// What an update that can't land for space says, in the log and in a toast: how much it needs
// (what it brings, and the space kept free beside it) and how much the disk has free. Its package
// is not fetched when the size the update reply announces does not fit already.
// Safe from any thread.

#include "portable/FileSystemSpace.h"

#include <filesystem>
#include <optional>
#include <string>

// The shortage of downloading a package of `announcedBytes` into `folder`, which keeps the space
// downloads leave free (platform::limits::downloadKeptFreeBytes); nothing when it fits, or when
// the size is not announced or the free space can't be told.
std::optional<platform::SpaceShortage> packageDownloadShortage(double announcedBytes,
                                                               const std::filesystem::path& folder);

// The toast's text for `shortage`, in the user's language.
std::string updateSpaceText(const platform::SpaceShortage& shortage);
// The log's words for it.
std::string updateSpaceLogText(const platform::SpaceShortage& shortage);
