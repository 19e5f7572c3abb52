#include "portable/BinaryPlistWriter.h"
#include "portable/PlistSerialization.h"

#include <gtest/gtest.h>

#include <limits>

using namespace platform;

namespace {

PlistArray texts(std::size_t count)
{
    PlistArray list;
    for (std::size_t i = 0; i < count; ++i)
        list.emplace_back("t" + std::to_string(i));
    return list;
}

} // namespace

// Each width the binary form chooses (counts past the marker, references and offsets of 1, 2
// and 4 bytes, integers of each size, texts that need UTF-16) comes back from the
// property-list library's reader as the value written.
TEST(BinaryPlistWriter, ValuesOfEveryWidthReadBackAsWritten)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    PlistDict wide;
    for (int i = 0; i < 40'000; ++i)
        wide.emplace("key" + std::to_string(i), PlistValue(PlistArray{std::int64_t{i}, "é"}));
    const struct {
        const char* name;
        PlistValue value;
    } cases[] = {
        {"integers of each size",
         PlistArray{std::int64_t{0}, std::int64_t{255}, std::int64_t{256}, std::int64_t{65535}, std::int64_t{65536},
                    std::int64_t{4294967295}, std::int64_t{4294967296}, most, std::int64_t{-1}, least}},
        {"14, 15 and 16 members", PlistArray{texts(14), texts(15), texts(16)}},
        {"texts around the marker's count", PlistArray{"", std::string(14, 'a'), std::string(15, 'b'), std::string(70'000, 'c')}},
        {"texts in UTF-16", PlistArray{"é", "Grüße 😀 🇩🇪", std::string(20, 'x') + "€" + std::string(300, 'y')}},
        {"300 objects: references of 2 bytes", texts(300)},
        {"70,000 objects past 64 KB: references and offsets of 4 bytes", texts(70'000)},
        {"nested containers and every other type",
         PlistDict{{"dates", PlistArray{PlistDate(std::chrono::seconds(1700000000)), PlistDate(std::chrono::seconds(-86400))}},
                   {"data", PlistArray{PlistData{}, PlistData(20, 7), PlistData(70'000, 1)}},
                   {"reals", PlistArray{0.0, -2.5, 1e300}},
                   {"flags", PlistArray{true, false}},
                   {"empty", PlistArray{PlistArray{}, PlistDict{}}},
                   {"wide", wide}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plistFromBytes(BinaryPlistWriter::bytes(c.value)), c.value);
    }
}

// A dictionary written from entries that lie elsewhere reads back as the dictionary of them.
TEST(BinaryPlistWriter, ADictionaryOfEntriesReadsBackAsTheirDictionary)
{
    const PlistValue text("a text"), list(texts(20)), number(std::int64_t{-7});
    const std::vector<BinaryPlistWriter::Entry> entries = {{"list", &list}, {"number", &number}, {"text", &text}};
    const auto bytes = BinaryPlistWriter::dictionaryBytes(entries);
    EXPECT_EQ(plistFromBytes(bytes), PlistValue(PlistDict{{"list", list}, {"number", number}, {"text", text}}));
    EXPECT_TRUE(plistHoldsExactly(bytes, entries));
    // One entry fewer, another value, or one more, and the bytes no longer hold exactly them.
    const PlistValue other("another text");
    EXPECT_FALSE(plistHoldsExactly(bytes, {{"list", &list}, {"number", &number}}));
    EXPECT_FALSE(plistHoldsExactly(bytes, {{"list", &list}, {"number", &number}, {"text", &other}}));
    EXPECT_FALSE(plistHoldsExactly(bytes, {{"extra", &other}, {"list", &list}, {"number", &number}, {"text", &text}}));
}
