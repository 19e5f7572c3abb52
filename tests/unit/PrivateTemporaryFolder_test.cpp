// The program's own folder for temporary files: private, one per run, made only where no other
// user can swap it, and what earlier runs left is cleaned away.
#include "portable/Paths.h"
#include "portable/PrivateTemporaryFolder.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace fs = std::filesystem;
using platform::PrivateTemporaryFolder;

namespace {

constexpr const char* kApp = "org.test.app";

} // namespace

// A folder of a run that ended goes when the next run makes its own; one a running run holds
// stays; each is private and goes with its object.
TEST(PrivateTemporaryFolder, isPrivateToItsRunAndCleansUpAfterEarlierRuns)
{
    const fs::path parent = platform::paths::cacheHome() / kApp;
    testsupport::writeFile(parent / "tmp-left" / "update.zip", "stale");
    testsupport::writeFile(parent / "kept" / "file", "not a folder of a run");

    auto running = PrivateTemporaryFolder::create(kApp);
    ASSERT_TRUE(running);
    EXPECT_EQ(fs::canonical(parent), running->path().parent_path());
    EXPECT_FALSE(fs::exists(parent / "tmp-left"));
    EXPECT_TRUE(fs::exists(parent / "kept" / "file"));
    EXPECT_EQ(fs::perms::owner_all, fs::status(running->path()).permissions() & fs::perms::all);

    testsupport::writeFile(running->path() / "update.zip", "in use");
    auto next = PrivateTemporaryFolder::create(kApp);
    ASSERT_TRUE(next);
    EXPECT_NE(running->path(), next->path());
    EXPECT_EQ("in use", testsupport::readFile(running->path() / "update.zip"));

    const fs::path ended = running->path();
    running.reset();
    EXPECT_FALSE(fs::exists(ended));
    next->remove();
    EXPECT_FALSE(fs::exists(next->path()));
}

// A cache whose folder, or a folder above it, another user may write in (and rename what is in
// it) or owns is not used: the folder is made in the session's runtime folder instead, and
// without a runtime folder that qualifies there is none. A sticky folder on the way, a link to a
// trusted folder and a folder owned by root are fine.
TEST(PrivateTemporaryFolder, isMadeOnlyWhereNoOtherUserCanSwapIt)
{
    enum class Where { cache, runtime, nowhere };
    struct Case {
        const char* scenario;
        // Makes the cache's base folder below `root`, and returns it.
        std::function<fs::path(const fs::path& root)> cache;
        // The runtime folder is below a folder anyone may write in, or absent.
        std::optional<bool> runtimeTrusted;
        Where expected;
    };
    const auto folder = [](const fs::path& path, fs::perms mode) {
        fs::create_directories(path);
        fs::permissions(path, mode);
        return path;
    };
    const fs::perms open = fs::perms::all;
    const fs::perms sticky = fs::perms::all | fs::perms::sticky_bit;
    std::vector<Case> cases = {
        {"a private cache", [&](const fs::path& root) { return folder(root / "cache", fs::perms::owner_all); },
         true, Where::cache},
        {"the cache below a folder anyone may write in",
         [&](const fs::path& root) { return folder(root / "open", open) / "cache"; }, true, Where::runtime},
        {"the cache itself writable by anyone", [&](const fs::path& root) { return folder(root / "cache", open); },
         true, Where::runtime},
        {"the application's folder writable by its group",
         [&](const fs::path& root) {
             folder(root / "cache" / kApp, fs::perms::owner_all | fs::perms::group_all);
             return root / "cache";
         },
         true, Where::runtime},
        {"the application's folder sticky and writable by anyone",
         [&](const fs::path& root) {
             folder(root / "cache" / kApp, sticky);
             return root / "cache";
         },
         true, Where::runtime},
        {"the cache below a sticky folder", [&](const fs::path& root) { return folder(root / "sticky", sticky) / "cache"; },
         true, Where::cache},
        {"the cache through a link to a private folder",
         [&](const fs::path& root) {
             fs::create_symlink(folder(root / "real", fs::perms::owner_all), root / "link");
             return root / "link";
         },
         true, Where::cache},
        {"the cache through a link into a folder anyone may write in",
         [&](const fs::path& root) {
             fs::create_symlink(folder(root / "open", open), root / "link");
             return root / "link" / "cache";
         },
         true, Where::runtime},
        {"the cache is a file", [&](const fs::path& root) { testsupport::writeFile(root / "file", "x"); return root / "file"; },
         true, Where::runtime},
        {"neither: the runtime folder below a folder anyone may write in",
         [&](const fs::path& root) { return folder(root / "open", open) / "cache"; }, false, Where::nowhere},
        {"neither: no runtime folder", [&](const fs::path& root) { return folder(root / "open", open) / "cache"; },
         std::nullopt, Where::nowhere},
    };
    // Only root can give a folder to another user.
    if (::geteuid() == 0) {
        cases.push_back({"the cache below a folder of another user",
                         [&](const fs::path& root) {
                             const fs::path theirs = folder(root / "theirs", fs::perms::owner_all | fs::perms::group_read |
                                                                                 fs::perms::group_exec | fs::perms::others_read |
                                                                                 fs::perms::others_exec);
                             EXPECT_EQ(0, ::chown(theirs.c_str(), 65534, 65534));
                             return theirs / "cache";
                         },
                         true, Where::runtime});
    }
    for (const auto& row : cases) {
        SCOPED_TRACE(row.scenario);
        const fs::path root = testsupport::makeTemporaryFolder("places");
        const fs::path cache = row.cache(root);
        const fs::path runtime = row.runtimeTrusted == false ? folder(root / "open-runtime", open) / "runtime"
                                                             : folder(root / "runtime", fs::perms::owner_all);
        std::optional<std::string> runtimeValue;
        if (row.runtimeTrusted)
            runtimeValue = runtime.string();
        testsupport::ScopedEnvironment environment{{"XDG_CACHE_HOME", cache.string()}, {"XDG_RUNTIME_DIR", runtimeValue}};

        std::string whyNone;
        const auto made = PrivateTemporaryFolder::create(kApp, &whyNone);
        if (row.expected == Where::nowhere) {
            EXPECT_FALSE(made);
            EXPECT_FALSE(whyNone.empty());
        } else {
            ASSERT_TRUE(made) << whyNone;
            const fs::path base = row.expected == Where::cache ? cache : runtime;
            EXPECT_EQ(fs::canonical(base / kApp), made->path().parent_path());
            EXPECT_EQ(fs::canonical(made->path()), made->path());
        }
        // Nothing of a run is left where it was not to be made.
        if (row.expected != Where::cache && fs::is_directory(cache / kApp)) {
            EXPECT_TRUE(testsupport::runFolders(cache / kApp).empty());
        }
        fs::remove_all(root);
    }
}

// Runs that ended leave their folders in the runtime folder as well as in the cache: both are
// cleaned up at the next start, whichever serves it; a folder another process holds stays.
TEST(PrivateTemporaryFolder, foldersOfEndedRunsGoFromBothPlaces)
{
    const fs::path cachePlace = platform::paths::cacheHome() / kApp;
    const fs::path runtime = testsupport::makeTemporaryFolder("runtime");
    fs::permissions(runtime, fs::perms::owner_all);
    testsupport::ScopedEnvironment environment{{"XDG_RUNTIME_DIR", runtime.string()}};
    testsupport::writeFile(runtime / kApp / "tmp-ended1" / "update.zip", "stale");
    testsupport::writeFile(runtime / kApp / "tmp-ended2" / "deep" / "er" / "file", "stale");
    fs::create_directories(runtime / kApp / "tmp-live");
    fs::create_directories(cachePlace / "tmp-ended3");

    // Another process's lock on its folder, as a live run holds one.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open((runtime / kApp / "tmp-live").c_str(), O_RDONLY | O_DIRECTORY);
        ::flock(fd, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    // The child has the lock once this process can't take it.
    for (;;) {
        const int fd = ::open((runtime / kApp / "tmp-live").c_str(), O_RDONLY | O_DIRECTORY);
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        if (held)
            break;
        ::usleep(1000);
    }

    const auto made = PrivateTemporaryFolder::create(kApp);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(fs::canonical(cachePlace), made->path().parent_path());
    EXPECT_EQ(std::set<fs::path>{made->path()}, testsupport::runFolders(cachePlace));
    EXPECT_EQ(std::set<fs::path>{runtime / kApp / "tmp-live"}, testsupport::runFolders(runtime / kApp));
}
