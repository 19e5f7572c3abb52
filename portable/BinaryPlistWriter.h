#pragma once
// The binary property-list form ("bplist00") written straight from values: each value becomes
// an object of its own, written once, children before the container that refers to them, so one
// pass writes the list in time and memory linear in its size. The property-list library's writer
// first copies the value into a tree of its own and then shares equal objects through a table of
// fixed size, which took half a minute for a list of a million values. The library reads what
// this writes as the same value wherever the form can hold it (isWritableAsPlist). Safe from any
// thread: every call works on its own data.

#include "portable/PlistValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class BinaryPlistWriter {
public:
    // An entry of a dictionary written from where its key and value lie.
    using Entry = std::pair<std::string_view, const PlistValue*>;

    // The binary list of `value`.
    static std::string bytes(const PlistValue& value);
    // The binary list of a dictionary of `entries` (their keys unique), none of them copied.
    static std::string dictionaryBytes(const std::vector<Entry>& entries);

private:
    // What a list will hold: its objects, their bytes less references, and their references.
    struct Extent {
        std::uint64_t objects = 0;
        std::uint64_t bytes = 0;
        std::uint64_t references = 0;

        Extent& operator+=(const Extent& other);
    };

    // Room is made for the whole list at once: it is never copied into a larger buffer.
    explicit BinaryPlistWriter(const Extent& extent);

    static Extent extentOf(const PlistValue& value);
    static Extent extentOf(const std::vector<Entry>& entries);
    static Extent textExtent(std::string_view text);

    // Each writes one object (its members first) and gives its index.
    std::uint64_t write(const PlistValue& value);
    std::uint64_t writeText(std::string_view text);
    std::uint64_t writeDictionary(const std::vector<Entry>& entries);
    std::uint64_t writeContainer(unsigned char type, const std::vector<std::uint64_t>& members,
                                 std::uint64_t count);

    // Starts an object: records where it lies and gives its index.
    std::uint64_t begin();
    // A marker of `type` holding `count` units, with the count as an integer object after it
    // when it does not fit the marker.
    void marker(unsigned char type, std::uint64_t count);
    void number(std::uint64_t value, unsigned size);
    // The whole list: the objects written, the offset table and the trailer naming `root`.
    std::string finish(std::uint64_t root);

    std::string out_;
    std::vector<std::uint64_t> offsets_;
    unsigned referenceSize_;
};

} // namespace platform
