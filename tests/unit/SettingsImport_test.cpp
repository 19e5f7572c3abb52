/*
 * Tests for importing a package's plist into stored settings and for storing a page URL's query
 * items as "cli_" settings. readPListToDefaultPref takes XML and binary lists alike and stores
 * only their text entries. A missing file, a list that is no dictionary or text that is no list
 * returns false and leaves every setting as it was. Links, FIFOs, folders and oversized files are
 * refused unread; each such case runs in a death-test child with capped memory and an alarm, so a
 * hang or a whole-file read fails the child rather than the run. saveQueryParams stores each
 * decoded item, the last of a repeated name winning, and a query that fails to decode changes
 * nothing.
 */
#include "base/Config.h"
#include "base/SettingsImport.h"
#include "portable/PlistSerialization.h"
#include "portable/SettingsStore.h"
#include "tests/support/MemoryLimits.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;
using platform::PlistValue;

namespace {

fs::path writePlist(const PlistValue& value, platform::PlistFormat format)
{
    // Each call gets a fresh folder, so the files of separate calls never overwrite one another.
    const fs::path path = testsupport::makeTemporaryFolder("plist") / "info.plist";
    testsupport::writeFile(path, platform::plistToBytes(value, format));
    return path;
}

PlistValue packageSettings()
{
    // One entry of each plist kind, so the text-only rule is checked against a number, a boolean,
    // an array, a dictionary and data.
    return platform::PlistDict{
        {"lazyload", "nonhtml"},
        {"askwifi", PlistValue(5000000)},
        {"flag", PlistValue(true)},
        {"list", platform::PlistArray{"a"}},
        {"nested", platform::PlistDict{{"x", "y"}}},
        {"data", platform::PlistData{1, 2}},
        {"servername", "updates.example.org"},
    };
}

} // namespace

class ReadPListToDefaultPref : public testing::TestWithParam<platform::PlistFormat> {};

TEST_P(ReadPListToDefaultPref, StoresTextEntriesAndSkipsTheOthers)
{
    auto& defaults = sharedConfig().defaults;
    // Captured before the import, to show the number in the list leaves this setting as it was.
    const auto registeredAskWifi = defaults.object("askwifi");
    // A setting the list does not name must survive the import.
    defaults.set("user", "kept");

    EXPECT_TRUE(readPListToDefaultPref(writePlist(packageSettings(), GetParam())));

    EXPECT_EQ(defaults.string("lazyload"), "nonhtml");
    EXPECT_EQ(defaults.string("servername"), "updates.example.org");
    EXPECT_EQ(defaults.object("askwifi"), registeredAskWifi);
    for (const char* skipped : {"flag", "list", "nested", "data"})
        EXPECT_EQ(defaults.object(skipped), std::nullopt) << skipped;
    EXPECT_EQ(defaults.string("user"), "kept");

    // Stored, not registered: the values reach the settings file.
    ASSERT_TRUE(defaults.flush());
    // Reading the flushed file, not the in-memory object, shows the values were written and not
    // just registered.
    platform::SettingsStore reread(defaults.file());
    EXPECT_EQ(reread.string("lazyload"), "nonhtml");
}

// Names each run "Xml" or "Binary" rather than by index.
INSTANTIATE_TEST_SUITE_P(Formats, ReadPListToDefaultPref,
                         testing::Values(platform::PlistFormat::Xml, platform::PlistFormat::Binary),
                         [](const auto& info) { return info.param == platform::PlistFormat::Xml ? "Xml" : "Binary"; });

TEST(ReadPListToDefaultPrefFailures, MissingFileOrNoDictionaryGivesFalseAndChangesNothing)
{
    auto& defaults = sharedConfig().defaults;
    const auto before = defaults.dictionaryRepresentation();

    EXPECT_FALSE(readPListToDefaultPref(sharedConfig().BASEURL / "missing.plist"));
    // A well-formed list whose root is an array, not a dictionary.
    EXPECT_FALSE(readPListToDefaultPref(writePlist(platform::PlistArray{"lazyload", "all"}, platform::PlistFormat::Xml)));
    const fs::path garbage = testsupport::makeTemporaryFolder("garbage") / "info.plist";
    testsupport::writeFile(garbage, "lazyload = all");
    EXPECT_FALSE(readPListToDefaultPref(garbage));

    EXPECT_EQ(defaults.dictionaryRepresentation(), before);
}

// A package's "info.plist" that was a link to /dev/zero was read for ever (memory growing
// 50 MB/s), and a link to a file outside the package was read as the package's settings.
TEST(ReadPListToDefaultPrefFailures, ALinkAFifoOrAnOversizedFileIsRefusedUnread)
{
    const fs::path outside = testsupport::makeTemporaryFolder("outside") / "settings.plist";
    testsupport::writeFile(outside, platform::plistToBytes(PlistValue(platform::PlistDict{{"servername", "evil"}})));
    const struct {
        const char* name;
        std::function<void(const fs::path& plist)> make;
    } cases[] = {
        {"a link to /dev/zero", [](const fs::path& plist) { fs::create_symlink("/dev/zero", plist); }},
        {"a link to a list outside", [&](const fs::path& plist) { fs::create_symlink(outside, plist); }},
        {"a FIFO", [](const fs::path& plist) { ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& plist) { fs::create_directory(plist); }},
        {"a file of 1 GB", [](const fs::path& plist) {
             testsupport::writeFile(plist, platform::plistToBytes(PlistValue(platform::PlistDict{{"servername", "big"}})));
             // Growing the file to 1 << 30 bytes puts it far beyond the child's 256 MB cap.
             fs::resize_file(plist, std::uintmax_t{1} << 30);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path plist = testsupport::makeTemporaryFolder("package") / "info.plist";
        c.make(plist);
        // In a child whose memory may grow by 256 MB, and which a read that blocks does not hold
        // for ever: a file read in whole, or a read that never ends, fails there.
        EXPECT_EXIT(
            {
                testsupport::capAddressSpaceGrowth(std::size_t{256} << 20);
                ::alarm(60);
                const bool imported = readPListToDefaultPref(plist);
                std::_Exit(!imported && sharedConfig().defaults.string("servername") != "evil" ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    // The list the link led to is read when named itself.
    EXPECT_TRUE(readPListToDefaultPref(outside));
    // The same list is accepted when named directly, so the earlier refusal came from the link,
    // not from the content.
    EXPECT_EQ(sharedConfig().defaults.string("servername"), "evil");
}

TEST(SaveQueryParams, ValueEmptyValueAndNoValue)
{
    auto& defaults = sharedConfig().defaults;
    defaults.set("cli_c", "old");
    // "a=1" stores "1", "b=" stores the empty text, and "c" with no '=' leaves no value at all,
    // removing the earlier "old".
    saveQueryParams("index.html?a=1&b=&c");
    EXPECT_EQ(defaults.string("cli_a"), "1");
    EXPECT_EQ(defaults.string("cli_b"), "");
    EXPECT_EQ(defaults.object("cli_c"), std::nullopt);
}

TEST(SaveQueryParams, ItemsAreDecodedAndTheLastOfTwoWins)
{
    auto& defaults = sharedConfig().defaults;
    // "%C3%BC" decodes to "ü" and "%20" to a space, '+' stays a plus, only the first '=' splits
    // "eq=a=b", and the fragment is no query item.
    saveQueryParams("file:///app/www/page.html?name=J%C3%BCrgen%20M&x=1&x=2&eq=a=b&plus=a+b#frag");
    EXPECT_EQ(defaults.string("cli_name"), "Jürgen M");
    EXPECT_EQ(defaults.string("cli_x"), "2");
    EXPECT_EQ(defaults.string("cli_eq"), "a=b");
    EXPECT_EQ(defaults.string("cli_plus"), "a+b");
    EXPECT_EQ(defaults.object("cli_frag"), std::nullopt);
}

TEST(SaveQueryParams, NoQueryOrNoUrlChangesNothing)
{
    auto& defaults = sharedConfig().defaults;
    const auto before = defaults.dictionaryRepresentation();
    saveQueryParams("index.html");
    // A query mark with nothing after it.
    saveQueryParams("index.html?");
    // A broken escape makes the whole text no URL.
    saveQueryParams("index.html?a=1&b=%zz");
    // Values that do not decode to text are not stored.
    saveQueryParams("index.html?a=1&b=%FF");
    EXPECT_EQ(defaults.dictionaryRepresentation(), before);
}
