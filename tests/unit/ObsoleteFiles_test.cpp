/*
 * Tests how manifest text is decoded and parsed into names and a total, and how the obsolete-file
 * clean-up uses a web root's files.txt to delete unlisted files and store the lazy-load list. Each
 * clean-up test rebuilds the shared web root, seeds the stored "LazyLoadList" with a marker, runs
 * the clean-up through the local wrapper, then compares the files left on disk and the stored
 * list. A refusal shows only as the marker left in place and a log line. Further tests cover links
 * leading out of the web root, a removal that fails midway, and a very deep tree under a low
 * open-files limit.
 */
#include "base/Config.h"
#include "base/Digest.h"
#include "base/FileHelpers.h"
#include "contentserver/FilesManifest.h"
#include "contentserver/ObsoleteFiles.h"
#include "portable/ContainedPath.h"
#include "portable/Paths.h"
#include "portable/UniqueFd.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedOpenFilesLimit.h"
#include "tests/support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing::ElementsAreArray;
using testsupport::LogCapture;
using testsupport::writeFile;
using Level = Logger::Level;

namespace {

// Read from the shared configuration on each call, so helpers and the clean-up always work on the
// same folder.
fs::path webRoot()
{
    return sharedConfig().WEBROOT;
}

std::string md5(const std::string& text)
{
    // Hex digest, dereferenced without a check; its lower-case form is what the parser accepts as
    // a checksum.
    return *hashed(std::string_view(text), HashType::md5, HashOutputType::hex);
}

// The sixteen files every consistent manifest below lists, one with a checksum.
std::string keptLines()
{
    // Only the first line has a third field, the MD5 of its own name, which keeps it listed; the
    // other fifteen lines have two fields.
    std::string lines = "keep/k00.txt\tx\t" + md5("keep/k00.txt") + "\n";
    // Numbers below 10 get a leading zero, so i = 3 yields "keep/k03.txt", matching keptFiles name
    // for name.
    for (int i = 1; i < 16; ++i)
        lines += "keep/k" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt\tx\n";
    return lines;
}

// The same sixteen names keptLines lists; tests write them to disk and expect each to survive.
std::vector<std::string> keptFiles()
{
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i)
        files.push_back("keep/k" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    return files;
}

// Unlisted files a consistent manifest deletes, and those it keeps anyway.
const std::vector<std::string> unlisted = {"stale.txt", ".hidden", "upload/photo.jpg", "b%20c.png"};
// No manifest lists these, yet the expected sets after a clean-up still hold them.
const std::vector<std::string> internal = {"internal.js", "lib/my-internal.js.map"};
// Four listed names never written to disk; with the sixteen kept lines they make twenty names, and
// the missing ones, filtered by mode, form the lazy-load list.
const std::string missing = "img/a.png\tx\nindex.html\tx\napp.css\tx\nmain.js\tx\n";

// A set, so comparisons ignore the order the listing returns.
std::set<std::string> filesOnDisk()
{
    const auto files = getFilesOfWebDir();
    return {files.begin(), files.end()};
}

// Union of several name lists; a name given twice appears once.
std::set<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::set<std::string> out;
    for (const auto& part : parts)
        out.insert(part.begin(), part.end());
    return out;
}

// Stored before each run: finding it afterwards means the clean-up left the stored list as it was.
const std::vector<std::string> oldList = {"old/entry.png"};

// The clean-up of the live web root, its lazy-load list stored as an installation stores it.
void deleteObsoleteFiles(LazyLoadMode mode)
{
    // A refusal or an absent manifest yields no list and the stored one stays; any list, even
    // empty, replaces it.
    if (auto lazyLoadList = deleteObsoleteFiles(webRoot(), mode))
        storeLazyLoadList(*lazyLoadList);
}

} // namespace

TEST(FilesManifest, ParsesLinesFieldsTotalsAndChecksums)
{
    // Each case gives the text, the names expected in order, and the total expected, 0 when no
    // total line is valid.
    struct Case {
        const char* scenario;
        std::string text;
        std::vector<std::string> names;
        std::int64_t total;
    };
    const std::vector<Case> cases = {
        {"every newline character ends a line; CR LF yields an ignored empty line",
         "a\tx\r\nb\tx\rc\tx\vd\tx\fe\tx\xc2\x85" "f\tx\xe2\x80\xa8g\tx\xe2\x80\xa9h\tx", {"a", "b", "c", "d", "e", "f", "g", "h"}, 0},
        {"one field and four fields are ignored, empty fields count",
         "lonely\na\tb\tc\td\n\tx\nn\t\n", {"", "n"}, 0},
        {"a later total replaces an earlier one, signs allowed",
         "===TOTAL===\t7\n===TOTAL===\t+16\nx\t1\n===TOTAL===\t-0\n===TOTAL===\t-3", {"x"}, -3},
        {"a total that is no plain integer lists the marker as a name",
         "===TOTAL===\tabc\n===TOTAL===\t 5\n===TOTAL===\t99999999999999999999\n===TOTAL===\t+\n===TOTAL===\t16\n",
         {"===TOTAL===", "===TOTAL===", "===TOTAL===", "===TOTAL==="}, 16},
        {"a checksum counts only as the lower-case MD5 of the name",
         "a.png\tx\t" + md5("a.png") + "\nb.png\tx\t" + md5("contents") + "\nc.png\tx\tD41D8CD98F00B204E9800998ECF8427E\n" +
             "c.png\t\t" + md5("c.png"),
         {"a.png", "c.png"}, 0},
        {"the same name twice counts twice", "a\tx\na\ty\n", {"a", "a"}, 0},
        {"empty text", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Parsing takes decoded text; byte decoding is the separate decode step tested below.
        const auto manifest = FilesManifest::parse(c.text);
        EXPECT_THAT(manifest.names, ElementsAreArray(c.names));
        EXPECT_EQ(manifest.total, c.total);
    }
}

TEST(FilesManifest, DecodesUtf8AndMarkedUtf16AndRefusesUnknownBytes)
{
    // A marked input has its mark dropped or its UTF-16 converted to UTF-8; the unmarked bytes in
    // the last case are no UTF-8 and yield nothing.
    EXPECT_EQ(FilesManifest::decode("\xef\xbb\xbf\xc3\xa4\tx"), "\xc3\xa4\tx");
    EXPECT_EQ(FilesManifest::decode(std::string("\xff\xfe\xe4\x00\t\x00", 6)), "\xc3\xa4\t");
    EXPECT_EQ(FilesManifest::decode(std::string("\xfe\xff\x00\xe4\x00\t", 6)), "\xc3\xa4\t");
    EXPECT_EQ(FilesManifest::decode("\xe4\tx"), std::nullopt);
}

TEST(DeleteObsoleteFiles, BringsTheWebRootInLineWithItsManifest)
{
    struct Case {
        const char* scenario;
        std::optional<std::string> manifest;  // nothing: no files.txt
        LazyLoadMode mode;
        std::set<std::string> remaining;       // files.txt aside
        std::optional<std::vector<std::string>> lazyLoadList;  // nothing: left as it was
        std::string log = "";  // a refusal's line: a refusal changes nothing else
        // Only the case without a manifest logs at Debug.
        Level level = Level::Error;
    };
    // everything is what each case writes; cleaned is what a clean-up that proceeds leaves.
    const auto everything = joined({keptFiles(), unlisted, internal});
    const auto cleaned = joined({keptFiles(), internal});
    // Sixteen kept lines plus four missing give twenty names, agreeing with the total.
    const std::string twenty = keptLines() + missing + "===TOTAL===\t20\n";
    // A clean-up is refused when the total disagrees with the name count or the count is below
    // sixteen: dropping k00's line gives 15 names and total 15, refused, while 16 proceeds. A
    // dropped checksum line leaves 16 names against total 17.
    const std::vector<Case> cases = {
        {"20 names and total 20 delete every unlisted file", twenty, LazyLoadMode::all, cleaned,
         std::vector<std::string>{"img/a.png", "index.html", "app.css", "main.js"}},
        {"nonhtml leaves pages, styles and scripts to the package", twenty, LazyLoadMode::nonhtml, cleaned,
         std::vector<std::string>{"img/a.png"}},
        {"none empties the list although files are missing", twenty, LazyLoadMode::none, cleaned,
         std::vector<std::string>{}},
        {"total 21 for 20 names is refused", keptLines() + missing + "===TOTAL===\t21\n", LazyLoadMode::all,
         everything, std::nullopt, "Mismatching file count in deleteObsoleteFiles call: 20 in list vs. 21 in count..."},
        {"15 consistent names are refused",
         keptLines().substr(keptLines().find('\n') + 1) + "===TOTAL===\t15\n", LazyLoadMode::all, everything,
         std::nullopt, "Unrealistic file count in deleteObsoleteFiles call: 15"},
        {"16 consistent names proceed", keptLines() + "===TOTAL===\t16", LazyLoadMode::all, cleaned,
         std::vector<std::string>{}},
        {"an empty manifest is refused", "", LazyLoadMode::all, everything, std::nullopt,
         "Unrealistic file count in deleteObsoleteFiles call: 0"},
        {"the checksum of the contents drops the line, so the total no longer matches",
         keptLines() + "stale.txt\tx\t" + md5("stale contents") + "\n===TOTAL===\t17\n", LazyLoadMode::all,
         everything, std::nullopt,
         "wrong md5 calculated checksum " + md5("stale.txt") + " of file stale.txt should be " + md5("stale contents") + " "},
        {"a total line of letters lists the marker", keptLines() + "===TOTAL===\tabc\n===TOTAL===\t17\n",
         LazyLoadMode::all, cleaned, std::vector<std::string>{"===TOTAL==="}},
        {"a name with a blank in place of %20 is unlisted and missing", keptLines() + "b c.png\tx\n===TOTAL===\t17",
         LazyLoadMode::all, cleaned, std::vector<std::string>{"b c.png"}},
        {"the encoded name keeps the file", keptLines() + "b%20c.png\tx\n===TOTAL===\t17", LazyLoadMode::all,
         joined({keptFiles(), internal, {"b%20c.png"}}), std::vector<std::string>{}},
        {"an unreadable manifest empties the list and deletes nothing", "\xe4\xf6\tx\n", LazyLoadMode::all,
         everything, std::vector<std::string>{}},
        {"without a manifest nothing changes", std::nullopt, LazyLoadMode::all, everything, std::nullopt,
         "No files.txt present in deleteObsoleteFiles call", Level::Debug},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Each case starts from an empty web root so one case's deletions cannot carry into the
        // next.
        fs::remove_all(webRoot());
        for (const auto& file : everything)
            writeFile(webRoot() / (file == "b%20c.png" ? "b c.png" : file), file);
        // Checked afterwards: an empty folder survives every case.
        fs::create_directories(webRoot() / "empty");
        if (c.manifest)
            writeFile(webRoot() / "files.txt", *c.manifest);
        // Reset before each case so a refusal is told apart from a stored list.
        sharedConfig().defaults.set("LazyLoadList", platform::PlistValue::stringArray(oldList));

        // Capture must exist before the run to record its lines.
        LogCapture log;
        deleteObsoleteFiles(c.mode);

        auto remaining = filesOnDisk();
        // Manifests here do not all list files.txt, so it stays out of the comparison.
        remaining.erase("files.txt");
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_TRUE(fs::is_directory(webRoot() / "empty"));
        // The folder stays even when the clean-up deletes upload/photo.jpg from it.
        EXPECT_TRUE(fs::is_directory(webRoot() / "upload"));
        // A case expecting no change compares against the marker.
        EXPECT_EQ(sharedConfig().defaults.stringArray("LazyLoadList"), c.lazyLoadList.value_or(oldList));
        // The log line is the behaviour here: nothing else is observable.
        EXPECT_TRUE(c.log.empty() || log.contains(c.level, c.log)) << c.log;
    }
}

// Unlike a missing manifest, an unreadable one replaces the stored list with an empty one while
// deleting nothing.
TEST(DeleteObsoleteFiles, AnUnreadableManifestFolderEmptiesTheList)
{
    fs::create_directories(webRoot() / "files.txt");
    writeFile(webRoot() / "stale.txt", "x");
    sharedConfig().defaults.set("LazyLoadList", platform::PlistValue::stringArray(oldList));
    deleteObsoleteFiles(LazyLoadMode::all);
    EXPECT_TRUE(fs::exists(webRoot() / "stale.txt"));
    EXPECT_EQ(sharedConfig().defaults.stringArray("LazyLoadList"), std::vector<std::string>{});
}

// Links planted in the web root are removed themselves; what they point at outside stays.
TEST(DeleteObsoleteFiles, LinksLeadingOutsideAreRemovedNeverFollowed)
{
    // The same scenario runs under each resolver; the choice is global, so it is set back to
    // kernel at the end.
    for (const auto resolver : {platform::ContainedPath::Resolver::kernel, platform::ContainedPath::Resolver::walk}) {
        platform::ContainedPath::setResolverForTesting(resolver);
        const fs::path outside = testsupport::makeTemporaryFolder("outside");
        writeFile(outside / "secret.txt", "secret");
        writeFile(outside / "folder" / "inner.txt", "inner");
        fs::remove_all(webRoot());
        for (const auto& file : keptFiles())
            writeFile(webRoot() / file, "x");
        fs::create_symlink(outside / "secret.txt", webRoot() / "keep" / "secret-link");
        fs::create_directory_symlink(outside / "folder", webRoot() / "folder-link");
        // A relative link climbing three levels from keep, out of the web root.
        fs::create_directory_symlink("../../..", webRoot() / "keep" / "up-link");
        writeFile(webRoot() / "files.txt", keptLines() + "===TOTAL===\t16\n");

        deleteObsoleteFiles(LazyLoadMode::all);

        // symlink_status checks the link itself; exists on its own would follow it to the outside
        // target.
        EXPECT_FALSE(fs::exists(fs::symlink_status(webRoot() / "keep" / "secret-link")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(webRoot() / "folder-link")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(webRoot() / "keep" / "up-link")));
        EXPECT_EQ(testsupport::readFile(outside / "secret.txt"), "secret");
        EXPECT_EQ(testsupport::readFile(outside / "folder" / "inner.txt"), "inner");
        // Only the sixteen kept files remain once every link is gone.
        EXPECT_EQ(getFilesOfWebDir().size(), 16u);
    }
    platform::ContainedPath::setResolverForTesting(platform::ContainedPath::Resolver::kernel);
}

// A removal that failed used to be forgotten at the walk's next step: the walk went on and found
// every listed file. It ends there instead, so listed files it never reached count as missing.
TEST(DeleteObsoleteFiles, AFailedRemovalEndsTheWalk)
{
    fs::remove_all(webRoot());
    // Folders are entered in name order: the locked one comes before the listed files.
    writeFile(webRoot() / "a-locked" / "stale.txt", "x");
    for (const auto& file : keptFiles())
        writeFile(webRoot() / "b" / file, "x");
    std::string manifest;
    for (const auto& file : keptFiles())
        manifest += "b/" + file + "\tx\n";
    // Sixteen names under b plus files.txt agree with total 17.
    writeFile(webRoot() / "files.txt", manifest + "files.txt\tx\n===TOTAL===\t17\n");
    // Nobody but the owner may remove what the locked folder holds; root may, so the clean-up
    // runs in a child process as an unprivileged user who may enter the test's folders.
    fs::permissions(webRoot() / "a-locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const fs::path top = platform::paths::home().parent_path();
    // Adds read and enter rights to the web root and each folder above it up to and including the
    // parent of home, so the child can reach the web root.
    for (fs::path folder = webRoot(); folder != top.parent_path(); folder = folder.parent_path())
        fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Others get full rights on b, so nothing fails there.
    fs::permissions(webRoot() / "b", fs::perms::others_all, fs::perm_options::add);
    // The walk ends at the locked folder before reaching b, so all sixteen listed files count as
    // missing.
    std::vector<std::string> expected;
    for (const auto& file : keptFiles())
        expected.push_back("b/" + file);

    // The child drops group before user, as a process that has given up root may no longer change
    // its group; exit 2 means the switch failed, 1 a wrong stored list.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(2);
            deleteObsoleteFiles(LazyLoadMode::all);
            std::_Exit(sharedConfig().defaults.stringArray("LazyLoadList") == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The parent confirms the locked folder's file was not removed.
    EXPECT_TRUE(fs::exists(webRoot() / "a-locked" / "stale.txt"));
}

// A web root whose folders hold a sibling at every level of a deep chain: the walk kept a
// descriptor for each sibling still to list, ran out of them halfway down and ended there, so
// the stale file at the bottom stayed and the listed one counted as missing. Now the walk
// reaches the bottom with a handful of descriptors.
TEST(DeleteObsoleteFiles, DeepFoldersWithSiblingsAreWalkedToTheBottom)
{
    // Deeper than the 1024 descriptors allowed below, so a descriptor kept per level would run
    // out.
    constexpr int depth = 1100;
    fs::remove_all(webRoot());
    for (const auto& file : keptFiles())
        writeFile(webRoot() / file, "x");
    std::string bottom;
    {
        // Each level is opened relative to the one above; reset closes the previous descriptor, so
        // only one stays open.
        platform::UniqueFd level(::open(webRoot().c_str(), O_RDONLY | O_DIRECTORY));
        // Stops early if an open fails and level holds no descriptor.
        for (int i = 0; i < depth && level; ++i) {
            ASSERT_EQ(::mkdirat(level.get(), "a", 0755), 0);
            // An unlisted sibling at every level, a folder the walk must still list.
            ASSERT_EQ(::mkdirat(level.get(), "z", 0755), 0);
            level.reset(::openat(level.get(), "a", O_RDONLY | O_DIRECTORY));
            bottom += "a/";
        }
        // Both bottom files are created empty; only listed.txt is named in the manifest.
        for (const char* name : {"listed.txt", "stale.txt"})
            ::close(::openat(level.get(), name, O_WRONLY | O_CREAT, 0644));
    }
    // Sixteen kept names plus listed.txt and files.txt agree with total 18.
    writeFile(webRoot() / "files.txt", keptLines() + bottom + "listed.txt\tx\nfiles.txt\tx\n===TOTAL===\t18\n");
    sharedConfig().defaults.set("LazyLoadList", platform::PlistValue::stringArray(oldList));
    {
        // The limit is scoped, so it is lifted again before the checks.
        testsupport::ScopedOpenFilesLimit limit(1024);
        deleteObsoleteFiles(LazyLoadMode::all);
    }
    // An empty list shows listed.txt was reached and nothing counted as missing.
    EXPECT_EQ(sharedConfig().defaults.stringArray("LazyLoadList"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(webRoot() / bottom / "listed.txt"));
    EXPECT_FALSE(fs::exists(webRoot() / bottom / "stale.txt"));
    // Sixteen kept files, listed.txt and files.txt; the empty "z" folders are not counted.
    EXPECT_EQ(filesOnDisk().size(), keptFiles().size() + 2);
}
