// The application's executable from outside: it refuses to start from a bundle without a
// readable "DefaultPreferences.plist" (it says so on standard error and exits with status 1
// before it opens a window), and its runs leave no temporary folder behind.
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace fs = std::filesystem;
using testing::HasSubstr;

TEST(Startup, ABundleWithoutReadableDefaultPreferencesEndsMainWithStatusOne)
{
    for (const auto& broken : testsupport::brokenDefaultPreferences()) {
        // The executable finds its bundle beside itself: a copy beside a broken bundle.
        const fs::path folder = testsupport::makeTemporaryFolder("installed");
        fs::copy_file(WEBCONTAINER_TEST_EXECUTABLE, folder / "webcontainer");
        testsupport::copyBundleWithPreferences(folder / "bundle", broken.contents);

        const auto result = testsupport::runProcess({(folder / "webcontainer").string()});
        EXPECT_EQ(result.exitStatus, 1) << broken.name;
        EXPECT_THAT(result.err, HasSubstr("DefaultPreferences.plist is missing or is not a dictionary")) << broken.name;
        EXPECT_THAT(result.err, HasSubstr("cannot start")) << broken.name;
    }
}

namespace {

constexpr const char* kBundleID = "org.webcontainer.app";

} // namespace

// Runs of the executable, each in turn: one that hands a link to the running instance and one
// asked for its help each left a private temporary folder behind; now neither leaves one, the
// running instance's folder stays while it runs, and the folder it leaves when it is killed goes at
// the next start. Alike where the folders are made in the cache and where the cache can't be
// trusted and they go to the runtime folder.
TEST(Startup, RunsLeaveNoTemporaryFolderBehind)
{
    const std::string executable = WEBCONTAINER_TEST_EXECUTABLE;
    for (bool trustedCache : {true, false}) {
        SCOPED_TRACE(trustedCache ? "in the cache" : "in the runtime folder");
        const fs::path root = testsupport::makeTemporaryFolder("places");
        const fs::path open = root / "open";
        fs::create_directories(open);
        fs::permissions(open, fs::perms::all);
        const fs::path cache = trustedCache ? root / "cache" : open / "cache";
        const fs::path runtime = root / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        testsupport::ScopedEnvironment environment{{"XDG_CACHE_HOME", cache.string()},
                                                   {"XDG_RUNTIME_DIR", runtime.string()}};
        const testsupport::PrivateSessionBus bus;
        const fs::path place = (trustedCache ? cache : runtime) / kBundleID;

        testsupport::RunningProgram instance({testsupport::toolPath("instance_tool").string(), kBundleID});
        const auto ready = instance.readLine();
        ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("(nothing)");
        const fs::path live = ready->substr(6);
        EXPECT_EQ(std::set<fs::path>{live}, testsupport::runFolders(place));

        const std::string link = std::string(kBundleID) + "://open/info.html?x=1";
        const auto forwarded = testsupport::runProcess({executable, link});
        EXPECT_EQ(0, forwarded.exitStatus) << forwarded.err;
        EXPECT_EQ("open " + link, instance.readLine().value_or("(nothing)"));
        EXPECT_EQ(std::set<fs::path>{live}, testsupport::runFolders(place));

        instance.kill();
        EXPECT_EQ(std::set<fs::path>{live}, testsupport::runFolders(place));
        const auto help = testsupport::runProcess({executable, "--help"});
        EXPECT_EQ(0, help.exitStatus) << help.err;
        EXPECT_NE(std::string::npos, help.out.find("--help"));
        EXPECT_EQ(std::set<fs::path>{}, testsupport::runFolders(place));
        EXPECT_EQ(std::set<fs::path>{}, testsupport::runFolders(cache / kBundleID));
        EXPECT_EQ(std::set<fs::path>{}, testsupport::runFolders(runtime / kBundleID));
    }
}
