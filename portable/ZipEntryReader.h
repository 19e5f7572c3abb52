#pragma once
// Reads the bytes of an archive's entries from the archive's own descriptor, each by the sizes
// its directory record gives (zip64 extra field included): no more than its compressed size is
// read from where its data starts, stored bytes are taken as they are and deflated ones
// inflated, no more than its unpacked size is handed out, and what came out must be exactly
// that size with the record's CRC.
//
// One thread at a time; one reader serves the entries of one archive in turn.

#include "portable/ZipEntry.h"

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace platform {

class ZipEntryReader {
public:
    enum class Outcome {
        read,
        // The data ended early, or unpacks to more or fewer bytes than its size, or is no
        // valid deflate stream.
        unreadable,
        // What it unpacks to is not what its CRC says.
        checksumFailed,
        // `take` asked to stop.
        stopped,
    };

    // Reads from the archive open as `fd` (kept by the caller).
    explicit ZipEntryReader(int fd);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // Reads `entry`, whose data starts at `start` in the archive, handing what it unpacks to
    // `take` block by block; `take` returns false to stop.
    Outcome read(const ZipEntry& entry, std::uint64_t start, const std::function<bool(std::string_view)>& take);

private:
    // Reads the next block of at most `left` compressed bytes at `position` into `in_`; the
    // number read, 0 when the archive ends there or fails.
    std::size_t readBlock(std::uint64_t& position, std::uint64_t& left);
    Outcome readStored(const ZipEntry& entry, std::uint64_t start, const std::function<bool(std::string_view)>& take);
    Outcome readDeflated(const ZipEntry& entry, std::uint64_t start, const std::function<bool(std::string_view)>& take);

    const int fd_;
    std::vector<char> in_;
    std::vector<char> out_;
    z_stream stream_{};
    bool inflating_ = false;
    uLong crc_ = 0;
};

} // namespace platform
