#pragma once
// An XML property list whose root is a dictionary, cut between its entries so that the
// property-list library builds it a slice at a time. The library finds a dictionary's existing
// key through a table of a fixed 4,096 places, so a dictionary of 500,000 entries took seconds
// to build, and its tree took six times the list's text. The library reads a slice put after
// the list's head and closed as the same entries it reads in the whole: between two entries it
// holds no pending key, and it stops at the root's closing tag. Safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct XmlDictionarySlices {
    // From the list's start to the end of the root dictionary's opening tag.
    std::string_view head;
    // Whole entries each, in order, with what stands between them.
    std::vector<std::string_view> slices;

    // The list of one slice: the head, the slice and the root's closing tag.
    std::string listOf(std::string_view slice) const;
};

// The XML list `text` cut into slices of `entries` entries each (the last up to half as many
// more); nothing when its root dictionary holds fewer than twice as many, or when the list is
// not of the plain shape: the root a dictionary, alone or in a <plist>, each entry of it a <key>
// and a value, and every tag closed by its own. The rest is left to the library whole.
std::optional<XmlDictionarySlices> sliceXmlDictionary(std::string_view text, std::size_t entries);

} // namespace platform
