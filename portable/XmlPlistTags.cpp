/*
 * Scans the text once with a position that only moves forward: each call finds the next "<", steps
 * over processing instructions, comments, CDATA sections and the DOCTYPE, and returns the first
 * element tag it meets. fail() sets malformed_ and moves the position to the end, so each later
 * call returns nothing.
 */
#include "portable/XmlPlistTags.h"

#include <algorithm>

namespace platform {
namespace {

constexpr auto npos = std::string_view::npos;

} // namespace

bool XmlPlistTags::outsideQuotes(std::size_t from, std::size_t to) const
{
    // An even count of quotes in the span leaves its end outside any quoted text.
    return std::count(text_.begin() + from, text_.begin() + to, '"') % 2 == 0;
}

std::nullopt_t XmlPlistTags::fail()
{
    malformed_ = true;
    pos_ = text_.size();
    return std::nullopt;
}

std::optional<XmlPlistTags::Tag> XmlPlistTags::next()
{
    while (!malformed_ && (pos_ = text_.find('<', pos_)) != npos) {
        const auto rest = text_.substr(pos_);
        if (rest.starts_with("<?")) {
            // From the "?", as the library looks: "<?>" ends at once.
            const auto end = text_.find("?>", pos_ + 1);
            if (end == npos || !outsideQuotes(pos_ + 1, end))
                return fail();
            pos_ = end + 2;
            continue;
        }
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
            // The third character tells the two apart: "-" for a comment, "[" for a CDATA section.
            const bool comment = rest[2] == '-';
            // The search starts past the opener, so "<!-->" is not ended by its own dashes.
            const auto end = text_.find(comment ? "-->" : "]]>", pos_ + (comment ? 4 : 9));
            if (end == npos)
                return fail();
            pos_ = end + 3;
            continue;
        }
        if (rest.starts_with("<!DOCTYPE")) {
            const auto end = text_.find_first_of("[>", pos_ + 9);
            if (end == npos || !outsideQuotes(pos_ + 9, end))
                return fail();
            pos_ = end + 1;
            if (text_[end] == '[') {
                const auto subsetEnd = text_.find("]>", end);
                if (subsetEnd == npos || !outsideQuotes(end, subsetEnd))
                    return fail();
                pos_ = subsetEnd + 2;
            }
            continue;
        }
        // Any other declaration is refused.
        if (rest.starts_with("<!"))
            return fail();
        const bool closing = rest.starts_with("</");
        const auto nameStart = pos_ + (closing ? 2 : 1);
        const auto nameEnd = text_.find_first_of(" \t\r\n<>", nameStart);
        const auto end = nameEnd == npos ? npos : text_.find_first_of("<>", nameEnd);
        // A "<" met before the tag's ">" means the tag is cut short; unpaired quotes between name
        // and ">" mean a quoted text holds the ">".
        if (end == npos || text_[end] == '<' || !outsideQuotes(nameEnd, end))
            return fail();
        // The name stops at a blank or at a "/": in "<true/>" the "/" at 5 comes before the ">" at
        // 6, so the name is "true" and the tag is empty.
        const Tag tag{closing                                   ? Kind::closing
                      : text_[end - 1] == '/' && end - 1 > pos_ ? Kind::empty
                                                                : Kind::opening,
                      text_.substr(nameStart, std::min(nameEnd, text_.find('/', nameStart)) - nameStart), pos_,
                      end + 1};
        pos_ = end + 1;
        return tag;
    }
    pos_ = text_.size();
    return std::nullopt;
}

} // namespace platform
