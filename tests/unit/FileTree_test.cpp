// Copying, removing and walking trees on a real file system: what a copy holds, how it falls
// back from links to copies, what it leaves out, and trees deeper than descriptors or paths can
// reach, under the open-files limit a desktop session gives a program.

#include "portable/FileTree.h"
#include "portable/UniqueFd.h"
#include "tests/support/DeepFolder.h"
#include "tests/support/ScopedOpenFilesLimit.h"
#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace fs = std::filesystem;
using platform::TreeFileCopy;
using platform::TreeSpecialFiles;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

struct stat entryStatus(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        status.st_mode = 0;
    return status;
}

bool onDisk(const fs::path& path)
{
    return entryStatus(path).st_mode != 0;
}

mode_t permissions(const fs::path& path)
{
    return entryStatus(path).st_mode & 07777;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    const auto first = entryStatus(a);
    const auto second = entryStatus(b);
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

class FileTreeTest : public testing::Test {
protected:
    FileTreeTest()
    {
        writeFile(from / "index.html", "index");
        writeFile(from / "js/app.js", "app");
        writeFile(from / "js/.hidden", "hidden");
        writeFile(from / "img/b c\n.png", "picture");
        fs::create_directories(from / "empty");
        fs::create_symlink("../index.html", from / "js/up");
        fs::create_symlink("/etc", from / "etc");
        fs::create_symlink("missing", from / "dangling");
        writeFile(outside / "secret.txt", "secret");
        fs::create_directory_symlink(outside, from / "out");
        ::chmod((from / "js/app.js").c_str(), 0640);
        ::chmod((from / "index.html").c_str(), 0755);
        ::chmod((from / "img").c_str(), 0555);
    }
    ~FileTreeTest() override
    {
        ::chmod((from / "img").c_str(), 0755);
        ::chmod((to / "img").c_str(), 0755);
    }

    const fs::path base = testsupport::makeTemporaryFolder("tree");
    const fs::path from = base / "from";
    const fs::path to = base / "to";
    const fs::path outside = base / "outside";
};

} // namespace

TEST_F(FileTreeTest, CopiesFoldersFilesAndLinksAsTheyAre)
{
    for (const auto how : {TreeFileCopy::hardLinks, TreeFileCopy::copies}) {
        SCOPED_TRACE(how == TreeFileCopy::hardLinks ? "hard links" : "copies");
        ASSERT_FALSE(platform::copyTree(from, to, how));

        for (const char* file : {"index.html", "js/app.js", "js/.hidden", "img/b c\n.png"}) {
            EXPECT_EQ(readFile(to / file), readFile(from / file)) << file;
            EXPECT_EQ(permissions(to / file), permissions(from / file)) << file;
            EXPECT_EQ(sameFile(to / file, from / file), how == TreeFileCopy::hardLinks) << file;
        }
        for (const char* folder : {"", "js", "img", "empty"})
            EXPECT_EQ(entryStatus(to / folder).st_mode, entryStatus(from / folder).st_mode) << folder;
        // Links are made anew, never followed: the folder behind "out" is not copied.
        for (const char* link : {"js/up", "etc", "dangling", "out"}) {
            EXPECT_TRUE(fs::is_symlink(to / link)) << link;
            EXPECT_EQ(fs::read_symlink(to / link), fs::read_symlink(from / link)) << link;
        }
        EXPECT_EQ(readFile(outside / "secret.txt"), "secret");
        EXPECT_FALSE(platform::removeTree(to));
    }
}

// A staging copy kept each folder's mode, so a read-only folder of the web root stopped the
// clean-up and the unpacking in the copy. A copy can give its folders to their owner whole
// (read, write, search added to the original's bits); files keep their modes either way.
TEST_F(FileTreeTest, CopiedFoldersCanBeGivenToTheirOwner)
{
    ::chmod((from / "js").c_str(), 0500);
    ::chmod((from / "empty").c_str(), 0);
    ::chmod(from.c_str(), 0550);
    ASSERT_FALSE(platform::copyTree(from, to, TreeFileCopy::hardLinks, {}, TreeSpecialFiles::skip,
                                    platform::TreeFolderModes::ownerWritable));
    for (const char* folder : {"", "js", "img", "empty"})
        EXPECT_EQ(permissions(to / folder), permissions(from / folder) | S_IRWXU) << folder;
    for (const char* file : {"index.html", "js/app.js"})
        EXPECT_EQ(permissions(to / file), permissions(from / file)) << file;
    // The copy can be changed as its owner whatever the original's modes.
    EXPECT_EXIT(
        {
            testsupport::dropFilePermissionOverrides();
            const bool changed = ::unlink((to / "js/app.js").c_str()) == 0 && ::mkdir((to / "empty/new").c_str(), 0755) == 0;
            std::_Exit(changed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    ::chmod((from / "js").c_str(), 0755);
    ::chmod((from / "empty").c_str(), 0755);
    ::chmod(from.c_str(), 0755);
}

TEST_F(FileTreeTest, CopyFailsWhereItCantStartAndWhenAskedToStop)
{
    fs::create_directories(to);
    EXPECT_EQ(platform::copyTree(from, to, TreeFileCopy::hardLinks), std::errc::file_exists);
    EXPECT_EQ(platform::copyTree(base / "missing", base / "other", TreeFileCopy::hardLinks),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::copyTree(from / "index.html", base / "other", TreeFileCopy::hardLinks),
              std::errc::not_a_directory);
    EXPECT_FALSE(onDisk(base / "other"));
    fs::remove(to);

    int asked = 0;
    const auto stopAtThird = [&] { return ++asked == 3; };
    EXPECT_EQ(platform::copyTree(from, to, TreeFileCopy::copies, stopAtThird), std::errc::operation_canceled);
    EXPECT_EQ(asked, 3);
    std::size_t copied = 0;
    ASSERT_FALSE(platform::walkTree(to, [&](const platform::TreeFolder& folder) {
        copied += folder.entries.size();
        return true;
    }));
    EXPECT_EQ(copied, 2u);
}

// A FIFO or a socket in the web root failed its staging copy, and with it every update.
TEST_F(FileTreeTest, SpecialFilesAreLeftOutOrRefused)
{
    ASSERT_EQ(::mkfifo((from / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mknod((from / "js/socket").c_str(), S_IFSOCK | 0600, 0), 0);

    EXPECT_FALSE(platform::copyTree(from, to, TreeFileCopy::hardLinks));
    EXPECT_FALSE(onDisk(to / "fifo"));
    EXPECT_FALSE(onDisk(to / "js/socket"));
    EXPECT_EQ(readFile(to / "js/app.js"), "app");
    EXPECT_FALSE(platform::removeTree(to));

    EXPECT_EQ(platform::copyTree(from, to, TreeFileCopy::copies, {}, TreeSpecialFiles::refuse),
              std::errc::invalid_argument);
}

TEST_F(FileTreeTest, FilesThatCantBeLinkedAreCopied)
{
    struct Case {
        const char* scenario;
        int error;
        // The files whose links fail; empty: every file's.
        std::vector<std::string> refused;
        std::vector<std::string> copied;
    };
    const std::vector<std::string> all = {"index.html", "js/app.js", "js/.hidden", "img/b c\n.png"};
    const std::vector<Case> cases = {
        {"a file with too many links", EMLINK, {"app.js"}, {"js/app.js"}},
        {"a file the kernel's link protection refuses", EPERM, {".hidden"}, {"js/.hidden"}},
        {"a file system without links", EOPNOTSUPP, {}, all},
        {"another file system", EXDEV, {}, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        platform::refuseHardLinksForTesting([&](const std::string& name) {
            return c.refused.empty() || std::ranges::count(c.refused, name) > 0 ? c.error : 0;
        });
        EXPECT_FALSE(platform::copyTree(from, to, TreeFileCopy::hardLinks));
        platform::refuseHardLinksForTesting({});
        for (const auto& file : all) {
            EXPECT_EQ(readFile(to / file), readFile(from / file)) << file;
            EXPECT_EQ(permissions(to / file), permissions(from / file)) << file;
            EXPECT_EQ(sameFile(to / file, from / file), std::ranges::count(c.copied, file) == 0) << file;
        }
        EXPECT_FALSE(platform::removeTree(to));
    }

    // Any other failure of a link fails the copy.
    platform::refuseHardLinksForTesting([](const std::string&) { return EIO; });
    EXPECT_EQ(platform::copyTree(from, to, TreeFileCopy::hardLinks).value(), EIO);
    platform::refuseHardLinksForTesting({});
}

TEST_F(FileTreeTest, RemovalTakesEverythingAndFollowsNoLink)
{
    fs::create_directory_symlink(outside, base / "link");
    struct Case {
        const char* scenario;
        fs::path path;
    };
    const std::vector<Case> cases = {
        {"a link to a folder", base / "link"},
        {"a file", from / "js/app.js"},
        {"a folder holding links out and a read-only folder", from},
        {"a missing path", base / "missing"},
        {"a path below a missing folder", base / "missing/deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        EXPECT_FALSE(platform::removeTree(c.path));
        EXPECT_FALSE(onDisk(c.path));
        EXPECT_EQ(readFile(outside / "secret.txt"), "secret");
    }
    EXPECT_EQ(platform::removeTree(base / "."), std::errc::invalid_argument);
    EXPECT_TRUE(onDisk(base));
}

// A folder whose mode keeps its owner out (no writing, no reading) would leave the tree
// standing, and a staging folder that can't be removed blocks every later update.
TEST_F(FileTreeTest, RemovalOpensUpFoldersThatKeepTheirOwnerOut)
{
    writeFile(from / "closed/inner/file", "x");
    writeFile(from / "sealed/file", "y");
    fs::create_directories(from / "onlyFolders/sub");
    ::chmod((from / "closed/inner").c_str(), 0);
    ::chmod((from / "closed").c_str(), 0500);
    ::chmod((from / "sealed").c_str(), 0);
    ::chmod((from / "onlyFolders").c_str(), 0500);
    // In a child process that the folders' modes bind even as root.
    EXPECT_EXIT(
        {
            testsupport::dropFilePermissionOverrides();
            std::_Exit(!platform::removeTree(from) && !onDisk(from) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FileTreeTest, WalkShowsEachFolderBeforeItsFoldersInNameOrder)
{
    std::vector<std::string> walked;
    std::map<std::string, unsigned char> types;
    ASSERT_FALSE(platform::walkTree(from, [&](const platform::TreeFolder& folder) {
        walked.push_back(folder.relative);
        for (const auto& entry : folder.entries)
            types[folder.relative + entry.name] = entry.type;
        return true;
    }));
    EXPECT_EQ(walked, (std::vector<std::string>{"", "empty/", "img/", "js/"}));
    EXPECT_EQ(types["out"], DT_LNK);
    EXPECT_EQ(types["js"], DT_DIR);
    EXPECT_EQ(types["js/up"], DT_LNK);
    EXPECT_EQ(types["img/b c\n.png"], DT_REG);
    EXPECT_EQ(types.size(), 11u);

    walked.clear();
    ASSERT_FALSE(platform::walkTree(from, [&](const platform::TreeFolder& folder) {
        walked.push_back(folder.relative);
        return walked.size() < 2;
    }));
    EXPECT_EQ(walked.size(), 2u);
    EXPECT_EQ(platform::walkTree(base / "missing", [](const auto&) { return true; }),
              std::errc::no_such_file_or_directory);
}

// Trees deeper than the open-files limit used to fail a copy and its removal (a descriptor per
// level), and those past PATH_MAX failed them with "File name too long". Now a walk holds a
// handful of descriptors whatever the depth, and every level is copied and removed.
TEST(FileTreeDepthTest, TreesPastDescriptorsAndPathsAreCopiedWalkedAndRemoved)
{
    constexpr int depth = 2100;
    const fs::path base = testsupport::makeTemporaryFolder("deep");
    const fs::path from = base / "from";
    const fs::path to = base / "to";
    fs::create_directories(from);
    testsupport::makeDeepFolder(from, "d", depth, "at the bottom");
    // Every hundredth level also holds a folder with a file beside the chain, which a walk
    // reaches only after it has come back up from the bottom.
    constexpr int sides = depth / 100;
    {
        platform::UniqueFd level(::open(from.c_str(), O_RDONLY | O_DIRECTORY));
        for (int i = 0; i < depth && level; ++i) {
            if (i % 100 == 0) {
                ASSERT_EQ(::mkdirat(level.get(), "side", 0755), 0);
                ::close(::openat(level.get(), "side/file", O_WRONLY | O_CREAT, 0644));
            }
            level.reset(::openat(level.get(), "d", O_RDONLY | O_DIRECTORY));
        }
    }
    testsupport::ScopedOpenFilesLimit limit(1024);
    const int before = testsupport::openDescriptorCount();
    int most = 0;
    auto count = [&] {
        most = std::max(most, testsupport::openDescriptorCount() - before);
        return false;
    };

    ASSERT_FALSE(platform::copyTree(from, to, TreeFileCopy::hardLinks, count));
    const auto copied = testsupport::measureDeepFolder(to, "d");
    EXPECT_EQ(copied.depth, depth);
    EXPECT_EQ(copied.bottom, "at the bottom");
    int folders = 0;
    int sideFiles = 0;
    ASSERT_FALSE(platform::walkTree(to, [&](const platform::TreeFolder& folder) {
        ++folders;
        sideFiles += folder.relative.ends_with("side/") && folder.entries.size() == 1;
        count();
        return true;
    }));
    EXPECT_EQ(folders, depth + 1 + sides);
    EXPECT_EQ(sideFiles, sides);
    EXPECT_LE(most, 12);
    for (const auto& tree : {to, from}) {
        EXPECT_FALSE(platform::removeTree(tree));
        EXPECT_FALSE(onDisk(tree));
    }
}

// A folder moved out of the tree while the walk is below it: going back up through ".." would
// lead into the folder it was moved to. The walk stops there instead, having read nothing of it.
TEST(FileTreeDepthTest, FolderMovedAwayDuringTheWalkEndsIt)
{
    const fs::path base = testsupport::makeTemporaryFolder("moved");
    const fs::path from = base / "from";
    fs::create_directories(from);
    testsupport::makeDeepFolder(from, "d", 12);
    writeFile(base / "elsewhere/stranger.txt", "not of the tree");
    const fs::path moved = from / "d/d/d";
    int asked = 0;
    auto moveAway = [&] {
        if (++asked == 10)
            fs::rename(moved / "d", base / "elsewhere/d");
        return false;
    };
    EXPECT_EQ(platform::copyTree(from, base / "to", TreeFileCopy::copies, moveAway).value(), ESTALE);
    EXPECT_FALSE(onDisk(base / "to/d/d/stranger.txt"));
    EXPECT_FALSE(onDisk(base / "to/d/d/d/stranger.txt"));

    fs::rename(base / "elsewhere/d", moved / "d");
    bool seenStranger = false;
    EXPECT_EQ(platform::walkTree(from,
                                 [&](const platform::TreeFolder& folder) {
                                     if (folder.relative == "d/d/d/d/d/d/d/d/")
                                         fs::rename(moved / "d", base / "elsewhere/d");
                                     for (const auto& entry : folder.entries)
                                         seenStranger = seenStranger || entry.name == "stranger.txt";
                                     return true;
                                 })
                  .value(),
              ESTALE);
    EXPECT_FALSE(seenStranger);
}
