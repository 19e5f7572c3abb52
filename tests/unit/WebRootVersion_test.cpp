// The record of a web root's version, as the next start finds it after a process that ended
// between the swap of an update and the import of its settings, or before the swap.
#include "base/Config.h"
#include "base/WebRootVersion.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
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
