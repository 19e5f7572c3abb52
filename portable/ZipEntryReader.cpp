/*
 * Reads entries from the caller's archive descriptor with pread at explicit offsets, through two
 * fixed 64 KiB buffers: in_ for archive bytes, out_ for inflated ones. read resets the running
 * CRC, picks readStored or readDeflated by method, and compares the CRC of everything handed to
 * `take` with the record only when the entry was read through. The inflate stream is set up on the
 * first deflated entry, reset for each later one and ended by the destructor.
 */
#include "portable/ZipEntryReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

} // namespace

ZipEntryReader::ZipEntryReader(int fd) : fd_(fd), in_(kBlockSize), out_(kBlockSize) {}

ZipEntryReader::~ZipEntryReader()
{
    if (inflating_)
        inflateEnd(&stream_);
}

ZipEntryReader::Outcome ZipEntryReader::read(const ZipEntry& entry, std::uint64_t start,
                                             const std::function<bool(std::string_view)>& take)
{
    crc_ = crc32(0, Z_NULL, 0);
    Outcome outcome = Outcome::read;
    // An empty deflated entry (a folder, an empty file) that some writers give no deflate
    // stream at all has nothing to read.
    if (entry.method == ZipEntry::kStored)
        outcome = readStored(entry, start, take);
    else if (entry.method != ZipEntry::kDeflated)
        outcome = Outcome::unreadable;
    else if (entry.compressedSize != 0 || entry.size != 0)
        outcome = readDeflated(entry, start, take);
    // Stopped and unreadable outcomes are returned without the CRC check.
    if (outcome == Outcome::read && crc_ != entry.crc)
        return Outcome::checksumFailed;
    return outcome;
}

std::size_t ZipEntryReader::readBlock(std::uint64_t& position, std::uint64_t& left)
{
    // At most one buffer per call: with left = 100000 the first call asks for 65536 bytes, the
    // next for 34464; a short read shrinks position and left only by what came.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(in_.size(), left));
    while (true) {
        const ssize_t got = ::pread(fd_, in_.data(), wanted, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file and errors both give 0, which the callers turn into unreadable, so a
        // truncated archive cannot loop.
        if (got <= 0)
            return 0;
        position += static_cast<std::uint64_t>(got);
        left -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

ZipEntryReader::Outcome ZipEntryReader::readStored(const ZipEntry& entry, std::uint64_t start,
                                                   const std::function<bool(std::string_view)>& take)
{
    // Stored data must have equal sizes; this is checked before anything is read.
    if (entry.compressedSize != entry.size)
        return Outcome::unreadable;
    std::uint64_t left = entry.size;
    while (left > 0) {
        const std::size_t got = readBlock(start, left);
        if (got == 0)
            return Outcome::unreadable;
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(in_.data()), static_cast<uInt>(got));
        if (!take(std::string_view(in_.data(), got)))
            return Outcome::stopped;
    }
    return Outcome::read;
}

ZipEntryReader::Outcome ZipEntryReader::readDeflated(const ZipEntry& entry, std::uint64_t start,
                                                     const std::function<bool(std::string_view)>& take)
{
    if (!inflating_) {
        // Negative window bits select raw deflate without a zlib header, as ZIP entries hold it.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            return Outcome::unreadable;
        inflating_ = true;
    } else if (inflateReset(&stream_) != Z_OK) {
        return Outcome::unreadable;
    }
    // Drops input left over from an earlier entry so the loop starts on this entry's own bytes.
    stream_.avail_in = 0;
    std::uint64_t left = entry.compressedSize;
    std::uint64_t unpacked = 0;
    while (true) {
        if (stream_.avail_in == 0 && left > 0) {
            const std::size_t got = readBlock(start, left);
            if (got == 0)
                return Outcome::unreadable;
            stream_.next_in = reinterpret_cast<Bytef*>(in_.data());
            stream_.avail_in = static_cast<uInt>(got);
        }
        stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
        stream_.avail_out = static_cast<uInt>(out_.size());
        // Without input left inflate makes no progress and says so (Z_BUF_ERROR): the stream
        // was cut short.
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return Outcome::unreadable;
        const std::size_t produced = out_.size() - stream_.avail_out;
        // Output beyond the record's size is refused, which also keeps entry.size - unpacked from
        // wrapping.
        if (produced > entry.size - unpacked)
            return Outcome::unreadable;
        unpacked += produced;
        if (produced > 0) {
            crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(out_.data()), static_cast<uInt>(produced));
            if (!take(std::string_view(out_.data(), produced)))
                return Outcome::stopped;
        }
        if (status == Z_STREAM_END)
            return unpacked == entry.size ? Outcome::read : Outcome::unreadable;
    }
}

} // namespace platform
