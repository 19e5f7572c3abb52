#pragma once
// One entry of a ZIP archive as its central directory describes it, read through minizip.
//
// minizip here leaves an entry's zip64 extra field unread (it compares the 32-bit placeholder
// 0xFFFFFFFF with a 64-bit -1), so an archive written with zip64 records reports 4294967295 for
// its sizes: the real ones are read from that extra field here, and an entry's data is read by
// them (ZipEntryReader), never by what minizip holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct ZipEntry {
    // The compression methods an entry may be unpacked with.
    static constexpr unsigned long kStored = 0;
    static constexpr unsigned long kDeflated = 8;

    std::string name;               // as the archive spells it
    std::filesystem::path relative; // cleaned, relative to the destination; empty for the destination itself
    bool isDirectory = false;
    bool isSymbolicLink = false;
    bool isEncrypted = false;
    unsigned long method = 0;
    unsigned long crc = 0;
    std::uint64_t size = 0;           // unpacked
    std::uint64_t compressedSize = 0; // as stored in the archive

    // The entry minizip's handle `zip` (an unzFile) stands at; nothing when its record can't be
    // read or a zip64 placeholder has no value behind it.
    static std::optional<ZipEntry> current(void* zip);

    // The number of components of `relative`.
    std::size_t depth() const;
};

// An entry's name as a path below the destination: "/" and "\" separate components, empty
// components and "." are dropped, ".." removes the component before it and never more.
std::filesystem::path confinedPath(const std::string& name);

} // namespace platform
