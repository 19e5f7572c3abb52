/*
 * Turns the central-directory record a minizip handle stands at into a ZipEntry. Flags, method,
 * CRC and sizes come from unz_file_info64, and any size holding the 32-bit placeholder is then
 * taken from the zip64 extra field by readZip64Sizes. confinedPath makes the name a relative path
 * with no component climbing above the destination, and depth counts what remains.
 */
#include "portable/ZipEntry.h"

#include <sys/stat.h>
#include <unzip.h>

#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr unsigned long kMadeByUnix = 3;
constexpr std::uint64_t kZip64Placeholder = 0xFFFFFFFF;
constexpr unsigned kZip64ExtraField = 0x0001;
constexpr unsigned long kEncrypted = 1;

// The first byte is the least significant: bytes {0x34, 0x12} with count 2 give 0x1234.
std::uint64_t littleEndian(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// Replaces the placeholders among the sizes by the values of the zip64 extra field in `extra`,
// which holds them in this order, each only when its field in the record is a placeholder.
bool readZip64Sizes(const unsigned char* extra, std::size_t length, std::uint64_t& size, std::uint64_t& compressed)
{
    const bool sizeMissing = size == kZip64Placeholder;
    const bool compressedMissing = compressed == kZip64Placeholder;
    // With no placeholder the extra field is never scanned, so a malformed one is no error then.
    if (!sizeMissing && !compressedMissing)
        return true;
    // Each block is a 2-byte id, a 2-byte data length and that many data bytes; a block running
    // past `length` fails the entry.
    for (std::size_t at = 0; at + 4 <= length;) {
        const auto id = littleEndian(extra + at, 2);
        const auto dataLength = static_cast<std::size_t>(littleEndian(extra + at + 2, 2));
        const unsigned char* data = extra + at + 4;
        at += 4 + dataLength;
        if (at > length)
            return false;
        if (id != kZip64ExtraField)
            continue;
        std::size_t used = 0;
        // The zip64 block lists only the missing values, uncompressed size first: when only the
        // compressed size is a placeholder, it comes from the first 8 bytes.
        for (auto* field : {sizeMissing ? &size : nullptr, compressedMissing ? &compressed : nullptr}) {
            if (!field)
                continue;
            if (used + 8 > dataLength)
                return false;
            *field = littleEndian(data + used, 8);
            used += 8;
        }
        return true;
    }
    // A placeholder with no zip64 block behind it makes the whole entry unreadable.
    return false;
}

} // namespace

std::optional<ZipEntry> ZipEntry::current(void* zip)
{
    // A name and an extra field are at most 65,535 bytes each.
    thread_local std::vector<char> name(65536);
    thread_local std::vector<unsigned char> extra(65536);
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size() - 1, extra.data(), extra.size(), nullptr, 0) !=
        UNZ_OK)
        return std::nullopt;
    ZipEntry entry;
    // Clamped because size_filename may exceed what fit in the buffer.
    entry.name.assign(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
    entry.isDirectory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    // The upper 16 bits of the external attributes hold a Unix mode only when the high byte of the
    // version-made-by says Unix, hence both tests.
    const unsigned long mode = info.external_fa >> 16;
    entry.isSymbolicLink = (info.version >> 8) == kMadeByUnix && S_ISLNK(mode);
    entry.isEncrypted = (info.flag & kEncrypted) != 0;
    entry.method = info.compression_method;
    entry.crc = info.crc;
    entry.relative = confinedPath(entry.name);
    entry.compressedSize = info.compressed_size;
    entry.size = info.uncompressed_size;
    if (!readZip64Sizes(extra.data(), std::min<std::size_t>(info.size_file_extra, extra.size()), entry.size,
                        entry.compressedSize))
        return std::nullopt;
    return entry;
}

std::size_t ZipEntry::depth() const
{
    return static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
}

fs::path confinedPath(const std::string& name)
{
    std::vector<std::string> parts;
    std::string part;
    // Handles the component gathered so far. Example: "a/../../b/./c" pushes a, pops it, ignores
    // the second ".." on the empty list, skips "." and gives "b/c".
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\')
            flush();
        else
            part += c;
    }
    flush();
    fs::path result;
    for (const auto& p : parts)
        result /= p;
    return result;
}

} // namespace platform
