/*
 * Works out whether a package download fits the free space of its folder, and words any shortage
 * for the toast and for the log. packageDownloadShortage yields the shortage that both text
 * functions take. Its needed bytes include the kept-free bytes, so both texts report the total and
 * then the kept part of it.
 */
#include "contentserver/UpdateSpace.h"

#include "base/FileHelpers.h"
#include "base/LocalizedTexts.h"
#include "portable/FreeSpace.h"
#include "portable/TransferLimits.h"

#include <cmath>

std::optional<platform::SpaceShortage> packageDownloadShortage(double announcedBytes, const std::filesystem::path& folder)
{
    // The negated comparison also turns away NaN, since NaN > 0 is false; a zero, negative or
    // infinite size likewise yields nothing.
    if (!(announcedBytes > 0) || !std::isfinite(announcedBytes))
        return std::nullopt;
    const auto available = platform::availableBytes(folder);
    // Free space that can't be read counts as fitting, so it never blocks a download.
    if (!available)
        return std::nullopt;
    const auto kept = static_cast<std::uint64_t>(platform::limits::downloadKeptFreeBytes);
    // A size of 1000.2 rounds up to 1001 bytes, and the kept-free bytes are added on top.
    const std::uint64_t needed = static_cast<std::uint64_t>(std::ceil(announcedBytes)) + kept;
    if (*available >= needed)
        return std::nullopt;
    return platform::SpaceShortage{needed, kept, *available};
}

std::string updateSpaceText(const platform::SpaceShortage& shortage)
{
    // Its three "%@", in turn: what the update needs, what of it stays free, what is free.
    std::string text = localizedString("UPDATE_NO_SPACE");
    for (const auto bytes : {shortage.neededBytes, shortage.keptFreeBytes, shortage.availableBytes}) {
        // Placeholders are filled left to right; when the text holds fewer than three, the
        // remaining counts are dropped.
        if (const auto at = text.find("%@"); at != std::string::npos)
            text.replace(at, 2, formattedByteCount(bytes));
    }
    return text;
}

std::string updateSpaceLogText(const platform::SpaceShortage& shortage)
{
    return "the update does not fit on the disk: it needs " + std::to_string(shortage.neededBytes) +
           " bytes free (" + std::to_string(shortage.keptFreeBytes) + " of them to stay free), and " +
           std::to_string(shortage.availableBytes) + " are free";
}
