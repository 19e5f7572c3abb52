/*
 * Walks the list's tags with XmlPlistTags, counting the root dictionary's children, which
 * alternate key and value, and records a cut after every 2 × `entries` children. The text between
 * the root's opening tag, the cuts and its closing tag becomes the slices; listOf wraps one slice
 * back into a whole list for the library.
 */
#include "portable/XmlDictionarySlices.h"

#include "portable/XmlPlistTags.h"

namespace platform {

std::string XmlDictionarySlices::listOf(std::string_view slice) const
{
    std::string list;
    // Seven is the length of "</dict>".
    list.reserve(head.size() + slice.size() + 7);
    list.append(head).append(slice).append("</dict>");
    return list;
}

std::optional<XmlDictionarySlices> sliceXmlDictionary(std::string_view text, std::size_t entries)
{
    using Kind = XmlPlistTags::Kind;
    XmlPlistTags tags(text);
    auto tag = tags.next();
    if (tag && tag->kind == Kind::opening && tag->name == "plist")
        tag = tags.next();
    if (!tag || tag->kind != Kind::opening || tag->name != "dict" || entries == 0)
        return std::nullopt;
    // One past the ">" of the root's <dict> tag: the head ends here and the first slice begins.
    const std::size_t head = tag->end;
    // Where every `entries`-th entry ends.
    std::vector<std::size_t> cuts;
    // The elements open inside the root, and the root's children ended so far: keys and values
    // by turns.
    std::vector<std::string_view> open;
    std::size_t children = 0;
    std::optional<std::size_t> rootEnd;
    while ((tag = tags.next())) {
        if (open.empty() && tag->kind == Kind::closing) {
            if (tag->name != "dict")
                return std::nullopt;
            rootEnd = tag->begin;
            break;
        }
        // At an even count of children the next child of the root must be a key.
        if (open.empty() && children % 2 == 0 && tag->name != "key")
            return std::nullopt;
        if (tag->kind == Kind::opening) {
            open.push_back(tag->name);
            continue;
        }
        if (tag->kind == Kind::closing) {
            if (open.back() != tag->name)
                return std::nullopt;
            open.pop_back();
        }
        // A child ends with an empty tag at the root's level or with the closing tag that empties
        // `open`.
        if (open.empty() && ++children % (2 * entries) == 0)
            cuts.push_back(tag->end);
    }
    // Half the children is the count of entries: with `entries` 1,000, a dictionary of fewer than
    // 2,000 entries is left whole.
    if (!rootEnd || children / 2 < 2 * entries)
        return std::nullopt;
    // Less than half a slice after the last cut goes with the slice before it.
    if (children - cuts.size() * 2 * entries < entries)
        cuts.pop_back();
    XmlDictionarySlices out{text.substr(0, head), {}};
    std::size_t from = head;
    // The last slice ends before the root's closing tag, which listOf puts back.
    cuts.push_back(*rootEnd);
    for (const auto cut : cuts) {
        out.slices.push_back(text.substr(from, cut - from));
        from = cut;
    }
    return out;
}

} // namespace platform
