/*
 * Copies the web root tree to `copy`, its files as hard links.
 */
#include "contentserver/WebRootCopy.h"

#include "portable/FileTree.h"

std::error_code copyWebRoot(const std::filesystem::path& webRoot, const std::filesystem::path& copy)
{
    return platform::copyTree(webRoot, copy, platform::TreeFileCopy::hardLinks);
}
