/*
 * Writes a binary property list in two passes. In the first pass, extentOf and textExtent count
 * the objects, their bytes and their references. That count fixes the width of every reference and
 * lets the constructor reserve the whole output. In the second pass, write and its helpers append
 * each object, children before containers, and record each object's offset through begin().
 * finish() then appends the offset table and the trailer, naming the last object written, the top
 * value, as root. Both passes must count the same objects, since the reference width is chosen
 * before any index is known.
 */
#include "portable/BinaryPlistWriter.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace platform {
namespace {

// The fewest bytes of 1, 2, 4 or 8 that hold `value`.
unsigned sizeFor(std::uint64_t value)
{
    // For example 255 takes 1 byte, 300 takes 2 and 70000 takes 4.
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFF)
        return 4;
    return 8;
}

// The power of two of a size of 1, 2, 4 or 8 bytes, as an integer's marker holds it.
unsigned char sizeExponent(unsigned size)
{
    // An integer of 2 bytes gets exponent 1, so write gives it the marker 0x10 | 1 = 0x11.
    return size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
}

// The UTF-16 units of UTF-8 `text`; a byte that begins no well-formed sequence becomes U+FFFD
// (such a text does not read back the same, and isWritableAsPlist refuses it).
std::vector<std::uint16_t> utf16Units(std::string_view text)
{
    std::vector<std::uint16_t> units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the sequence's length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx
        // three and 11110xxx four; a continuation byte or any other lead gives 0, which is not
        // well formed.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // Starts from the lead's payload bits; é, C3 A9, starts as 0x03 and becomes 0x03 << 6 |
        // 0x29 = 0xE9 after its continuation byte.
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence cut off by the end of the text is not well formed either.
        bool wellFormed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // Only the one bad byte is replaced and the scan resumes at the next byte, so each stray
        // byte gives its own U+FFFD.
        if (!wellFormed) {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A code point beyond the basic plane becomes a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, giving 0xD800 | 0x3D = 0xD83D and 0xDC00 | 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 | code >> 10));
            units.push_back(static_cast<std::uint16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
        i += length;
    }
    return units;
}

// A date as the property-list library holds it: its seconds (32 bits) and microseconds joined
// into one real.
double plistSeconds(const PlistDate& date)
{
    const auto split = PlistSeconds::of(date);
    // The seconds are read as a signed 32-bit number and the microseconds are added as a fraction:
    // 100 seconds and 500000 microseconds give 100.5.
    return static_cast<double>(static_cast<std::int32_t>(split.seconds)) + static_cast<double>(split.micros) / 1000000;
}

// The bytes of a marker holding `count` units, with the integer object after it past 14.
std::uint64_t markerBytes(std::uint64_t count)
{
    // Counts up to 14 fit the marker's low nibble; from 15 on, marker() writes 0x0F there and
    // follows it with an integer object, so a count of 20 takes 1 + 1 + 1 = 3 bytes.
    return count < 0x0F ? 1 : 2 + sizeFor(count);
}

bool isAscii(std::string_view text)
{
    // ASCII text is written one byte per character; any byte of 0x80 or more sends the whole text
    // to UTF-16.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint64_t realBits(double value)
{
    // Gives the real's IEEE bits unchanged, which number() then writes most significant byte
    // first.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

std::string BinaryPlistWriter::bytes(const PlistValue& value)
{
    // The extent is counted before construction because the reference width depends on the object
    // count.
    BinaryPlistWriter writer(extentOf(value));
    // write gives the top value's index, which is written last; finish names it as root.
    return writer.finish(writer.write(value));
}

std::string BinaryPlistWriter::dictionaryBytes(const std::vector<Entry>& entries)
{
    BinaryPlistWriter writer(extentOf(entries));
    // The dictionary itself is the root; its values are read through the entries' pointers, which
    // must stay valid for the call.
    return writer.finish(writer.writeDictionary(entries));
}

BinaryPlistWriter::Extent& BinaryPlistWriter::Extent::operator+=(const Extent& other)
{
    objects += other.objects;
    bytes += other.bytes;
    references += other.references;
    return *this;
}

// References number objects from 0, so the widest index is objects - 1: 256 objects still take
// 1-byte references, 257 take 2.
BinaryPlistWriter::BinaryPlistWriter(const Extent& extent)
    : out_("bplist00"), referenceSize_(sizeFor(extent.objects == 0 ? 0 : extent.objects - 1))
{
    // The header, the objects, the offset table and the trailer.
    const std::uint64_t objects = 8 + extent.bytes + extent.references * referenceSize_;
    // No offset exceeds the output's size, so sizeFor of that size bounds each offset table entry;
    // 32 more bytes are for the trailer.
    out_.reserve(objects + extent.objects * sizeFor(objects) + 32);
    offsets_.reserve(extent.objects);
}

BinaryPlistWriter::Extent BinaryPlistWriter::extentOf(const PlistValue& value)
{
    switch (value.type()) {
    case PlistValue::Type::String:
        return textExtent(*value.asString());
    case PlistValue::Type::Integer: {
        const auto number = *value.asInteger();
        // A negative integer takes 8 bytes plus its marker, as in write: -1 takes 9 bytes, 1000
        // takes 3.
        return {1, 1 + (number < 0 ? 8 : sizeFor(static_cast<std::uint64_t>(number))), 0};
    }
    case PlistValue::Type::Real:
    case PlistValue::Type::Date:
        // A real or a date is a marker and 8 bytes.
        return {1, 9, 0};
    case PlistValue::Type::Boolean:
        return {1, 1, 0};
    case PlistValue::Type::Data:
        return {1, markerBytes(value.asData()->size()) + value.asData()->size(), 0};
    case PlistValue::Type::Array: {
        const auto& list = *value.asArray();
        // An array is one object holding a reference for each item, plus its items' own extents.
        Extent extent{1, markerBytes(list.size()), list.size()};
        for (const auto& item : list)
            extent += extentOf(item);
        return extent;
    }
    case PlistValue::Type::Dict: {
        const auto& dict = *value.asDict();
        // Each entry counts two references, key and value, and a text object for its key, since
        // writeDictionary writes every key anew.
        Extent extent{1, markerBytes(dict.size()), 2 * dict.size()};
        for (const auto& [key, item] : dict) {
            extent += textExtent(key);
            extent += extentOf(item);
        }
        return extent;
    }
    }
    return {1, 1, 0};
}

BinaryPlistWriter::Extent BinaryPlistWriter::extentOf(const std::vector<Entry>& entries)
{
    Extent extent{1, markerBytes(entries.size()), 2 * entries.size()};
    for (const auto& [key, item] : entries) {
        extent += textExtent(key);
        extent += extentOf(*item);
    }
    return extent;
}

BinaryPlistWriter::Extent BinaryPlistWriter::textExtent(std::string_view text)
{
    if (isAscii(text))
        return {1, markerBytes(text.size()) + text.size(), 0};
    // A unit for each byte that begins a character, two for one of four bytes.
    std::uint64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing, and a lead of 0xF0 or more begins a pair:
        // "héllo" has 5 units and takes 1 + 10 bytes.
        units += (byte & 0xC0) != 0x80 ? (byte >= 0xF0 ? 2 : 1) : 0;
    }
    return {1, markerBytes(units) + 2 * units, 0};
}

std::uint64_t BinaryPlistWriter::write(const PlistValue& value)
{
    switch (value.type()) {
    case PlistValue::Type::String:
        return writeText(*value.asString());
    case PlistValue::Type::Integer: {
        const std::uint64_t index = begin();
        // Negative numbers take 8 bytes, read back as the signed 64-bit number they are.
        const auto number = static_cast<std::uint64_t>(*value.asInteger());
        const unsigned size = *value.asInteger() < 0 ? 8 : sizeFor(number);
        out_.push_back(static_cast<char>(0x10 | sizeExponent(size)));
        this->number(number, size);
        return index;
    }
    case PlistValue::Type::Real: {
        const std::uint64_t index = begin();
        // 0x23 marks a real of 8 bytes, whose bits follow big-endian.
        out_.push_back(static_cast<char>(0x23));
        number(realBits(*value.asReal()), 8);
        return index;
    }
    case PlistValue::Type::Boolean: {
        const std::uint64_t index = begin();
        // A boolean is a single marker byte with no payload.
        out_.push_back(*value.asBoolean() ? '\x09' : '\x08');
        return index;
    }
    case PlistValue::Type::Date: {
        const std::uint64_t index = begin();
        out_.push_back(static_cast<char>(0x33));
        // 0x33 marks a date, stored as an 8-byte real just like a real.
        number(realBits(plistSeconds(*value.asDate())), 8);
        return index;
    }
    case PlistValue::Type::Data: {
        const auto& data = *value.asData();
        const std::uint64_t index = begin();
        marker(0x40, data.size());
        out_.append(reinterpret_cast<const char*>(data.data()), data.size());
        return index;
    }
    case PlistValue::Type::Array: {
        std::vector<std::uint64_t> members;
        members.reserve(value.asArray()->size());
        for (const auto& item : *value.asArray())
            members.push_back(write(item));
        return writeContainer(0xA0, members, members.size());
    }
    case PlistValue::Type::Dict: {
        std::vector<Entry> entries;
        entries.reserve(value.asDict()->size());
        for (const auto& [key, item] : *value.asDict())
            entries.emplace_back(key, &item);
        return writeDictionary(entries);
    }
    }
    // A type not handled above becomes an empty text, matching the one byte extentOf counts for
    // it.
    return writeText({});
}

std::uint64_t BinaryPlistWriter::writeText(std::string_view text)
{
    if (isAscii(text)) {
        const std::uint64_t index = begin();
        marker(0x50, text.size());
        out_.append(text);
        return index;
    }
    const auto units = utf16Units(text);
    const std::uint64_t index = begin();
    // The marker counts UTF-16 units, not bytes; each unit follows in 2 bytes, big-endian.
    marker(0x60, units.size());
    for (const auto unit : units)
        number(unit, 2);
    return index;
}

std::uint64_t BinaryPlistWriter::writeDictionary(const std::vector<Entry>& entries)
{
    // Its keys' indexes, then its values'.
    std::vector<std::uint64_t> members(2 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        members[i] = writeText(entries[i].first);
        members[entries.size() + i] = write(*entries[i].second);
    }
    // The dictionary's marker counts entries, although the dictionary holds twice as many
    // references.
    return writeContainer(0xD0, members, entries.size());
}

std::uint64_t BinaryPlistWriter::writeContainer(unsigned char type, const std::vector<std::uint64_t>& members,
                                                std::uint64_t count)
{
    const std::uint64_t index = begin();
    marker(type, count);
    for (const auto member : members)
        number(member, referenceSize_);
    return index;
}

std::uint64_t BinaryPlistWriter::begin()
{
    offsets_.push_back(out_.size());
    // Indexes follow the order of writing, so the container of all other values, written last, has
    // the highest index.
    return offsets_.size() - 1;
}

void BinaryPlistWriter::marker(unsigned char type, std::uint64_t count)
{
    // For marker(0x50, 20), 20 does not fit the nibble, so the bytes are 0x5F, then 0x10 for a
    // 1-byte integer, then 0x14.
    if (count < 0x0F) {
        out_.push_back(static_cast<char>(type | count));
        return;
    }
    out_.push_back(static_cast<char>(type | 0x0F));
    const unsigned size = sizeFor(count);
    out_.push_back(static_cast<char>(0x10 | sizeExponent(size)));
    number(count, size);
}

void BinaryPlistWriter::number(std::uint64_t value, unsigned size)
{
    // Most significant byte first: number(0x1234, 2) appends 0x12 then 0x34.
    for (unsigned i = size; i-- > 0;)
        out_.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string BinaryPlistWriter::finish(std::uint64_t root)
{
    // Every object counted beforehand was written: the references are as wide as planned.
    assert(sizeFor(offsets_.empty() ? 0 : offsets_.size() - 1) <= referenceSize_);
    const std::uint64_t table = out_.size();
    // Offsets only grow, so the last one is the largest and fixes the table's width.
    const unsigned offsetSize = sizeFor(offsets_.empty() ? 0 : offsets_.back());
    for (const auto offset : offsets_)
        number(offset, offsetSize);
    // The trailer: six bytes unused, the two sizes, the object count, the root and the table.
    out_.append(6, '\0');
    out_.push_back(static_cast<char>(offsetSize));
    out_.push_back(static_cast<char>(referenceSize_));
    number(offsets_.size(), 8);
    number(root, 8);
    number(table, 8);
    // The buffer is moved out, so finish must be the writer's last call.
    return std::move(out_);
}

} // namespace platform
