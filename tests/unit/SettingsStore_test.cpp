#include "portable/PlistSerialization.h"
#include "portable/SettingsStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NestedPlist.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;
using platform::SettingsStore;

namespace {

std::filesystem::path storeFile()
{
    return testsupport::makeTemporaryFolder("settings") / "store.plist";
}

} // namespace

TEST(SettingsStore, StoredValueWinsAndRegisteredShowsAgainAfterRemoveAll)
{
    SettingsStore store(storeFile());
    store.registerDefaults({{"servername", "registered"}, {"app", "demo"}});
    store.set("servername", "stored");
    EXPECT_EQ(store.string("servername"), "stored");

    store.removeAll();
    EXPECT_EQ(store.string("servername"), "registered");
    EXPECT_EQ(store.string("app"), "demo");
}

TEST(SettingsStore, RemovingOneKeyUncoversItsDefault)
{
    SettingsStore store(storeFile());
    store.registerDefaults({{"lazyload", "none"}});
    store.set("lazyload", "all");
    store.set("cli_x", "1");
    store.remove("lazyload");
    EXPECT_EQ(store.string("lazyload"), "none");
    EXPECT_EQ(store.string("cli_x"), "1");
}

TEST(SettingsStore, ValueOfAnotherTypeReadsAsAbsent)
{
    SettingsStore store(storeFile());
    store.set("askwifi", std::int64_t{5000000});
    store.set("name", "text");
    store.set("mixed", PlistValue(PlistArray{PlistValue("a"), PlistValue(1)}));

    EXPECT_FALSE(store.string("askwifi"));
    EXPECT_EQ(store.integer("askwifi"), 5000000);
    EXPECT_FALSE(store.integer("name"));
    EXPECT_FALSE(store.boolean("name"));
    EXPECT_FALSE(store.dictionary("name"));
    EXPECT_FALSE(store.stringArray("mixed"));
    EXPECT_TRUE(store.array("mixed"));
    EXPECT_FALSE(store.string("missing"));
}

TEST(SettingsStore, AllKeysListsBothLayersOnce)
{
    SettingsStore store(storeFile());
    store.registerDefaults({{"a", "1"}, {"b", "2"}});
    store.set("b", "3");
    store.set("c", "4");
    EXPECT_EQ(store.allKeys(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SettingsStore, SynchronizeWritesOnlyTheStoredLayer)
{
    const auto file = storeFile();
    {
        SettingsStore store(file);
        store.registerDefaults({{"registered", "r"}});
        store.set("stored", "s");
        store.set("list", PlistValue::stringArray({"x", "y"}));
        ASSERT_TRUE(store.synchronize());
    }
    auto onDisk = platform::readPlistFile(file);
    ASSERT_TRUE(onDisk && onDisk->isDict());
    EXPECT_EQ(onDisk->stringAt("stored"), "s");
    EXPECT_EQ(onDisk->find("registered"), nullptr);

    SettingsStore reopened(file);
    EXPECT_EQ(reopened.string("stored"), "s");
    EXPECT_EQ(reopened.stringArray("list"), (std::vector<std::string>{"x", "y"}));
}

// A damaged settings file must not be silently overwritten: it is kept aside.
TEST(SettingsStore, UnreadableFileIsKeptAsideAndStoreStartsEmpty)
{
    const auto file = storeFile();
    testsupport::writeFile(file, "not a property list");
    SettingsStore store(file);
    EXPECT_FALSE(store.string("anything"));
    EXPECT_EQ(testsupport::readFile(file.string() + ".unreadable"), "not a property list");
}

// A value the file cannot hold as it is was written anyway: the next start found the file
// unreadable and lost every stored value (and control characters made it ill-formed XML).
TEST(SettingsStore, ValueTheFileCannotHoldIsRefusedAndCostsNoOtherValue)
{
    // `levels` lists, each holding the next; in the file below its root dictionary.
    const auto nested = [](std::size_t levels) {
        PlistValue value{PlistArray{}};
        for (std::size_t level = 1; level < levels; ++level)
            value = PlistValue(PlistArray{value});
        return value;
    };
    const std::pair<const char*, PlistValue> refused[] = {
        {"a lone surrogate", "k\xED\xA0\x80y"},
        {"a byte that is no UTF-8", "k\xFFy"},
        {"a NUL", std::string("k\0y", 3)},
        {"a bad text in a list", PlistValue(PlistArray{PlistValue("ok"), PlistValue("\xFF")})},
        {"a bad key in a dictionary", PlistValue(PlistDict{{"k\xFF", "v"}})},
        {"a date the file cannot hold", PlistValue(platform::PlistDate(std::chrono::hours(-24 * 365 * 80)))},
        {"lists nested a level too deep", nested(platform::kPlistMaxDepth)},
        {"a text past the byte limit", std::string(platform::kPlistMaxBytes, 'x')},
        {"a list past the value limit", PlistValue(PlistArray(platform::kPlistMaxValues, PlistValue(true)))},
    };
    // Control characters and noncharacters, which XML 1.0 can't carry, were refused.
    const std::pair<const char*, PlistValue> kept[] = {
        {"tab, line breaks, text beyond ASCII", "a\tb\nc\r\nä€😀"},
        {"a control character", "k\x01y"},
        {"a noncharacter", "k\xEF\xBF\xBFy"},
        {"a control character in a key in a dictionary", PlistValue(PlistDict{{"k\x02", "v"}})},
        {"lists nested to the limit", nested(platform::kPlistMaxDepth - 1)},
    };
    const auto file = storeFile();
    {
        SettingsStore store(file);
        store.set("uuid", "6f1c2f0e-installation");
        for (const auto& [name, value] : refused) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(store.set("cli_bad", value));
            EXPECT_FALSE(store.object("cli_bad"));
            EXPECT_TRUE(store.flush());
        }
        EXPECT_FALSE(store.set("cli_\xFF", "v"));
        EXPECT_FALSE(store.set(std::string("cli_\0", 5), "v"));
        for (const auto& [name, value] : kept)
            EXPECT_TRUE(store.set(name, value)) << name;
        EXPECT_TRUE(store.set("cli_\x03", "a key with a control character"));
        // The writer leaves out what does not read back rather than write a file that doesn't.
        store.setUncheckedForTesting("cli_slipped", "\xFF");
        EXPECT_TRUE(store.flush());
    }
    SettingsStore restarted(file);
    EXPECT_EQ(restarted.string("uuid"), "6f1c2f0e-installation");
    for (const auto& [name, value] : kept)
        EXPECT_EQ(restarted.object(name), value) << name;
    EXPECT_EQ(restarted.string("cli_\x03"), "a key with a control character");
    EXPECT_EQ(restarted.allKeys().size(), std::size(kept) + 2);
}

// Values that pass the bounds together were each taken: the file written then was past the
// bounds of every list read, and the next start moved it aside with every value in it.
TEST(SettingsStore, ValuesThatWouldTakeTheFilePastItsBoundsAreRefused)
{
    const auto file = storeFile();
    const std::string half(platform::kPlistMaxBytes / 2, 'x');
    {
        SettingsStore store(file);
        store.set("uuid", "6f1c2f0e-installation");
        EXPECT_TRUE(store.set("cli_first", half));
        EXPECT_FALSE(store.set("cli_second", half));
        EXPECT_FALSE(store.object("cli_second"));
        // A value replaced or removed makes room again.
        EXPECT_TRUE(store.set("cli_first", "small"));
        EXPECT_TRUE(store.set("cli_second", half));
        store.remove("cli_second");
        EXPECT_TRUE(store.set("cli_third", half));
        EXPECT_TRUE(store.flush());
    }
    SettingsStore restarted(file);
    EXPECT_EQ(restarted.string("uuid"), "6f1c2f0e-installation");
    EXPECT_EQ(restarted.string("cli_first"), "small");
    EXPECT_EQ(restarted.string("cli_third"), half);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".unreadable"));
}

// An update's settings were stored one by one, and those past the bounds were refused while the
// rest of the update went in. Settings stored together go in all or not at all, counted without
// the stored values they replace.
TEST(SettingsStore, SettingsStoredTogetherGoInWholeOrNotAtAll)
{
    const std::string third(platform::kPlistMaxBytes / 3, 'x');
    const struct {
        const char* scenario;
        PlistDict before;
        PlistDict incoming;
        bool stored;
    } cases[] = {
        {"beside what is stored", {{"cli_a", third}}, {{"cli_b", third}, {"cli_c", "small"}}, true},
        {"past the bytes beside what is stored", {{"cli_a", third}, {"cli_b", third}}, {{"cli_c", third}, {"cli_d", "small"}}, false},
        {"replacing what is stored", {{"cli_a", third}, {"cli_b", third}}, {{"cli_a", third}, {"cli_d", "small"}}, true},
        {"with a value the file can't hold", {{"cli_a", "old"}}, {{"cli_a", "new"}, {"cli_b", std::string("a\0b", 3)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const auto file = storeFile();
        {
            SettingsStore store(file);
            for (const auto& [key, value] : c.before)
                ASSERT_TRUE(store.set(key, value));
            EXPECT_EQ(store.setAll(c.incoming), c.stored);
            EXPECT_TRUE(store.flush());
        }
        PlistDict expected = c.before;
        if (c.stored) {
            for (const auto& [key, value] : c.incoming)
                expected[key] = value;
        }
        EXPECT_EQ(SettingsStore(file).dictionaryRepresentation(), expected);
    }
}

// An install checks that the settings can keep its own before anything is copied, and the page
// may store values until its settings are stored: room reserved for them is not taken meanwhile.
TEST(SettingsStore, RoomReservedForSettingsIsNotTakenMeanwhile)
{
    SettingsStore store(storeFile());
    const std::string third(platform::kPlistMaxBytes / 3, 'x');
    ASSERT_TRUE(store.set("cli_a", third));
    {
        const auto room = store.reserve({{"cli_b", third}});
        ASSERT_TRUE(room);
        EXPECT_FALSE(store.set("cli_c", third));
        EXPECT_FALSE(store.reserve({{"cli_c", third}}));
        EXPECT_TRUE(store.set("cli_d", "small"));
    }
    // Released: the room is free again, and then no longer there for what was reserved.
    EXPECT_TRUE(store.set("cli_c", third));
    EXPECT_FALSE(store.reserve({{"cli_b", third}}));
    EXPECT_FALSE(store.setAll({{"cli_b", third}}));
    EXPECT_FALSE(store.object("cli_b"));
    // Counted without the value it replaces.
    EXPECT_TRUE(store.reserve({{"cli_a", third}, {"cli_e", "small"}}));
    // Values an earlier file brought may count past the bounds: no setting to store still fits.
    store.setUncheckedForTesting("cli_f", third);
    EXPECT_TRUE(store.reserve({}));
    EXPECT_TRUE(store.setAll({}));
    EXPECT_FALSE(store.reserve({{"cli_g", "small"}}));
}

// A settings file of an earlier version is XML: it is read as it is, and the store writes the
// binary form from then on, which holds every value whole.
TEST(SettingsStore, AnXmlFileIsReadAndTheBinaryFormWritten)
{
    const auto file = storeFile();
    testsupport::writeFile(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>uuid</key>
	<string>6f1c2f0e-installation</string>
	<key>LazyLoadList</key>
	<array><string>a.js</string><string>b &amp; c.css</string></array>
	<key>cli_name</key>
	<string>Jürgen</string>
</dict>
</plist>
)");
    const PlistDict earlier{{"uuid", "6f1c2f0e-installation"},
                            {"LazyLoadList", PlistValue::stringArray({"a.js", "b & c.css"})},
                            {"cli_name", "Jürgen"}};
    {
        SettingsStore store(file);
        EXPECT_EQ(store.dictionaryRepresentation(), earlier);
        store.set("cli_controls", "x\x01y");
        ASSERT_TRUE(store.flush());
    }
    EXPECT_TRUE(testsupport::readFile(file).starts_with("bplist00"));
    PlistDict now = earlier;
    now.emplace("cli_controls", "x\x01y");
    EXPECT_EQ(SettingsStore(file).dictionaryRepresentation(), now);
}

TEST(SettingsStore, WritesFromManyThreadsAllReachTheFile)
{
    const auto file = storeFile();
    {
        SettingsStore store(file);
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t)
            writers.emplace_back([&store, t] {
                for (int i = 0; i < 50; ++i) {
                    store.set("k" + std::to_string(t) + "_" + std::to_string(i), std::int64_t{i});
                    if (i % 10 == 0)
                        store.synchronize();
                }
            });
        for (auto& w : writers)
            w.join();
        ASSERT_TRUE(store.synchronize());
    }
    SettingsStore reopened(file);
    EXPECT_EQ(reopened.allKeys().size(), 400u);
    EXPECT_EQ(reopened.integer("k7_49"), 49);
}

TEST(SettingsStore, ChangesReachTheFileWithoutAnExplicitSynchronize)
{
    const auto file = storeFile();
    SettingsStore store(file);
    store.set("late", "value");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::optional<PlistValue> onDisk;
    while (std::chrono::steady_clock::now() < deadline) {
        onDisk = platform::readPlistFile(file);
        if (onDisk && onDisk->stringAt("late"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->stringAt("late"), "value");
}

namespace {

// Opens the store on a thread of its own; a store that blocks on its file for 5 s counts as
// hung: the FIFO is opened for writing to release it.
std::unique_ptr<SettingsStore> openWithin5s(const std::filesystem::path& file)
{
    auto opened = std::make_shared<std::promise<std::unique_ptr<SettingsStore>>>();
    auto result = opened->get_future();
    std::thread([file, opened] { opened->set_value(std::make_unique<SettingsStore>(file)); }).detach();
    if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return result.get();
    ADD_FAILURE() << "opening the store blocked on " << file;
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    return result.get();
}

std::size_t errorsContaining(const testsupport::LogCapture& logs, const std::string& text)
{
    std::size_t count = 0;
    for (const auto& entry : logs.entries())
        count += entry.level == Logger::Level::Error && entry.message.find(text) != std::string::npos;
    return count;
}

} // namespace

// Faults of the settings file: none blocks, none is silent, none loses an earlier copy.
TEST(SettingsStore, FileFaultsAreReportedAndNeverBlock)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* scenario;
        std::function<void(const fs::path& file)> prepare;
        // Faults that leave no other trace, each logged exactly once while opening and writing twice.
        std::vector<std::string> errorsOnce;
        bool writable;  // values set afterwards reach the file; otherwise the failure is reported once
        std::map<std::string, std::string> besideAfter;  // files beside the store file, with their texts
        std::vector<std::string> goneAfter;
    };
    // Nested deep enough to crash the property-list library, which frees its trees recursively.
    const std::string deepXml = testsupport::nestedPlist(platform::PlistFormat::Xml, 250000);
    const std::string deepBinary = testsupport::nestedPlist(platform::PlistFormat::Binary, 100000);
    const std::vector<Case> cases = {
        {"a second corrupt file is kept beside the first",
         [](const fs::path& file) {
             testsupport::writeFile(file.string() + ".unreadable", "first damage");
             testsupport::writeFile(file, "second damage");
         },
         {},
         true,
         {{"store.plist.unreadable", "first damage"}, {"store.plist.unreadable.1", "second damage"}},
         {}},
        {"a FIFO in place of the file",
         [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         {"not a regular file"},
         true,
         {},
         {}},
        {"a folder in place of the file",
         [](const fs::path& file) { fs::create_directory(file); },
         {"not a regular file"},
         false,
         {},
         {}},
        {"a configuration folder that cannot be written",
         [](const fs::path& file) {
             fs::remove(file.parent_path());
             testsupport::writeFile(file.parent_path(), "a file, not a folder");
         },
         {},
         false,
         {},
         {}},
        {"temporary files of killed writes",
         [](const fs::path& file) {
             testsupport::writeFile(file.parent_path() / ".store.plist.a1B2c3", "cut short");
             testsupport::writeFile(file.parent_path() / ".store.plist.Zz9yX8", "cut short");
             testsupport::writeFile(file.parent_path() / ".store.plist.notours", "someone else's");
         },
         {},
         true,
         {{".store.plist.notours", "someone else's"}},
         {".store.plist.a1B2c3", ".store.plist.Zz9yX8"}},
        {"an XML file nested too deep", [&](const fs::path& file) { testsupport::writeFile(file, deepXml); },
         {}, true, {{"store.plist.unreadable", deepXml}}, {}},
        {"a binary file nested too deep", [&](const fs::path& file) { testsupport::writeFile(file, deepBinary); },
         {}, true, {{"store.plist.unreadable", deepBinary}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const fs::path folder = testsupport::makeTemporaryFolder("faults");
        const fs::path file = folder / "settings" / "store.plist";
        fs::create_directory(file.parent_path());
        c.prepare(file);
        testsupport::LogCapture logs;
        int writeFailures = 0;
        {
            auto store = openWithin5s(file);
            EXPECT_TRUE(store->allKeys().empty());
            store->setWriteFailureHandler([&] { ++writeFailures; });
            store->set("cli_a", "1");
            EXPECT_EQ(store->flush(), c.writable);
            EXPECT_EQ(store->synchronize(), c.writable);
            store->set("cli_b", "2");
            EXPECT_EQ(store->flush(), c.writable);
        }
        EXPECT_EQ(writeFailures, c.writable ? 0 : 1);
        // The log line is the behaviour here: nothing else is observable.
        for (const auto& text : c.errorsOnce)
            EXPECT_EQ(errorsContaining(logs, text), 1u) << text;
        if (c.writable) {
            auto onDisk = platform::readPlistFile(file);
            ASSERT_TRUE(onDisk);
            EXPECT_EQ(onDisk->stringAt("cli_b"), "2");
        }
        for (const auto& [name, text] : c.besideAfter)
            EXPECT_EQ(testsupport::readFile(file.parent_path() / name), text) << name;
        for (const auto& name : c.goneAfter)
            EXPECT_FALSE(fs::exists(file.parent_path() / name)) << name;
    }
}

namespace {

// Makes every new descriptor of this process fail with EMFILE, until `restore` runs.
struct DescriptorsExhausted {
    rlimit saved{};
    void exhaust()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

} // namespace

// One failed open of the settings file (EACCES, EMFILE) was taken for a damaged file: the valid
// file was moved aside, and the next write replaced it with the few values set since.
TEST(SettingsStore, AFileThatCannotBeOpenedIsLeftAsItIsAndReadOnceItCan)
{
    namespace fs = std::filesystem;
    DescriptorsExhausted descriptors;
    const struct {
        const char* name;
        std::function<void(const fs::path& file)> fault;  // makes opening the file fail
        std::function<void(const fs::path& file)> mend;   // takes the fault away
    } faults[] = {
        {"EACCES",
         [](const fs::path& file) {
             fs::permissions(file, fs::perms::none);
             testsupport::dropFilePermissionOverrides();
         },
         [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); }},
        {"EMFILE", [&](const fs::path&) { descriptors.exhaust(); }, [&](const fs::path&) { descriptors.restore(); }},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.name);
        // In a child: the modes bind it even as root, and its descriptor limit is its own.
        EXPECT_EXIT(
            {
                const auto file = storeFile();
                {
                    SettingsStore store(file);
                    store.set("uuid", "6f1c2f0e-installation");
                    store.set("cli_kept", "1");
                    store.set("cli_removed", "2");
                    store.flush();
                }
                const std::string before = testsupport::readFile(file);
                bool held = true;
                const auto expect = [&](bool fact, const char* what) {
                    if (!fact)
                        std::fprintf(stderr, "not so: %s\n", what);
                    held = held && fact;
                };
                {
                    c.fault(file);
                    SettingsStore store(file);
                    expect(!store.string("uuid"), "the values are not known while the file can't be read");
                    store.set("cli_new", "3");
                    store.remove("cli_removed");
                    expect(!store.flush(), "a file that can't be read is not written over");
                    expect(!store.synchronize(), "synchronize reports the failed write");
                    c.mend(file);
                    expect(testsupport::readFile(file) == before, "the file is as it was");
                    expect(store.string("uuid") == "6f1c2f0e-installation", "the file is read at the next read");
                    expect(store.string("cli_kept") == "1", "every value of the file is there");
                    expect(store.string("cli_new") == "3", "a value set meanwhile stays");
                    expect(!store.object("cli_removed"), "a value removed meanwhile stays removed");
                    expect(store.flush(), "the file is written once it was read");
                }
                expect(!fs::exists(file.string() + ".unreadable"), "nothing is moved aside");
                SettingsStore restarted(file);
                expect(restarted.dictionaryRepresentation()
                           == PlistDict{{"uuid", "6f1c2f0e-installation"}, {"cli_kept", "1"}, {"cli_new", "3"}},
                       "the next start reads them all");
                std::_Exit(held ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// A store whose file could not be read at first reads it at the next write, too: a change
// then reaches the file with every value the file held.
TEST(SettingsStore, AFileThatCannotBeOpenedIsReadAtTheNextWrite)
{
    EXPECT_EXIT(
        {
            const auto file = storeFile();
            {
                SettingsStore store(file);
                store.set("cli_kept", "1");
                store.flush();
            }
            DescriptorsExhausted descriptors;
            descriptors.exhaust();
            SettingsStore store(file);
            store.set("cli_new", "2");
            descriptors.restore();
            const bool written = store.flush();
            const auto onDisk = platform::readPlistFile(file);
            std::_Exit(written && onDisk
                               && *onDisk == PlistValue(PlistDict{{"cli_kept", "1"}, {"cli_new", "2"}})
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "");
}
