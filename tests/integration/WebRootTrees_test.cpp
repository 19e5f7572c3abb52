// Incremental installs over web roots whose trees are odd but legal on disk: folders nested past
// what a descriptor per level or a path can reach, FIFOs and sockets. With the open-files limit a
// desktop session gives a program, every install succeeds, and so does the next one.

#include "base/Config.h"
#include "base/WebRoot.h"
#include "contentserver/ServerCom.h"
#include "portable/Dispatch.h"
#include "portable/FileTree.h"
#include "tests/support/DeepFolder.h"
#include "tests/support/ScopedOpenFilesLimit.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestIsolation.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Result = PackageInstaller::Outcome::Result;

namespace {

const std::string infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>cli_release</key><string>2</string></dict></plist>)";

// Installs an incremental package holding "info.plist" and `name`, and gives its outcome.
std::optional<PackageInstaller::Outcome> installIncremental(const std::string& name, const std::string& content)
{
    const fs::path archive = sharedConfig().tmpDirURL / "update.zip";
    testsupport::ZipBuilder().file("info.plist", infoPlist).file(name, content).write(archive);
    ServerCom::DownloadContext context{DownloadKind::incremental, {}, {}, {}};
    sharedServerCom().installPackage(archive, DownloadKind::incremental, context);
    if (!platform::runMainLoopUntil([&] { return context.install->outcome.has_value(); }, 120s))
        return std::nullopt;
    platform::drainMainQueue();
    return context.install->outcome;
}

bool onDisk(const fs::path& path)
{
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0;
}

} // namespace

// A web root holding a folder nested deeper than the open-files limit used to fail every
// incremental install ("Too many open files": the staging copy and its removal held a
// descriptor per level), and one nested past PATH_MAX failed it with "File name too long";
// the staging folder then stayed and every later update failed the same way. A FIFO or a socket
// in the web root failed the staging copy too. Now each install succeeds, twice in a row, the
// deep folder is carried into the new root whole, and FIFOs and sockets are left out.
TEST(WebRootTreesTest, IncrementalInstallsSucceedWhateverTreeTheWebRootHolds)
{
    const fs::path webRoot = sharedConfig().WEBROOT;
    struct Case {
        const char* scenario;
        int depth;
        std::function<void()> plant;
        std::vector<std::string> leftOut;
    };
    const std::vector<Case> cases = {
        {"a folder 1,100 deep", 1100, {}, {}},
        {"a folder 2,100 deep, its paths past PATH_MAX", 2100, {}, {}},
        {"a FIFO and a socket",
         0,
         [&] {
             ASSERT_EQ(::mkfifo((webRoot / "fifo").c_str(), 0600), 0);
             ASSERT_EQ(::mknod((webRoot / "js/socket").c_str(), S_IFSOCK | 0600, 0), 0);
         },
         {"fifo", "js/socket"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // What the case before left, a failed install's staging folder too.
        for (const fs::path& folder : {webRoot, fs::path(sharedServerCom().TMPWWWROOT)})
            ASSERT_FALSE(platform::removeTree(folder));
        testsupport::writeFile(webRoot / "index.html", "old index");
        testsupport::writeFile(webRoot / "js/old.js", "old script");
        if (c.depth > 0)
            testsupport::makeDeepFolder(webRoot, "d", c.depth, c.scenario);
        if (c.plant)
            c.plant();

        testsupport::ScopedOpenFilesLimit limit(1024);
        for (const std::string name : {"first.html", "second.html"}) {
            SCOPED_TRACE(name);
            const auto outcome = installIncremental(name, name);
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->result, Result::installed) << outcome->error;
            EXPECT_EQ(testsupport::readFile(webRoot / name), name);
            EXPECT_EQ(testsupport::readFile(webRoot / "js/old.js"), "old script");
            const auto deep = testsupport::measureDeepFolder(webRoot, "d");
            EXPECT_EQ(deep.depth, c.depth);
            EXPECT_EQ(deep.bottom, c.depth > 0 ? c.scenario : "");
            for (const auto& leftOut : c.leftOut)
                EXPECT_FALSE(onDisk(webRoot / leftOut)) << leftOut;
            EXPECT_FALSE(onDisk(sharedServerCom().TMPWWWROOT));
            EXPECT_FALSE(onDisk(sharedConfig().WEBROOT + "-old"));
        }
        EXPECT_EQ(sharedConfig().defaults.string("cli_release"), std::optional<std::string>("2"));
        sharedConfig().defaults.remove("cli_release");
    }
    ASSERT_FALSE(platform::removeTree(webRoot));
}

// The staging copy kept each live folder's mode: a folder of mode 0500 in the web root (the
// program not running as root) made the manifest's clean-up fail in the copy, so the files the
// manifest drops stayed and every listed file after the folder was taken as missing and queued
// for download. The copy's folders are its owner's to change: the dropped files go, the
// lazy-load list stays empty, and the folder in the new root can be changed.
TEST(WebRootTreesTest, AReadOnlyFolderOfTheWebRootDoesNotStopTheCleanUp)
{
    const fs::path webRoot = sharedConfig().WEBROOT;
    ASSERT_FALSE(platform::removeTree(webRoot));
    testsupport::writeFile(webRoot / "index.html", "old index");
    // Folders are walked in name order: the locked one before the listed files.
    for (int i = 0; i < 20; ++i)
        testsupport::writeFile(webRoot / "locked" / ("dropped" + std::to_string(i) + ".txt"), "x");
    std::string manifest = "index.html\tx\ninfo.plist\tx\nfiles.txt\tx\n";
    for (int i = 0; i < 13; ++i) {
        const std::string name = "z/k" + std::to_string(i) + ".txt";
        testsupport::writeFile(webRoot / name, "kept");
        manifest += name + "\tx\n";
    }
    ASSERT_EQ(::chmod((webRoot / "locked").c_str(), 0500), 0);
    // Every listed file not found would be fetched.
    sharedConfig().defaults.set("lazyload", "all");
    testsupport::rebuildSharedInstances();
    sharedConfig().defaults.remove("LazyLoadList");
    const fs::path archive = sharedConfig().tmpDirURL / "update.zip";
    testsupport::ZipBuilder()
        .file("info.plist", infoPlist)
        .file("index.html", "new index")
        .file("files.txt", manifest + "===TOTAL===\t16\n")
        .write(archive);

    // The install runs on the web root's queue: there the folders' modes bind even as root.
    sharedWebRoot().changeNow(testsupport::dropFilePermissionOverrides);
    ServerCom::DownloadContext context{DownloadKind::incremental, {}, {}, {}};
    sharedServerCom().installPackage(archive, DownloadKind::incremental, context);
    const bool ended = platform::runMainLoopUntil([&] { return context.install->outcome.has_value(); }, 120s);
    sharedWebRoot().changeNow(testsupport::restoreFilePermissionOverrides);
    ASSERT_TRUE(ended);
    platform::drainMainQueue();

    EXPECT_EQ(context.install->outcome->result, Result::installed) << context.install->outcome->error;
    EXPECT_EQ(testsupport::readFile(webRoot / "index.html"), "new index");
    EXPECT_TRUE(fs::is_empty(webRoot / "locked"));
    EXPECT_EQ(testsupport::readFile(webRoot / "z/k12.txt"), "kept");
    EXPECT_EQ(sharedConfig().defaults.stringArray("LazyLoadList").value_or(std::vector<std::string>{"not stored"}),
              std::vector<std::string>{});
    struct stat locked {};
    ASSERT_EQ(::stat((webRoot / "locked").c_str(), &locked), 0);
    EXPECT_EQ(locked.st_mode & S_IRWXU, static_cast<mode_t>(S_IRWXU));
    ASSERT_FALSE(platform::removeTree(webRoot));
}
