// What a start finds of what the last run did not see through, against the loopback content
// server with real files: the version of an update put in place before the run ended is applied
// before any shared instance reads the settings, so the lazy loading and the real-time channel of
// that same run follow the new version; and a write into the web root that a kill cut short
// leaves nothing among the page's files.

#include "app/AppDelegate.h"
#include "base/Config.h"
#include "base/WebRootVersion.h"
#include "contentserver/LazyLoad.h"
#include "contentserver/ServerCom.h"
#include "portable/Dispatch.h"
#include "services/WebSocketManager.h"
#include "tests/support/ContentServerFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestIsolation.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;
using Reply = testsupport::TestContentServer::Reply;
using namespace std::chrono_literals;

namespace {

class StartRecoveryTest : public testsupport::ContentServerFixture {
protected:
    const fs::path webRoot = sharedConfig().WEBROOT;
};

} // namespace

// The run ended between the swap of an update and the import of its settings, which turn lazy
// loading on and name the real-time channel. The next start applied them only at its launch step,
// after the lazy loader had read its mode and the channel its address: that run still loaded
// nothing lazily (the next package's missing file was never fetched) and spoke to the old channel.
TEST_F(StartRecoveryTest, AVersionRecordedBeforeTheLastRunEndedHoldsForTheWholeNextRun)
{
    writeFile(webRoot / "index.html", "v2");
    const WebRootVersion version{{{"lazyload", "all"},
                                  {"socketserverurl", "http://127.0.0.1:1"},
                                  {"socketserverpath", "/v2-channel"},
                                  {"uuid", "installation"}},
                                 std::nullopt,
                                 ""};
    ASSERT_FALSE(writeVersionRecord(webRoot.string() + ".version", webRoot, version));

    // The next start: the shared instances, then the launch's step on the web root.
    testsupport::rebuildSharedInstances();
    AppDelegate().copyFile();
    EXPECT_EQ(sharedWebSocketManager().socketServerPath, "/v2-channel");
    EXPECT_EQ(sharedWebSocketManager().socketServerURL, "http://127.0.0.1:1");

    // A package whose manifest lists a file it leaves out: with lazy loading on, it is fetched.
    server.reply("/app/server.php", Reply().withBody("fetched lazily"));
    testsupport::ZipBuilder builder;
    builder.file("info.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict/></plist>)");
    builder.file("index.html", "v3");
    std::string manifest = "index.html\tx\ninfo.plist\tx\nfiles.txt\tx\nlazy.css\tx\n";
    // A manifest of fewer than 16 names is taken for a broken one.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "js/f" + std::to_string(i) + ".js";
        builder.file(name, name);
        manifest += name + "\tx\n";
    }
    builder.file("files.txt", manifest + "===TOTAL===\t16\n");
    const fs::path package = sharedConfig().tmpDirURL / "update.zip";
    builder.write(package);
    ServerCom::DownloadContext context{DownloadKind::incremental, {}, {}, {}};
    sharedServerCom().installPackage(package, DownloadKind::incremental, context);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return context.install->outcome.has_value(); }, 60s));
    // The lazy run ends once the list is empty: then the file is there, or was never asked for.
    EXPECT_TRUE(platform::runMainLoopUntil(
        [] {
            const auto list = sharedConfig().defaults.stringArray(sharedConfig().LAZYLOAD_STORE_KEY);
            return !list || list->empty();
        },
        60s));
    EXPECT_EQ(readFile(webRoot / "index.html"), "v3");
    EXPECT_EQ(readFile(webRoot / "lazy.css"), "fetched lazily");
}

namespace {

// Every entry below `folder` (folders with a trailing "/"), by its path relative to it.
std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).generic_string() + (entry.is_directory() ? "/" : ""));
    return names;
}

} // namespace

// A write into the web root that a kill cut short ("internal.js", a lazy or received file) left
// its temporary file in the web root for good (".internal.js.Ab12Cd", ".~lazy.js.…"), where the
// page could load it. Now no such file is ever made among the page's files, and the next start
// removes what the write left beside the web root.
TEST_F(StartRecoveryTest, AStartLeavesNothingOfAWriteAKillCutShort)
{
    const fs::path source = testsupport::makeTemporaryFolder("downloads") / "lazy.js";
    writeFile(source, std::string(4096, 'x'));
    const std::vector<std::pair<const char*, std::vector<std::string>>> writes = {
        {"internal.js", {"internal.js"}},
        {"a lazy file", {"copy", "js/lazy.js", source.string()}},
    };
    writeFile(webRoot / "index.html", "page");
    writeFile(webRoot / "js/app.js", "script");
    const auto pageFiles = entries(webRoot);
    const auto besideTheRoot = entries(webRoot.parent_path());
    for (const auto& [what, arguments] : writes) {
        SCOPED_TRACE(what);
        std::vector<std::string> argv = {testsupport::toolPath("write_tool").string(), WEBCONTAINER_TEST_BUNDLE_DIR};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto written = testsupport::runProcess(argv);
        // Ended by the signal in the middle of its write.
        ASSERT_EQ(written.exitStatus, -1) << written.err;
        EXPECT_EQ(entries(webRoot), pageFiles);

        testsupport::rebuildSharedInstances();
        EXPECT_EQ(entries(webRoot), pageFiles);
        EXPECT_EQ(entries(webRoot.parent_path()), besideTheRoot);
    }

    // What such a kill left in the root under an earlier version of the program goes too.
    writeFile(webRoot / ".internal.js.Ab12Cd", "INTERNAL_LANG");
    testsupport::rebuildSharedInstances();
    EXPECT_EQ(entries(webRoot), pageFiles);
}
