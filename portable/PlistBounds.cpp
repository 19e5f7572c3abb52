#include "portable/PlistBounds.h"

#include "portable/XmlPlistTags.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr auto npos = std::string_view::npos;

// The XML form: every element counts (XmlPlistTags finds them as the library does), so the
// <plist> around the root adds a level. A closing tag that does not match the innermost open
// element closes nothing here (the library stops at it), so the depth counted is never less
// than the library's.
bool xmlWithinBounds(std::string_view text)
{
    std::vector<std::string_view> open;
    std::uint64_t elements = 0;
    XmlPlistTags tags(text);
    while (const auto tag = tags.next()) {
        if (tag->kind == XmlPlistTags::Kind::closing) {
            if (!open.empty() && open.back() == tag->name)
                open.pop_back();
            continue;
        }
        if (++elements > kPlistMaxValues + 1)
            return false;
        if (tag->kind == XmlPlistTags::Kind::opening) {
            open.push_back(tag->name);
            if (open.size() > kPlistMaxDepth + 1)
                return false;
        }
    }
    return !tags.malformed();
}

// The binary form ("bplist00"): a table of objects, each container holding the indexes of its
// members; the trailer names the root. The objects reachable from the root are walked depth
// first with a stack of our own, each once: its height and what it unfolds to (values and
// bytes) are kept, so a shared member costs nothing more to walk while each reference still
// counts all of it, as the library's copy of it would. A member that is still being walked is
// a cycle. Texts are checked to hold no NUL and dictionary keys to be texts: the library cuts
// a text at a NUL, and stops the process when it hands out a key that holds one.
class BinaryScan {
public:
    explicit BinaryScan(std::string_view bytes) : bytes_(bytes) {}

    bool withinBounds()
    {
        constexpr std::size_t trailerSize = 32;
        if (bytes_.size() < 8 + trailerSize)
            return false;
        const std::size_t trailer = bytes_.size() - trailerSize;
        offsetSize_ = static_cast<unsigned char>(bytes_[trailer + 6]);
        refSize_ = static_cast<unsigned char>(bytes_[trailer + 7]);
        const std::uint64_t count = number(trailer + 8, 8);
        const std::uint64_t root = number(trailer + 16, 8);
        table_ = number(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count == 0 || root >= count
            || table_ >= trailer || count > (trailer - table_) / offsetSize_)
            return false;
        state_.assign(count, State::unseen);
        height_.assign(count, 0);
        values_.assign(count, 0);
        unfolded_.assign(count, 0);
        text_.assign(count, false);
        return walk(root);
    }

private:
    enum class State : std::uint8_t { unseen, walking, done };

    struct Frame {
        std::uint64_t object;
        std::size_t members = 0;       // position of the first member index
        std::uint64_t memberCount = 0;
        std::uint64_t keys = 0;        // the first `keys` members are a dictionary's keys
        std::uint64_t next = 0;
        std::uint32_t height = 1;
        std::uint64_t values = 1;
        std::uint64_t bytes = 0;       // its own bytes, then with its members unfolded
        bool text = false;
    };

    // Where an object lies: its type (the marker's high half), its count (characters, bytes,
    // members) and the position of its content.
    struct Layout {
        unsigned type = 0;
        std::uint64_t count = 0;
        std::size_t content = 0;
    };

    std::uint64_t number(std::size_t at, std::size_t size) const
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes_[at + i]);
        return value;
    }

    // Reads where `object` lies; false when it lies outside the objects' bytes.
    bool layout(std::uint64_t object, Layout& out, std::uint64_t& ownBytes) const
    {
        const std::uint64_t offset = number(table_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= table_)
            return false;
        const auto marker = static_cast<unsigned char>(bytes_[offset]);
        out = Layout{marker & 0xF0u, marker & 0x0Fu, static_cast<std::size_t>(offset) + 1};
        // Bytes of content per counted unit; the other types have a size of their own.
        std::uint64_t unit = 0;
        std::uint64_t fixed = 0;
        switch (out.type) {
        case 0x10:  // integer, real: 2^n bytes
        case 0x20:
            fixed = std::uint64_t{1} << out.count;
            break;
        case 0x30:  // date
            fixed = 8;
            break;
        case 0x80:  // UID: n + 1 bytes
            fixed = out.count + 1;
            break;
        case 0x40:  // data, ASCII text
        case 0x50:
            unit = 1;
            break;
        case 0x60:  // UTF-16 text
            unit = 2;
            break;
        case 0xA0:  // list, set
        case 0xC0:
            unit = refSize_;
            break;
        case 0xD0:  // dictionary: its keys, then its values
            unit = 2 * refSize_;
            break;
        default:
            break;
        }
        if (unit && out.count == 0x0F) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (out.content >= table_)
                return false;
            const auto intMarker = static_cast<unsigned char>(bytes_[out.content]);
            const std::size_t size = std::size_t{1} << (intMarker & 0x0F);
            if ((intMarker & 0xF0) != 0x10 || size > 8 || table_ - out.content - 1 < size)
                return false;
            out.count = number(out.content + 1, size);
            out.content += 1 + size;
        }
        if (!unit)
            out.count = 0;
        if (out.content > table_ || (unit ? out.count > (table_ - out.content) / unit : fixed > table_ - out.content))
            return false;
        ownBytes = out.content - offset + (unit ? out.count * unit : fixed);
        return true;
    }

    static bool holdsNulUnit(std::string_view utf16)
    {
        for (std::size_t i = 0; i + 1 < utf16.size(); i += 2)
            if (utf16[i] == '\0' && utf16[i + 1] == '\0')
                return true;
        return false;
    }

    // Reads the header of `object` into `frame`: false when it lies outside the bytes or is a
    // text holding a NUL (the library cuts a text there, and stops the process on such a key).
    // A container's member indexes are left in `frame`; anything else has none.
    bool header(std::uint64_t object, Frame& frame) const
    {
        Layout at;
        std::uint64_t ownBytes = 0;
        if (!layout(object, at, ownBytes))
            return false;
        frame = Frame{object};
        frame.bytes = ownBytes;
        if (at.type == 0x50 || at.type == 0x60) {
            const auto content = bytes_.substr(at.content, at.count * (at.type == 0x60 ? 2 : 1));
            if (at.type == 0x50 ? content.find('\0') != npos : holdsNulUnit(content))
                return false;
            frame.text = true;
        }
        if (at.type == 0xA0 || at.type == 0xC0 || at.type == 0xD0) {
            frame.members = at.content;
            frame.memberCount = at.type == 0xD0 ? 2 * at.count : at.count;
            frame.keys = at.type == 0xD0 ? at.count : 0;
        }
        return true;
    }

    // Adds a finished member of the innermost frame to it; false past a bound.
    bool fold(std::vector<Frame>& stack, std::uint32_t height, std::uint64_t values, std::uint64_t bytes) const
    {
        Frame& parent = stack.back();
        if (stack.size() + height > kPlistMaxDepth)
            return false;
        parent.height = std::max(parent.height, height + 1);
        parent.values = std::min(parent.values + values, kPlistMaxValues + 1);
        parent.bytes = std::min(parent.bytes + bytes, kPlistMaxBytes + 1);
        return parent.values <= kPlistMaxValues && parent.bytes <= kPlistMaxBytes;
    }

    void finish(const Frame& frame)
    {
        state_[frame.object] = State::done;
        height_[frame.object] = frame.height;
        values_[frame.object] = frame.values;
        unfolded_[frame.object] = frame.bytes;
        text_[frame.object] = frame.text;
    }

    bool walk(std::uint64_t root)
    {
        std::vector<Frame> stack;
        Frame frame{root};
        if (!header(root, frame) || frame.bytes > kPlistMaxBytes)
            return false;
        stack.push_back(frame);
        state_[root] = State::walking;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.memberCount) {
                const Frame finished = top;
                stack.pop_back();
                finish(finished);
                if (!stack.empty() && !fold(stack, finished.height, finished.values, finished.bytes))
                    return false;
                continue;
            }
            const bool key = top.next < top.keys;
            const std::uint64_t member = number(top.members + top.next++ * refSize_, refSize_);
            if (member >= state_.size() || state_[member] == State::walking)
                return false;
            if (state_[member] == State::done) {
                if ((key && !text_[member]) || !fold(stack, height_[member], values_[member], unfolded_[member]))
                    return false;
                continue;
            }
            if (!header(member, frame) || (key && !frame.text))
                return false;
            if (frame.memberCount == 0) {
                finish(frame);
                if (!fold(stack, 1, 1, frame.bytes))
                    return false;
                continue;
            }
            if (stack.size() + 1 > kPlistMaxDepth)
                return false;
            stack.push_back(frame);
            state_[member] = State::walking;
        }
        return true;
    }

    std::string_view bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t table_ = 0;
    std::vector<State> state_;
    std::vector<std::uint32_t> height_;
    std::vector<std::uint64_t> values_;
    std::vector<std::uint64_t> unfolded_;
    std::vector<bool> text_;
};

} // namespace

bool plistWithinBounds(std::string_view bytes)
{
    if (bytes.size() > kPlistMaxBytes)
        return false;
    if (bytes.starts_with("bplist00"))
        return BinaryScan(bytes).withinBounds();
    return xmlWithinBounds(bytes);
}

} // namespace platform
