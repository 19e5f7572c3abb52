#pragma once
// The element tags of an XML property list, one after another, found the way the property-list
// library reads them, so that no element it would build is missed: a tag ends at the first ">"
// outside double quotes, "/>" ends an empty element, and comments, processing instructions,
// CDATA sections and the DOCTYPE (with its internal subset up to "]>") hold no elements. A list
// where a double-quoted text holds the end of a tag or a declaration counts as malformed: no
// list needs one, and it is where readers part ways. Time linear in the text; one object per
// text, on one thread.

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

class XmlPlistTags {
public:
    enum class Kind { opening, closing, empty };
    struct Tag {
        Kind kind;
        // Up to the first blank, "/", "<" or ">".
        std::string_view name;
        // Where its "<" stands and one past its ">".
        std::size_t begin;
        std::size_t end;
    };

    explicit XmlPlistTags(std::string_view text) : text_(text) {}

    // The next element's tag; nothing at the end of the text, or where the rest can't be read as
    // tags (malformed() tells which).
    std::optional<Tag> next();
    // True once a tag, comment, declaration or section was found cut short or malformed.
    bool malformed() const { return malformed_; }

private:
    // True when the double quotes in [from, to) pair up, so that `to` lies outside any.
    bool outsideQuotes(std::size_t from, std::size_t to) const;
    std::nullopt_t fail();

    std::string_view text_;
    std::size_t pos_ = 0;
    bool malformed_ = false;
};

} // namespace platform
