#pragma once
// What one reply of the content server may take. Replies come from the server or anyone on its
// path, so each is bounded where it is read; a real content server stays far below every limit.
// A reply beyond one fails as a transfer fails (UrlErrorCode::dataLengthExceedsMaximum,
// UrlErrorCode::timedOut).

#include "portable/TransferRate.h"
#include "portable/UnzipLimits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace platform::limits {

inline constexpr std::int64_t MiB = 1024 * 1024;

// An update reply: a few hundred bytes of XML.
inline constexpr std::int64_t updateReplyBytes = 1 * MiB;
// The whole update check, from sending to the reply's last byte. Silence ends it after 10 s
// anyway; this ends a reply that trickles in.
inline constexpr std::chrono::seconds updateCheckDeadline{30};
// A server call's reply that is read as text: JSON for the page, an XML update reply, a script.
inline constexpr std::int64_t serverCallReplyBytes = 8 * MiB;
// A server call's reply that is a file (it names itself with Content-Disposition, or it answers
// a request for a file): an image to show, a ZIP unpacked into the web root. An attachment
// streams to a file of the private folder (bounded by the free disk too); an image to show is
// held in memory until it is written.
inline constexpr std::int64_t serverCallFileBytes = 64 * MiB;
// What the bodies of all server calls kept in memory (the replies read as text) take together,
// from their first byte until each reply has been handled: however many calls a page makes at
// once, they can't add up past it. A reply that would take more fails as one beyond its own
// limit does. Room for a few text replies at their limit at once.
inline constexpr std::int64_t serverCallRepliesInMemoryBytes = 4 * serverCallReplyBytes;

// Downloads are streamed to disk. A lazy or a sync file is one file of the web application or
// one document, bounded as a server call's file is.
inline constexpr std::int64_t downloadedFileBytes = serverCallFileBytes;
// An update package may run past the size its update reply announced by this much (1%, at
// least 64 kB): the announcement may be rounded, or count the archive without its encryption.
inline constexpr std::int64_t packageSlackBytes = 64 * 1024;
inline constexpr std::int64_t packageSlackDivisor = 100;
// However large the announcement, a package is never longer than what an archive may unpack to.
inline constexpr std::int64_t packageBytes = static_cast<std::int64_t>(UnzipLimits{}.maximumBytes);
// What a download leaves free on the disk it is written to.
inline constexpr std::int64_t downloadKeptFreeBytes = 64 * MiB;

// Downloads and server calls end when their reply, once begun, arrives slower than this: a
// server that sends a byte now and then can't hold a transfer for as long as it likes.
inline constexpr TransferRate minimumTransferRate{1024, std::chrono::seconds(30)};

// The longest body of an update package whose reply announced `announcedSize` bytes: the
// announcement and its slack, never beyond packageBytes. A reply that announces no size (0, a
// negative or no number) bounds its package by packageBytes alone.
inline std::int64_t packageDownloadBytes(double announcedSize)
{
    if (!(announcedSize > 0) || announcedSize >= static_cast<double>(packageBytes))
        return packageBytes;
    const auto announced = static_cast<std::int64_t>(std::ceil(announcedSize));
    const std::int64_t slack = std::max(packageSlackBytes, announced / packageSlackDivisor);
    return std::min(packageBytes, announced + slack);
}

// `bound`, lowered to what the disk holds beyond downloadKeptFreeBytes when `availableBytes`
// is known (0 when it holds no more than that).
inline std::int64_t withinFreeSpace(std::int64_t bound, std::optional<std::uintmax_t> availableBytes)
{
    if (!availableBytes)
        return bound;
    const auto kept = static_cast<std::uintmax_t>(downloadKeptFreeBytes);
    if (*availableBytes <= kept)
        return 0;
    const std::uintmax_t room = *availableBytes - kept;
    return room < static_cast<std::uintmax_t>(bound) ? static_cast<std::int64_t>(room) : bound;
}

} // namespace platform::limits
