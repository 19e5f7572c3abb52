/*
 * Builds binary and XML property lists by hand, for tests of deep nesting and of one object
 * referenced many times. binaryPlist lays out objects whose bytes the caller supplies, and
 * binaryMarker forms their count-carrying first byte.
 */
#include "tests/support/NestedPlist.h"

namespace testsupport {
namespace {

void appendBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    // Writes the low `bytes` bytes of value, high byte first: 0x0102 in 4 bytes gives 00 00 01 02.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

std::string binaryPlist(const std::vector<BinaryObject>& objects)
{
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object.head;
        for (const auto ref : object.refs)
            appendBigEndian(out, ref, 4);
    }
    const std::uint64_t table = out.size();
    for (const auto offset : offsets)
        appendBigEndian(out, offset, 4);
    // The trailer holds padding, then two 4s matching the 4-byte offsets and references above,
    // then the object count, the top object (0) and the offset table's position, each in 8 bytes.
    out.append(6, '\0');
    out += "\x04\x04";
    appendBigEndian(out, offsets.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

std::string binaryMarker(unsigned char type, std::uint64_t count)
{
    if (count < 15)
        return std::string(1, static_cast<char>(type | count));
    // Counts of 15 or more set the low nibble to 0x0F and follow it with the count as an 8-byte
    // integer. For example, type 0xA0 with 20 gives AF 13, then seven zero bytes and 14.
    std::string out{static_cast<char>(type | 0x0F), '\x13'};
    appendBigEndian(out, count, 8);
    return out;
}

std::string sharedTextPlist(std::size_t textBytes, std::size_t references)
{
    // Every list entry points at the same text, object 3.
    return binaryPlist({{"\xD1", {1, 2}},
                        {"\x54list", {}},
                        {binaryMarker(0xA0, references), std::vector<std::uint64_t>(references, 3)},
                        {binaryMarker(0x50, textBytes) + std::string(textBytes, 'x'), {}}});
}

std::string nestedPlist(platform::PlistFormat format, std::size_t depth)
{
    if (format == platform::PlistFormat::Binary) {
        // 0 the dictionary, 1 its key, 2 … depth+1 the lists.
        std::vector<BinaryObject> objects{{"\xD1", {1, 2}}, {"\x54" "deep", {}}};
        // With depth 3, the lists at 2 and 3 each point at the next object, and the empty list
        // lands at 4. Depth 0 still yields one list, while the XML form yields none.
        for (std::size_t level = 1; level < depth; ++level)
            objects.push_back({"\xA1", {objects.size() + 1}});
        objects.push_back({"\xA0", {}});
        return binaryPlist(objects);
    }
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>deep</key>)";
    out.reserve(out.size() + depth * 15 + 30);
    for (std::size_t level = 0; level < depth; ++level)
        out += "<array>";
    for (std::size_t level = 0; level < depth; ++level)
        out += "</array>";
    return out + "</dict></plist>";
}

} // namespace testsupport
