// The record of a web root's version, as the next start finds it after a process that ended
// between the swap of an update and the import of its settings, or before the swap.
#include "base/Config.h"
#include "base/WebRoot.h"
#include "base/WebRootVersion.h"
#include "portable/PlistSerialization.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestIsolation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

using Strings = std::vector<std::string>;

enum class Record {
    // Written for the folder that is the live root now.
    ofTheLiveRoot,
    // Written for a staging folder that never got in place.
    ofAnotherFolder,
    // Written for the live root's path, since replaced by another folder.
    ofAReplacedRoot,
    noPropertyList,
    // A property list without the folder it belongs to.
    withoutItsFolder,
};

} // namespace

TEST(WebRootVersion, RecoveryAppliesOnlyTheRecordOfTheLiveRoot)
{
    struct Case {
        const char* scenario;
        Record record;
        // "ZIPSECRET" before the recovery.
        std::string storedKey;
        bool applied;
        std::optional<std::string> keyAfter;
    };
    const std::vector<Case> cases = {
        {"the record of the live root", Record::ofTheLiveRoot, "k1", true, std::nullopt},
        // A newer download stored its own key meanwhile: that one stays.
        {"the record of the live root, a newer key stored", Record::ofTheLiveRoot, "k2", true, "k2"},
        {"the record of a staging folder", Record::ofAnotherFolder, "k1", false, "k1"},
        {"the record of a root since replaced", Record::ofAReplacedRoot, "k1", false, "k1"},
        {"a record that is no property list", Record::noPropertyList, "k1", false, "k1"},
        {"a record without its folder", Record::withoutItsFolder, "k1", false, "k1"},
    };
    const WebRootVersion version{{{"cli_version", "v2"}}, Strings{"new.png"}, "k1"};
    auto& defaults = sharedConfig().defaults;
    const std::string& lazyKey = sharedConfig().LAZYLOAD_STORE_KEY;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const fs::path base = testsupport::makeTemporaryFolder("version");
        const fs::path webRoot = base / "www";
        const fs::path staging = base / "www-1";
        const fs::path record = base / "www.version";
        fs::create_directories(webRoot);
        fs::create_directories(staging);
        defaults.set("cli_version", "v1");
        defaults.set(lazyKey, platform::PlistValue::stringArray({"old.png"}));
        defaults.set("ZIPSECRET", c.storedKey);
        switch (c.record) {
        case Record::ofTheLiveRoot:
            ASSERT_FALSE(writeVersionRecord(record, webRoot, version));
            break;
        case Record::ofAnotherFolder:
            ASSERT_FALSE(writeVersionRecord(record, staging, version));
            break;
        case Record::ofAReplacedRoot:
            ASSERT_FALSE(writeVersionRecord(record, webRoot, version));
            fs::rename(webRoot, base / "www-gone");
            fs::rename(staging, webRoot);
            break;
        case Record::noPropertyList:
            writeFile(record, "not a record");
            break;
        case Record::withoutItsFolder:
            writeFile(record, R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                              "<key>settings</key><dict><key>cli_version</key><string>v2</string></dict></dict></plist>");
            break;
        }
        // What a process that ended while writing the record left.
        const fs::path halfWritten = record.parent_path() / ("." + record.filename().string() + ".Ab12Cd");
        writeFile(halfWritten, "half a record");

        recoverVersionRecord(record, webRoot);

        EXPECT_EQ(defaults.string("cli_version"), c.applied ? "v2" : "v1");
        EXPECT_EQ(defaults.stringArray(lazyKey), c.applied ? Strings{"new.png"} : Strings{"old.png"});
        EXPECT_EQ(defaults.string("ZIPSECRET"), c.keyAfter);
        EXPECT_FALSE(fs::exists(record));
        EXPECT_FALSE(fs::exists(halfWritten));

        // Applied once: a second start finds nothing to do.
        defaults.set("cli_version", "v1");
        recoverVersionRecord(record, webRoot);
        EXPECT_EQ(defaults.string("cli_version"), "v1");
    }
}

// A version that leaves the lazy-load list alone (no manifest) and spent no key changes only its
// settings; the reset's version replaces every stored setting by its own.
TEST(WebRootVersion, RecoveredVersionChangesOnlyWhatItNames)
{
    struct Case {
        const char* scenario;
        bool clearsSettings;
        std::optional<Strings> listAfter;
        std::optional<std::string> keyAfter, otherAfter;
    };
    const std::vector<Case> cases = {
        {"an update without list or key", false, Strings{"old.png"}, "k1", "kept"},
        {"the reset to the installed state", true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const fs::path base = testsupport::makeTemporaryFolder("version");
        const fs::path webRoot = base / "www";
        const fs::path record = base / "www.version";
        fs::create_directories(webRoot);
        auto& defaults = sharedConfig().defaults;
        const std::string& lazyKey = sharedConfig().LAZYLOAD_STORE_KEY;
        defaults.set(lazyKey, platform::PlistValue::stringArray({"old.png"}));
        defaults.set("ZIPSECRET", "k1");
        defaults.set("other", "kept");
        WebRootVersion version{{{"cli_version", "v2"}}, std::nullopt, ""};
        version.clearsSettings = c.clearsSettings;
        ASSERT_FALSE(writeVersionRecord(record, webRoot, version));

        recoverVersionRecord(record, webRoot);

        EXPECT_EQ(defaults.string("cli_version"), "v2");
        EXPECT_EQ(defaults.stringArray(lazyKey), c.listAfter);
        EXPECT_EQ(defaults.string("ZIPSECRET"), c.keyAfter);
        EXPECT_EQ(defaults.string("other"), c.otherAfter);
        EXPECT_FALSE(fs::exists(record));
    }
}

namespace {

// The text the settings file holds under `key` now (not what the store holds in memory).
std::optional<std::string> storedInFile(const std::string& key)
{
    const auto value = platform::readPlistFile(sharedConfig().defaults.file());
    const auto* fields = value ? value->asDict() : nullptr;
    const auto found = fields ? fields->find(key) : platform::PlistDict::const_iterator();
    if (!fields || found == fields->end() || !found->second.asString())
        return std::nullopt;
    return *found->second.asString();
}

// A live web root "www" of `index` beside a staged one of `staged`, in a folder of their own.
struct Roots {
    explicit Roots(const std::string& index, const std::string& staged)
    {
        writeFile(webRoot / "index.html", index);
        stage(staged);
    }
    void stage(const std::string& staged) const { writeFile(staging / "index.html", staged); }
    std::error_code commit(const WebRootVersion& version)
    {
        std::error_code error;
        owner.changeNow([&] { error = owner.commit(staging, version); });
        return error;
    }

    const fs::path base = testsupport::makeTemporaryFolder("version");
    const fs::path webRoot = base / "www";
    const fs::path staging = base / "www-1";
    const fs::path record = base / "www.version";
    WebRoot owner{webRoot};
};

// How the disk fails the settings' write: a store told to fail its writes, or a settings
// folder the process may not write (its modes bind root too in the child that runs it).
enum class Refusal { injected, readOnlyFolder };

// Makes the settings' writes fail (true) or succeed again (false) the way `refusal` says.
void refuseSettingsWrites(Refusal refusal, bool refuse)
{
    auto& defaults = sharedConfig().defaults;
    if (refusal == Refusal::injected) {
        defaults.failWritesForTesting(refuse);
        return;
    }
    fs::permissions(defaults.file().parent_path(),
                    refuse ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
}

// Says whether a fact holds, with what it is.
using Check = std::function<void(bool fact, const std::string& what)>;

// A commit whose settings can't be written, then starts that can't and can write them: what the
// live root, the settings (in memory and on disk) and the record are after each.
void recordStaysUntilItsSettingsAreOnDisk(Refusal refusal, const Check& check)
{
    Roots roots("old", "new");
    auto& defaults = sharedConfig().defaults;
    defaults.set("cli_version", "v1");
    defaults.set("ZIPSECRET", "k1");
    check(defaults.flush(), "the old settings are written");
    const WebRootVersion version{{{"cli_version", "v2"}}, Strings{"new.png"}, "k1"};

    refuseSettingsWrites(refusal, true);
    check(!roots.commit(version), "the version is put in place");
    check(readFile(roots.webRoot / "index.html") == "new", "the new root is live");
    // This run works on the version's values; the disk holds the old ones, and the record.
    check(defaults.string("cli_version") == "v2", "this run has the version's settings");
    check(defaults.stringArray(sharedConfig().LAZYLOAD_STORE_KEY) == Strings{"new.png"},
          "this run has the version's lazy-load list");
    check(storedInFile("cli_version") == "v1", "the disk has the old settings");
    check(fs::exists(roots.record), "the record stays");

    // Starts: the first still can't write the settings, the second can.
    for (const bool writable : {false, true}) {
        const std::string start = writable ? "a start that can write the settings: " : "a start that can't: ";
        testsupport::rebuildSharedInstances();
        check(sharedConfig().defaults.string("cli_version") == "v1", start + "the file is read");
        refuseSettingsWrites(refusal, !writable);
        recoverVersionRecord(roots.record, roots.webRoot);
        check(sharedConfig().defaults.string("cli_version") == "v2", start + "the version's settings apply");
        check(!sharedConfig().defaults.string("ZIPSECRET"), start + "its key is spent");
        check(storedInFile("cli_version") == (writable ? "v2" : "v1"), start + "the file has what was written");
        check(storedInFile("ZIPSECRET") == (writable ? std::nullopt : std::optional<std::string>("k1")),
              start + "the file's key is what was written");
        check(fs::exists(roots.record) == !writable, start + "the record stays only while the file is old");
    }
}

} // namespace

// The settings of a committed version that the disk refused were logged, and the record removed
// all the same: the new files stayed with the old settings at every later start.
TEST(WebRootVersion, ARecordStaysUntilTheSettingsOfItsVersionAreOnDisk)
{
    recordStaysUntilItsSettingsAreOnDisk(Refusal::injected,
                                         [](bool fact, const std::string& what) { EXPECT_TRUE(fact) << what; });
}

// The same with a real settings folder the process may not write, in a child that runs as an
// unprivileged user (as root it hands its home to one), so that the folder's modes bind it.
TEST(WebRootVersionDeathTest, ARecordStaysWhileTheSettingsFolderIsReadOnly)
{
    if (const auto why = testsupport::whyNoUnprivilegedUser())
        GTEST_SKIP() << "no unprivileged process to meet a read-only folder: " << *why;
    EXPECT_EXIT(
        {
            if (const auto why = testsupport::becomeUnprivilegedUser()) {
                std::fprintf(stderr, "%s\n", why->c_str());
                std::exit(2);
            }
            bool held = true;
            recordStaysUntilItsSettingsAreOnDisk(Refusal::readOnlyFolder, [&](bool fact, const std::string& what) {
                if (!fact)
                    std::fprintf(stderr, "not so: %s\n", what.c_str());
                held = held && fact;
            });
            std::exit(held ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A version whose settings a later write of the same run put on disk is not applied again at the
// next start: the reset's version applied again cleared what the page stored after it.
TEST(WebRootVersion, AVersionWhoseSettingsALaterWriteStoredIsNotAppliedAgain)
{
    Roots roots("old", "bundled");
    auto& defaults = sharedConfig().defaults;
    defaults.set("cli_version", "v1");
    WebRootVersion reset{{{"cli_version", "v2"}}, std::nullopt, ""};
    reset.clearsSettings = true;
    defaults.failWritesForTesting(true);
    EXPECT_FALSE(roots.commit(reset));
    defaults.failWritesForTesting(false);
    defaults.set("user", "stored after the reset");
    ASSERT_TRUE(defaults.flush());

    testsupport::rebuildSharedInstances();
    recoverVersionRecord(roots.record, roots.webRoot);
    EXPECT_EQ(sharedConfig().defaults.string("user"), "stored after the reset");
    EXPECT_EQ(sharedConfig().defaults.string("cli_version"), "v2");
    EXPECT_FALSE(fs::exists(roots.record));
}

// While the version in place waits for its settings, a newer one is not put in place unless
// they can be written first: its record would have taken the place of the waiting one, and what
// only the waiting version brought was lost at the next start.
TEST(WebRootVersion, ANewerVersionWaitsForTheSettingsOfTheOneInPlace)
{
    Roots roots("v1", "v2");
    auto& defaults = sharedConfig().defaults;
    defaults.failWritesForTesting(true);
    EXPECT_FALSE(roots.commit(WebRootVersion{{{"cli_only_v2", "yes"}, {"cli_version", "v2"}}, std::nullopt, ""}));
    const WebRootVersion third{{{"cli_version", "v3"}}, std::nullopt, ""};

    roots.stage("v3");
    EXPECT_EQ(roots.commit(third), std::errc::io_error);
    EXPECT_EQ(readFile(roots.webRoot / "index.html"), "v2");
    EXPECT_TRUE(fs::exists(roots.record));

    defaults.failWritesForTesting(false);
    EXPECT_FALSE(roots.commit(third));
    EXPECT_EQ(readFile(roots.webRoot / "index.html"), "v3");
    EXPECT_FALSE(fs::exists(roots.record));
    EXPECT_EQ(storedInFile("cli_version"), "v3");
    EXPECT_EQ(storedInFile("cli_only_v2"), "yes");
}
