#pragma once
// Reading and writing property lists (XML and binary) as PlistValue. Safe from any thread:
// every call works on its own data.

#include "portable/BinaryPlistWriter.h"
#include "portable/PlistBounds.h"
#include "portable/PlistValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class PlistFormat { Xml, Binary };

// Parses XML or binary property-list bytes; nothing when they are not a property list or lie
// beyond the bounds of PlistBounds.h.
std::optional<PlistValue> plistFromBytes(const std::string& bytes);
// Reads and parses a property-list file; nothing when it is missing, unreadable, no regular
// file (FileRead.h) or longer than kPlistMaxBytes.
std::optional<PlistValue> readPlistFile(const std::filesystem::path& path);
// True when `bytes` read (as plistFromBytes reads them) as a dictionary of exactly `entries`
// (keys unique, ascending), each entry compared as it is read rather than the whole list read
// into one value first.
bool plistHoldsExactly(const std::string& bytes, const std::vector<BinaryPlistWriter::Entry>& entries);
// The serialized form of a value; the binary form is BinaryPlistWriter's.
std::string plistToBytes(const PlistValue& value, PlistFormat format = PlistFormat::Xml);
// True when `value`, standing at nesting level `level` of a list (the root is level 1), can be
// written in `format` into a property list that reads back as the same value: every text and
// key is UTF-8 without a NUL (XML text too, UTF8.h, for the XML form), the list stays within
// kPlistMaxDepth and the other bounds, and the value comes back as it was (dates within the
// format's range, reals that equal themselves).
bool isWritableAsPlist(const PlistValue& value, PlistFormat format = PlistFormat::Binary, std::size_t level = 1);

// What a value counts against the bounds of PlistBounds.h in the binary form: its values, and
// bytes that are at least what it unfolds to and what it adds to the file. A list whose
// values' footprints, with kBinaryPlistFrameBytes, stay within the bounds is read back.
struct PlistFootprint {
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;

    PlistFootprint& operator+=(const PlistFootprint& other);
    PlistFootprint& operator-=(const PlistFootprint& other);
    bool withinBounds() const { return values <= kPlistMaxValues && bytes <= kPlistMaxBytes; }
};
PlistFootprint binaryFootprint(const PlistValue& value);
// The bytes of a binary list that belong to no value: its header and its trailer.
inline constexpr std::uint64_t kBinaryPlistFrameBytes = 40;

} // namespace platform
