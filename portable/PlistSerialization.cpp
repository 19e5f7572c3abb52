#include "portable/PlistSerialization.h"

#include "portable/BinaryPlistWriter.h"
#include "portable/FileRead.h"
#include "portable/UTF8.h"
#include "portable/XmlDictionarySlices.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform {
namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::optional<PlistValue> fromNode(plist_t node, int depth)
{
    // The bytes were checked before the library built the tree (PlistBounds.h); this bounds
    // the recursion here whatever the check let through.
    if (!node || depth > static_cast<int>(kPlistMaxDepth))
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // Not plist_get_string_val: it aborts the process on a text that holds a NUL.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        std::string out = text ? std::string(text, length) : std::string();
        // The parser passes bytes through unchecked; a NUL or bytes that are no UTF-8 would not
        // survive being written back (the binary form stores text as UTF-16, XML up to a NUL).
        if (out.find('\0') != std::string::npos || !isValidUTF8(out))
            return std::nullopt;
        return PlistValue(std::move(out));
    }
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return PlistValue(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return PlistValue(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return PlistValue(number);
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Whole seconds, as the XML form holds them: the library hands out microseconds cut, not
        // rounded, so a fraction would come back a microsecond off each time it is written. The
        // writer takes the seconds as a 32-bit number: a date that falls outside once negative
        // microseconds are carried over could not be written back.
        const std::int64_t whole = std::int64_t{sec} + (usec < 0 ? -1 : 0);
        if (whole < std::numeric_limits<std::int32_t>::min())
            return std::nullopt;
        return PlistValue(PlistDate(std::chrono::seconds(whole + kPlistEpochOffset)));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        PlistData out(bytes, bytes + length);
        std::free(bytes);
        return PlistValue(std::move(out));
    }
    case PLIST_ARRAY: {
        PlistArray out;
        out.reserve(plist_array_get_size(node));
        // Walked with an iterator: the library finds an item by its index from the first one on
        // in a list read from the binary form, which made a list of 70,000 texts take seconds.
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (;;) {
            plist_t element = nullptr;
            plist_array_next_item(node, iter, &element);
            if (!element)
                break;
            auto item = fromNode(element, depth + 1);
            if (!item) {
                std::free(iter);
                return std::nullopt;
            }
            out.push_back(std::move(*item));
        }
        std::free(iter);
        return PlistValue(std::move(out));
    }
    case PLIST_DICT: {
        PlistDict out;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto value = fromNode(item, depth + 1);
            std::string name = key ? key : "";
            std::free(key);
            if (!value || !isValidUTF8(name)) {
                std::free(iter);
                return std::nullopt;
            }
            out.emplace(std::move(name), std::move(*value));
        }
        std::free(iter);
        return PlistValue(std::move(out));
    }
    default:
        // Keys and UIDs have no place in the values this system keeps.
        return std::nullopt;
    }
}

plist_t toNode(const PlistValue& value)
{
    switch (value.type()) {
    case PlistValue::Type::String:
        return plist_new_string(value.asString()->c_str());
    case PlistValue::Type::Integer:
        return plist_new_uint(static_cast<std::uint64_t>(*value.asInteger()));
    case PlistValue::Type::Real:
        return plist_new_real(*value.asReal());
    case PlistValue::Type::Boolean:
        return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case PlistValue::Type::Date: {
        const auto date = PlistSeconds::of(*value.asDate());
        return plist_new_date(static_cast<std::int32_t>(date.seconds), static_cast<std::int32_t>(date.micros));
    }
    case PlistValue::Type::Data: {
        const auto& data = *value.asData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case PlistValue::Type::Array: {
        plist_t node = plist_new_array();
        for (const auto& item : *value.asArray())
            plist_array_append_item(node, toNode(item));
        return node;
    }
    case PlistValue::Type::Dict: {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : *value.asDict())
            plist_dict_set_item(node, key.c_str(), toNode(item));
        return node;
    }
    }
    return plist_new_string("");
}

// Texts the form can hold and nesting within the bound; stops one level past it, so the
// recursion is as shallow as the lists read.
bool holdsTextWithinDepth(const PlistValue& value, bool (*isText)(std::string_view), std::size_t level)
{
    if (level > kPlistMaxDepth)
        return false;
    if (const auto* text = value.asString())
        return isText(*text);
    if (const auto* list = value.asArray())
        return std::all_of(list->begin(), list->end(),
                           [&](const PlistValue& item) { return holdsTextWithinDepth(item, isText, level + 1); });
    if (const auto* dict = value.asDict())
        return std::all_of(dict->begin(), dict->end(), [&](const auto& entry) {
            return isText(entry.first) && holdsTextWithinDepth(entry.second, isText, level + 1);
        });
    return true;
}

// The bytes of a text in the binary form: its own when all of it is ASCII, else two for each
// UTF-16 unit, of which it has at most as many as it has bytes.
std::uint64_t binaryTextBytes(std::string_view text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? text.size() : 2 * text.size();
}

// Entries of each slice a large XML dictionary is read in (XmlDictionarySlices.h): few enough
// for the library's table of 4,096 places to find each key alone in its place.
constexpr std::size_t kXmlSliceEntries = 2048;

bool readable(const std::string& bytes)
{
    return !bytes.empty() && bytes.size() <= std::numeric_limits<std::uint32_t>::max() && plistWithinBounds(bytes);
}

// The library's tree of `bytes`, which lie within the bounds. The bounds check has refused
// binary lists with a key the library can't hand out, and an XML list's keys end at a NUL: the
// tree is read as it is, shared objects each copied.
PlistPtr treeOf(const std::string& bytes)
{
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

// The dictionary of an XML list read a slice at a time, an entry of a later slice replacing one
// of the same key, as a later entry does in the whole; nothing when a slice does not read.
std::optional<PlistValue> fromSlices(const XmlDictionarySlices& slices)
{
    PlistDict entries;
    for (const auto slice : slices.slices) {
        auto read = fromNode(treeOf(slices.listOf(slice)).get(), 1);
        auto* part = read ? read->asDict() : nullptr;
        if (!part)
            return std::nullopt;
        while (!part->empty()) {
            auto placed = entries.insert(part->extract(part->begin()));
            if (!placed.inserted)
                placed.position->second = std::move(placed.node.mapped());
        }
    }
    return PlistValue(std::move(entries));
}

} // namespace

std::optional<PlistValue> plistFromBytes(const std::string& bytes)
{
    if (!readable(bytes))
        return std::nullopt;
    if (!bytes.starts_with("bplist00")) {
        if (const auto slices = sliceXmlDictionary(bytes, kXmlSliceEntries))
            return fromSlices(*slices);
    }
    return fromNode(treeOf(bytes).get(), 1);
}

bool plistHoldsExactly(const std::string& bytes, const std::vector<BinaryPlistWriter::Entry>& entries)
{
    const auto root = readable(bytes) ? treeOf(bytes) : nullptr;
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT || plist_dict_get_size(root.get()) != entries.size())
        return false;
    // Each entry matched once: with as many items as entries, every entry then came back.
    std::vector<bool> matched(entries.size());
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    bool same = true;
    while (same) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(root.get(), iter, &key, &item);
        if (!item) {
            std::free(key);
            break;
        }
        const std::string_view name = key ? key : "";
        const auto entry = std::lower_bound(entries.begin(), entries.end(), name,
                                            [](const auto& each, std::string_view wanted) { return each.first < wanted; });
        const bool named = entry != entries.end() && entry->first == name && !matched[entry - entries.begin()];
        const auto value = named ? fromNode(item, 2) : std::nullopt;
        same = value && *value == *entry->second;
        if (same)
            matched[entry - entries.begin()] = true;
        std::free(key);
    }
    std::free(iter);
    return same;
}

std::optional<PlistValue> readPlistFile(const std::filesystem::path& path)
{
    const auto file = FileRead::regularFile(path, kPlistMaxBytes);
    if (file.outcome != FileRead::Outcome::read)
        return std::nullopt;
    return plistFromBytes(file.bytes);
}

std::string plistToBytes(const PlistValue& value, PlistFormat format)
{
    if (format == PlistFormat::Binary)
        return BinaryPlistWriter::bytes(value);
    PlistPtr root(toNode(value));
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &out, &length);
    std::string bytes(out ? out : "", length);
    plist_to_xml_free(out);
    return bytes;
}

bool isWritableAsPlist(const PlistValue& value, PlistFormat format, std::size_t level)
{
    if (!holdsTextWithinDepth(value, format == PlistFormat::Xml ? isXmlText : isNulFreeUTF8, level))
        return false;
    // The binary form holds any such text as it is (as ASCII or as UTF-16): the most common
    // value needs no trial write.
    if (format == PlistFormat::Binary && value.isString())
        return binaryFootprint(value).withinBounds();
    const auto back = plistFromBytes(plistToBytes(value, format));
    return back && *back == value;
}

PlistFootprint& PlistFootprint::operator+=(const PlistFootprint& other)
{
    values += other.values;
    bytes += other.bytes;
    return *this;
}

PlistFootprint& PlistFootprint::operator-=(const PlistFootprint& other)
{
    values -= other.values;
    bytes -= other.bytes;
    return *this;
}

PlistFootprint binaryFootprint(const PlistValue& value)
{
    // Each object: a marker and a count of at most 10 bytes, its reference from the object
    // holding it and its entry in the offset table, 8 bytes each at most; then its content.
    constexpr std::uint64_t perObject = 10 + 8 + 8;
    PlistFootprint footprint{1, perObject};
    switch (value.type()) {
    case PlistValue::Type::String:
        footprint.bytes += binaryTextBytes(*value.asString());
        break;
    case PlistValue::Type::Integer:  // 16 bytes for what lies past the signed 64-bit range
        footprint.bytes += 16;
        break;
    case PlistValue::Type::Real:
    case PlistValue::Type::Date:
        footprint.bytes += 8;
        break;
    case PlistValue::Type::Boolean:
        break;
    case PlistValue::Type::Data:
        footprint.bytes += value.asData()->size();
        break;
    case PlistValue::Type::Array:
        for (const auto& item : *value.asArray())
            footprint += binaryFootprint(item);
        break;
    case PlistValue::Type::Dict:
        for (const auto& [key, item] : *value.asDict()) {
            footprint += PlistFootprint{1, perObject + binaryTextBytes(key)};
            footprint += binaryFootprint(item);
        }
        break;
    }
    return footprint;
}

} // namespace platform
