/*
 * Checks the data folder first and then the folder holding the settings store's standard file, and
 * returns the reason given for the first one refused under the own-folder rule.
 */
#include "base/ProgramFolders.h"

#include "portable/FolderTrust.h"
#include "portable/Paths.h"
#include "portable/SettingsStore.h"

std::optional<std::string> whyProgramFoldersAreNotUsed(const std::string& bundleIdentifier)
{
    for (const auto& folder : {platform::paths::applicationSupport(bundleIdentifier),
                               platform::SettingsStore::standardFile(bundleIdentifier).parent_path()}) {
        std::string reason;
        if (!platform::openTrustedFolder(folder, platform::FolderTrustRule::ownFolder(),
                                         platform::MissingFolders::trusted, reason))
            return reason;
    }
    return std::nullopt;
}
