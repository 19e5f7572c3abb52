#include "portable/PlistFromJSON.h"
#include "portable/PlistSerialization.h"
#include "tests/support/MemoryLimits.h"
#include "tests/support/NestedPlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace platform;

namespace {

PlistValue everyType()
{
    PlistDict inner{{"flag", true}, {"negative", std::int64_t{-42}}, {"real", 2.5}};
    return PlistValue(PlistDict{
        {"text", "Grüße \"quoted\" <tag> & more"},
        {"integer", std::int64_t{1234567890123}},
        {"date", PlistDate(std::chrono::seconds(1700000000))},
        {"data", PlistData{0, 1, 2, 255}},
        {"list", PlistArray{PlistValue("a"), PlistValue(std::int64_t{1}), PlistValue(inner)}},
        {"dict", inner},
        {"empty", ""},
    });
}

} // namespace

TEST(PlistSerialization, EveryTypeRoundTripsThroughXmlAndBinary)
{
    const auto value = everyType();
    for (auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
        auto parsed = plistFromBytes(plistToBytes(value, format));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, value);
    }
}

TEST(PlistSerialization, ReadsAHandWrittenXmlList)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>lazyload</key><string>nonhtml</string>
  <key>askwifi</key><integer>5000000</integer>
  <key>on</key><true/>
</dict></plist>)";
    auto parsed = plistFromBytes(xml);
    ASSERT_TRUE(parsed && parsed->isDict());
    EXPECT_EQ(parsed->stringAt("lazyload"), "nonhtml");
    EXPECT_EQ(*parsed->find("askwifi")->asInteger(), 5000000);
    EXPECT_TRUE(*parsed->find("on")->asBoolean());
}

TEST(PlistSerialization, GarbageAndEmptyInputYieldNothing)
{
    EXPECT_FALSE(plistFromBytes(""));
    EXPECT_FALSE(plistFromBytes("hello world"));
    EXPECT_FALSE(plistFromBytes("<plist><dict><key>a</key>"));
    EXPECT_FALSE(readPlistFile("/nonexistent/file.plist"));
}

// Found by fuzzing: a key or text that is no UTF-8 was taken into the settings, and the binary
// form written back stored another text.
TEST(PlistSerialization, TextThatIsNoUtf8IsNoPropertyList)
{
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
    EXPECT_FALSE(plistFromBytes(head + "<key>a\xFF</key><string>x</string></dict></plist>"));
    EXPECT_FALSE(plistFromBytes(head + "<key>a</key><array><string>\xC3\x28</string></array></dict></plist>"));
    EXPECT_TRUE(plistFromBytes(head + "<key>a\xC3\xA4</key><string>\xC3\xA4</string></dict></plist>"));
}

// Found by fuzzing: a binary list whose key or text holds a NUL aborted the whole process inside
// the property-list library (a package's "info.plist" could end the application). Such a list
// is refused whole, as an XML list whose text holds a NUL is.
TEST(PlistSerialization, ABinaryListWithANulIsRefusedAndEndsNothing)
{
    using testsupport::binaryPlist;
    // {key: value, "ok": "yes"}
    const auto list = [](const std::string& key, const std::string& value) {
        return binaryPlist({{"\xD2", {1, 2, 3, 4}}, {key, {}}, {"\x52ok", {}}, {value, {}}, {"\x53yes", {}}});
    };
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"a NUL in a key and its text", list("\x53" "a\0b"s, "\x53" "x\0y"s)},
        {"a NUL in a key", list("\x53" "a\0b"s, "\x53" "xzy"s)},
        {"a NUL in a UTF-16 key", list("\x62" "\0a\0\0"s, "\x53" "xzy"s)},
        {"a NUL in a text", list("\x53" "abc"s, "\x53" "x\0y"s)},
        {"a key that is no text", list("\x10\x07"s, "\x53" "xzy"s)},
        // The fuzzer's find, byte for byte.
        {"{\"a\\0b\": \"x\\0y\", \"ok\": \"yes\"}",
         std::string("\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x04\x53\x61\x00\x62\x52\x6f\x6b\x53\x78\x00\x79\x53\x79\x65\x73\x08\x0d\x11\x14\x18\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x1c", 65)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plistFromBytes(c.bytes), std::nullopt);
    }
    const auto read = plistFromBytes(list("\x62" "\0a\0b"s, "\x53" "xzy"s));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, PlistValue(PlistDict{{"ab", "xzy"}, {"ok", "yes"}}));
}

// A package's "info.plist" or the settings file nested a few hundred thousand levels deep
// crashed the process in the property-list library, which frees its trees recursively.
TEST(PlistSerialization, ListsPastTheDepthOrSizeLimitAreRefusedWhole)
{
    using testsupport::binaryPlist;
    using testsupport::nestedPlist;
    using testsupport::sharedTextPlist;
    constexpr std::size_t kMiB = 1024 * 1024;
    // An XML list of one text, `size` bytes in all.
    const auto xmlOfBytes = [](std::size_t size) {
        const std::string head = "<plist><string>", tail = "</string></plist>";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // Lists each holding the next twice: 2^21 values once every reference is unfolded.
    std::vector<testsupport::BinaryObject> doubling;
    for (std::uint64_t level = 0; level < 21; ++level)
        doubling.push_back({"\xA2", {level + 1, level + 1}});
    doubling.push_back({"\xA0", {}});
    // The library ends a tag at the first ">", quotes or not.
    std::string quoted = "<plist><array>";
    for (int level = 0; level < 250000; ++level)
        quoted += "<array a='>";
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    const Case cases[] = {
        {"XML at the limit", nestedPlist(PlistFormat::Xml, kPlistMaxDepth - 1), true},
        {"binary at the limit", nestedPlist(PlistFormat::Binary, kPlistMaxDepth - 1), true},
        {"XML a level past it", nestedPlist(PlistFormat::Xml, kPlistMaxDepth), false},
        {"binary a level past it", nestedPlist(PlistFormat::Binary, kPlistMaxDepth), false},
        {"XML 250,000 deep", nestedPlist(PlistFormat::Xml, 250000), false},
        {"XML 250,000 deep in quoted tags", quoted, false},
        {"binary 100,000 deep", nestedPlist(PlistFormat::Binary, 100000), false},
        {"binary list holding itself", binaryPlist({{"\xA1", {0}}}), false},
        {"binary lists shared past the size limit", binaryPlist(doubling), false},
        {"binary text shared to just within the byte limit", sharedTextPlist(kMiB, kPlistMaxBytes / kMiB - 1), true},
        {"binary text shared past the byte limit", sharedTextPlist(kMiB, kPlistMaxBytes / kMiB + 1), false},
        {"XML past the byte limit", xmlOfBytes(kPlistMaxBytes + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plistFromBytes(c.bytes).has_value(), c.read);
    }
    // A push message is JSON, as deep.
    const auto json = [](std::size_t depth) {
        return R"({"deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(plistDictFromJSON(json(kPlistMaxDepth - 1)));
    EXPECT_FALSE(plistDictFromJSON(json(kPlistMaxDepth)));
    EXPECT_FALSE(plistDictFromJSON(json(250000)));
}

// A binary "info.plist" of 465 kB passed the value bound and unfolded into gigabytes: the
// parser copied the one text each reference names (919 MB for 100,000 references to 64 KB).
TEST(PlistSerialization, SharedReferencesPastTheByteBoundAreRefusedBeforeAnyCopy)
{
    const struct {
        const char* name;
        std::size_t textBytes;
        std::size_t references;
    } hostile[] = {
        {"100,000 references to 64 KB", 64 * 1024, 100'000},
        {"2,000 references to 1 MB", 1024 * 1024, 2'000},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        // In a child whose address space may grow by 1 GB: gigabytes of copies fail there.
        EXPECT_EXIT(
            {
                const std::string bytes = testsupport::sharedTextPlist(c.textBytes, c.references);
                testsupport::capAddressSpaceGrowth(std::size_t{1} << 30);
                const std::size_t before = testsupport::peakResidentBytes();
                const bool read = plistFromBytes(bytes).has_value();
                const std::size_t grown = testsupport::peakResidentBytes() - before;
                std::fprintf(stderr, "read: %d, peak grew by %zu bytes\n", read, grown);
                std::_Exit(!read && grown < (std::size_t{32} << 20) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// The bundle's own lists read the same from their XML and from their binary form.
TEST(PlistSerialization, TheBundlesListsReadTheSameInEitherForm)
{
    for (const char* name : {"Info.plist", "DefaultPreferences.plist"}) {
        SCOPED_TRACE(name);
        const auto xml = readPlistFile(std::filesystem::path(WEBCONTAINER_TEST_BUNDLE_DIR) / name);
        ASSERT_TRUE(xml && xml->isDict());
        EXPECT_GT(xml->asDict()->size(), 3u);
        EXPECT_EQ(plistFromBytes(plistToBytes(*xml, PlistFormat::Binary)), xml);
    }
}

// Found by fuzzing: a binary list's date a fraction of a second past a whole second came back a
// microsecond earlier once written again (the library hands out its microseconds cut, not
// rounded), so a list read was not the list written.
TEST(PlistSerialization, ADateReadFromABinaryListIsWrittenBackAsItWasRead)
{
    for (const double seconds : {599140645.000511, 599140645.1234567, 0.001001, -86400.25}) {
        SCOPED_TRACE(seconds);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        std::string date = "\x33";
        for (int shift = 56; shift >= 0; shift -= 8)
            date.push_back(static_cast<char>(bits >> shift & 0xFF));
        const auto read = plistFromBytes(testsupport::binaryPlist({{"\xD1", {1, 2}}, {"\x54when", {}}, {date, {}}}));
        ASSERT_TRUE(read && read->find("when") && read->find("when")->asDate());
        for (auto format : {PlistFormat::Xml, PlistFormat::Binary})
            EXPECT_EQ(plistFromBytes(plistToBytes(*read, format)), read);
    }
}

// A dictionary of 500,000 entries took the property-list library seconds to build (it finds each
// key through a table of fixed size), so a large one is read a slice of entries at a time. What
// stands in and between its entries reads as in a list of its own: each piece below, placed
// among 10,000 entries on either side of the slices' edges, gives the entries it gives alone,
// and a piece the library refuses refuses the whole list.
TEST(PlistSerialization, ALargeDictionaryReadsAsItsEntriesReadAlone)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n<dict>\n";
    const std::vector<std::string> pieces = {
        "<key>a&amp;b</key><string>x &lt; y<![CDATA[<z>]]></string>",
        "<!-- note --><key>c</key><!-- between --><string>v<!-- inside --></string>",
        "<key>n</key><array><string>1</string><dict><key>m</key><integer>2</integer></dict><dict/></array>",
        "<key>dup</key><string>first</string>",
        "<key>k1</key><key>k2</key>",
        "<key>empty</key><string/><key>yes</key><true/>",
        "<key >spaced</key ><string version=\"1\">x</string >",
        "<key>dup</key><string>second</string>",
        "<key>dangling</key>",
    };
    const auto list = [&](const std::vector<std::string>& parts, std::size_t filler) {
        std::string text = head;
        std::size_t next = 0;
        for (std::size_t i = 0; i < filler; ++i) {
            // Each piece just before or after an edge of the slices of 2,048 entries.
            if (next + 1 < parts.size() && (i + 1) % 2048 <= 1)
                text += parts[next++] + "\n";
            text += "<key>f" + std::to_string(i) + "</key><string>" + std::to_string(i) + "</string>\n";
        }
        for (; next < parts.size(); ++next)
            text += parts[next] + "\n";
        return text + "</dict>\n</plist>\n";
    };
    const auto alone = plistFromBytes(list(pieces, 0));
    ASSERT_TRUE(alone && alone->isDict());
    EXPECT_EQ(alone->stringAt("dup"), "second");
    EXPECT_EQ(alone->stringAt("k1"), "k2");
    auto expected = *alone->asDict();
    for (int i = 0; i < 10'000; ++i)
        expected.emplace("f" + std::to_string(i), std::to_string(i));
    EXPECT_EQ(plistFromBytes(list(pieces, 10'000)), PlistValue(expected));

    auto broken = pieces;
    broken.insert(broken.begin() + 3, "<key>bad</key><string>x</strin>");
    EXPECT_FALSE(plistFromBytes(list(broken, 0)));
    EXPECT_FALSE(plistFromBytes(list(broken, 10'000)));
}
