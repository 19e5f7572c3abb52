// The ZIP component against real archives built in the test: confinement of every entry to the
// destination, skipped resource forks, overwriting, and the errors of broken archives.
#include "portable/ZipArchive.h"
#include "portable/ContainedPath.h"
#include "portable/FileSystemSpace.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TestCipher.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZipTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <tuple>

namespace fs = std::filesystem;
using platform::SSZipArchiveErrorCode;
using platform::ZipArchive;
using platform::ZipError;
using testsupport::readFile;
using testsupport::writeFile;
using testsupport::ZipBuilder;

namespace {

struct RecordingDelegate : platform::ZipArchiveDelegate {
    struct Call {
        fs::path path;
        std::uint64_t entries;
        fs::path unzippedPath;
    };
    std::vector<Call> calls;
    void zipArchiveDidUnzipArchive(const fs::path& path, const platform::ZipInfo& info, const fs::path& unzippedPath) override
    {
        calls.push_back({path, info.numberOfEntries, unzippedPath});
    }
};

class ZipArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        outer = testsupport::makeTemporaryFolder("zip-outer");
        destination = outer / "dest";
        archive = testsupport::makeTemporaryFolder("zip-archives") / "test.zip";
    }

    // Every path below `outer` except the destination and what lies in it.
    std::vector<std::string> strayItems() const
    {
        std::vector<std::string> stray;
        for (const auto& item : fs::recursive_directory_iterator(outer)) {
            auto rel = fs::relative(item.path(), outer).generic_string();
            if (rel != "dest" && !rel.starts_with("dest/"))
                stray.push_back(rel);
        }
        return stray;
    }

    fs::path outer;
    fs::path destination;
    fs::path archive;
};

// A folder name `depth` levels deep ("d/d/.../").
std::string nested(int depth)
{
    std::string name;
    for (int i = 0; i < depth; ++i)
        name += "d/";
    return name;
}

// A file name of exactly `bytes` bytes, in folders of 99-byte names.
std::string longName(std::size_t bytes)
{
    std::string name;
    while (bytes - name.size() > 100)
        name += std::string(99, 'n') + "/";
    return name + std::string(bytes - name.size(), 'f');
}

std::string codeAndText(const ZipError& error)
{
    return error.domain + " " + std::to_string(error.code) + " " + error.localizedDescription;
}

// Every entry below `folder` as it stands: a file's bytes, a folder, a link's target; and the
// modes of files and folders, unless `modes` is false.
std::map<std::string, std::string> snapshot(const fs::path& folder, bool modes = true)
{
    std::map<std::string, std::string> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = item.path().lexically_relative(folder).generic_string();
        const auto mode = modes ? std::to_string(static_cast<unsigned>(item.symlink_status().permissions())) : "";
        if (item.is_symlink())
            entries[name] = "link -> " + fs::read_symlink(item.path()).string();
        else if (item.is_directory())
            entries[name] = "folder " + mode;
        else
            entries[name] = "file " + mode + " " + readFile(item.path());
    }
    return entries;
}

} // namespace

TEST_F(ZipArchiveTest, UnpacksFilesAndFoldersAndTellsTheDelegateOnce)
{
    ZipBuilder().folder("css/").file("index.html", "<h1>hi</h1>").file("css/site.css", "body{}").file("js/deep/app.js", "x=1")
        .write(archive);
    RecordingDelegate delegate;
    ZipError error;
    ASSERT_TRUE(ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate)) << codeAndText(error);
    EXPECT_EQ(readFile(destination / "index.html"), "<h1>hi</h1>");
    EXPECT_EQ(readFile(destination / "css/site.css"), "body{}");
    EXPECT_EQ(readFile(destination / "js/deep/app.js"), "x=1");
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].path, archive);
    EXPECT_EQ(delegate.calls[0].entries, 4u);
    EXPECT_EQ(delegate.calls[0].unzippedPath, destination);
}

// Traversal entries ("../", absolute, "..\") are kept inside the destination.
TEST_F(ZipArchiveTest, TraversalEntriesLandInsideTheDestination)
{
    ZipBuilder()
        .file("../evil.txt", "1")
        .file("/abs.txt", "2")
        .file("a/../../../b.txt", "3")
        .file("..\\..\\win.txt", "4")
        .file("./c/./d.txt", "5")
        .file("x/../../y/z.txt", "6")
        .write(archive);
    ASSERT_TRUE(ZipArchive::unzipFileAtPath(archive, destination));
    EXPECT_THAT(strayItems(), testing::IsEmpty());
    EXPECT_EQ(readFile(destination / "evil.txt"), "1");
    EXPECT_EQ(readFile(destination / "abs.txt"), "2");
    EXPECT_EQ(readFile(destination / "b.txt"), "3");
    EXPECT_EQ(readFile(destination / "win.txt"), "4");
    EXPECT_EQ(readFile(destination / "c/d.txt"), "5");
    EXPECT_EQ(readFile(destination / "y/z.txt"), "6");
    EXPECT_FALSE(fs::exists(destination / "a"));
}

// A link inside the destination is made; links that point outside are refused with their error.
TEST_F(ZipArchiveTest, SymbolicLinksMustStayInside)
{
    ZipBuilder().file("sub/file.txt", "inside").symlink("link", "sub/file.txt").symlink("sub/up", "../sub").write(archive);
    ASSERT_TRUE(ZipArchive::unzipFileAtPath(archive, destination));
    EXPECT_EQ(fs::read_symlink(destination / "link"), "sub/file.txt");
    EXPECT_EQ(readFile(destination / "link"), "inside");
    EXPECT_EQ(readFile(destination / "sub/up/file.txt"), "inside");

    for (const std::string target : {"../../", "../dest-sibling", "/etc/passwd", "sub/../../x"}) {
        SCOPED_TRACE(target);
        ZipBuilder().symlink("escape", target).file("after.txt", "x").write(archive);
        RecordingDelegate delegate;
        ZipError error;
        EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate));
        EXPECT_EQ(error.domain, "SSZipArchiveErrorDomain");
        EXPECT_EQ(error.code, static_cast<int>(SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory));
        EXPECT_EQ(error.localizedDescription, "Symlink escapes target directory \"~escape -> " + target + "\"");
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "escape")));
        EXPECT_TRUE(delegate.calls.empty());
    }
}

// A link entry used to remove what stood at its name before its target was checked: the archive
// whose link led out was refused, yet the file the link was to replace was gone. Nothing at an
// entry's name goes before the entry is known to be sound: the destination stays byte for byte.
TEST_F(ZipArchiveTest, ARefusedLinkLeavesWhatStoodAtItsName)
{
    struct Case {
        const char* scenario;
        ZipBuilder archive;
    };
    const std::vector<Case> cases = {
        {"a link out, then a file of its name",
         ZipBuilder().symlink("acc/file.txt", "../../outside").file("acc/file.txt", "replaced")},
        {"an absolute link", ZipBuilder().symlink("acc/file.txt", "/etc/passwd")},
        {"a link out where a folder stands", ZipBuilder().symlink("acc", "../outside")},
        {"a link out through a link of the destination", ZipBuilder().symlink("acc/file.txt", "up/../../outside")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        fs::remove_all(destination);
        writeFile(destination / "acc/file.txt", "live");
        writeFile(destination / "acc/other.txt", "other");
        writeFile(destination / "index.html", "page");
        fs::create_directory_symlink(".", destination / "acc/up");
        const auto before = snapshot(destination);
        c.archive.write(archive);
        ZipError error;
        EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination, &error));
        EXPECT_EQ(error.code, static_cast<int>(SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory))
            << codeAndText(error);
        EXPECT_EQ(snapshot(destination), before);
        EXPECT_THAT(strayItems(), testing::IsEmpty());
    }
}

// A link already in the destination that leads outside is never written through.
TEST_F(ZipArchiveTest, ExistingLinksToOutsideAreNotFollowed)
{
    const fs::path outside = outer / "outside";
    fs::create_directories(outside);
    fs::create_directories(destination);
    fs::create_directory_symlink(outside, destination / "out");
    fs::create_symlink(outside / "victim.txt", destination / "victim.txt");

    ZipBuilder().file("victim.txt", "replaced").write(archive);
    ASSERT_TRUE(ZipArchive::unzipFileAtPath(archive, destination));
    EXPECT_FALSE(fs::is_symlink(destination / "victim.txt"));
    EXPECT_EQ(readFile(destination / "victim.txt"), "replaced");
    EXPECT_FALSE(fs::exists(outside / "victim.txt"));

    ZipBuilder().file("out/x.txt", "nope").write(archive);
    ZipError error;
    EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination, &error));
    EXPECT_EQ(error.code, static_cast<int>(SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ZipArchiveTest, SkipsResourceForksUnderMacosx)
{
    ZipBuilder().folder("__MACOSX/").file("__MACOSX/._index.html", "fork").file("index.html", "page")
        .file("sub/__MACOSX/kept.txt", "k").write(archive);
    RecordingDelegate delegate;
    ASSERT_TRUE(ZipArchive::unzipFileAtPath(archive, destination, nullptr, &delegate));
    EXPECT_FALSE(fs::exists(destination / "__MACOSX"));
    EXPECT_EQ(readFile(destination / "index.html"), "page");
    EXPECT_EQ(readFile(destination / "sub/__MACOSX/kept.txt"), "k");
    EXPECT_EQ(delegate.calls.size(), 1u);
}

TEST_F(ZipArchiveTest, OverwritesExistingFilesAndKeepsOthers)
{
    writeFile(destination / "index.html", "old page that was longer");
    writeFile(destination / "keep.txt", "untouched");
    ZipBuilder().file("index.html", "new").write(archive);
    ASSERT_TRUE(ZipArchive::unzipFileAtPath(archive, destination));
    EXPECT_EQ(readFile(destination / "index.html"), "new");
    EXPECT_EQ(readFile(destination / "keep.txt"), "untouched");
}

// An entry that failed used to leave the file it replaced deleted or half written, and with it
// every hard link of that file: the old file now stays whole until the new one is complete.
TEST_F(ZipArchiveTest, AnEntryThatFailsLeavesTheFileItWouldReplaceWhole)
{
    const std::string big(256 * 1024, 'n');
    ZipBuilder().file("data.txt", big, true).write(archive);
    std::string corrupt = readFile(archive);
    corrupt[corrupt.find(big) + 1000] = 'x';
    struct Case {
        const char* scenario;
        std::string archive;
        rlim_t fileSizeLimit;
    };
    const std::vector<Case> cases = {
        {"its checksum fails", corrupt, RLIM_INFINITY},
        {"the disk is full", readFile(archive), 64 * 1024},
    };
    const fs::path link = outer / "hard-link.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        fs::remove_all(destination);
        fs::remove(link);
        writeFile(destination / "data.txt", "old content");
        fs::create_hard_link(destination / "data.txt", link);
        writeFile(archive, c.archive);
        {
            testsupport::ScopedFileSizeLimit limit(c.fileSizeLimit);
            EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination));
        }
        // Compared, not printed: a broken file holds a quarter megabyte.
        EXPECT_TRUE(readFile(destination / "data.txt") == "old content");
        EXPECT_TRUE(readFile(link) == "old content");
        EXPECT_EQ(std::distance(fs::directory_iterator(destination), fs::directory_iterator()), 1);
    }
}

// An archive of many entries has its files written side by side; what it leaves is still what its
// entries say in their order: a later entry of a name wins, a file stands in the way of a later
// folder of its name, a later link replaces a folder with what was written into it.
TEST_F(ZipArchiveTest, ManyEntriesUnpackAsTheirOrderSays)
{
    ZipBuilder builder;
    builder.file("dup.txt", "first").file("blocker", "a file").file("tree/inside.txt", "inside");
    for (int i = 0; i < 40; ++i)
        builder.file("many/f" + std::to_string(i) + ".txt", std::to_string(i));
    builder.file("dup.txt", "second").symlink("tree", "many").write(archive);
    EXPECT_TRUE(ZipArchive::unzipFileAtPath(archive, destination));
    EXPECT_EQ(readFile(destination / "dup.txt"), "second");
    EXPECT_EQ(readFile(destination / "tree" / "f7.txt"), "7");
    EXPECT_TRUE(fs::is_symlink(destination / "tree"));

    builder.file("blocker/below.txt", "x").write(archive);
    fs::remove_all(destination);
    ZipError error;
    EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination, &error));
    EXPECT_EQ(error.code, static_cast<int>(SSZipArchiveErrorCode::FailedToWriteFile));
    EXPECT_EQ(readFile(destination / "blocker"), "a file");
}

// Unpacked with the destination's entries replaced (an incremental package into a copy of the
// web root), the archive's version wins over an entry of another kind that stood at a name: a
// file takes the place of a folder, and a folder (an entry's own, or one on an entry's way)
// that of a file or link; they used to fail the archive. Only a file and a folder of one name
// in the archive itself refuse it. Kept, as by default, any such meeting fails the archive and
// what stood there stays.
TEST_F(ZipArchiveTest, ReplacedEntriesGiveWayToTheArchivesEntriesOfAnotherKind)
{
    using Changes = std::map<std::string, std::optional<std::string>>;
    auto many = [](ZipBuilder builder) {
        for (int i = 0; i < 40; ++i)
            builder.file("many/f" + std::to_string(i) + ".txt", std::to_string(i));
        return builder;
    };
    Changes manyFiles;
    for (int i = 0; i < 40; ++i)
        manyFiles["many/f" + std::to_string(i) + ".txt"] = "file  " + std::to_string(i);
    manyFiles["many"] = "folder ";
    auto with = [](Changes changes, const Changes& more) {
        changes.insert(more.begin(), more.end());
        return changes;
    };
    const Changes fileAndFolderSwapped = {
        {"a", "folder "}, {"a/y.txt", "file  y"}, {"b", "file  now a file"}, {"b/old.txt", std::nullopt},
        {"b/sub", std::nullopt}, {"b/sub/deep.txt", std::nullopt}};
    struct Case {
        const char* scenario;
        ZipBuilder archive;
        // What the entries change in the destination when they replace what stands there;
        // none: the archive is refused either way.
        std::optional<Changes> replaced;
    };
    const std::vector<Case> cases = {
        {"a folder where a file is, a file where a folder is",
         ZipBuilder().file("a/y.txt", "y").file("b", "now a file"), fileAndFolderSwapped},
        {"the same among many entries", many(ZipBuilder().file("a/y.txt", "y")).file("b", "now a file"),
         with(fileAndFolderSwapped, manyFiles)},
        {"a folder entry where a file is", ZipBuilder().folder("c/"), Changes{{"c", "folder "}}},
        {"a folder where a link is", ZipBuilder().file("l/x.txt", "x"),
         Changes{{"l", "folder "}, {"l/x.txt", "file  x"}}},
        {"a file, then a folder of its name", ZipBuilder().file("x", "x").file("x/y", "y"), std::nullopt},
        {"a folder, then a file of its name", ZipBuilder().file("x/y", "y").file("x", "x"), std::nullopt},
        {"a folder entry, then a file of its name", ZipBuilder().folder("x/").file("x", "x"), std::nullopt},
        {"a file into a folder there, then a file of the folder's name",
         ZipBuilder().file("b/new.txt", "new").file("b", "a file"), std::nullopt},
        {"a file, then among many entries a file below it", many(ZipBuilder().file("x", "x")).file("x/y", "y"),
         std::nullopt},
    };
    for (const auto existing : {platform::ZipExistingEntries::kept, platform::ZipExistingEntries::replaced}) {
        const bool replacing = existing == platform::ZipExistingEntries::replaced;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.scenario) + (replacing ? ", replaced" : ", kept"));
            fs::remove_all(destination);
            writeFile(destination / "a", "a file");
            writeFile(destination / "b/old.txt", "old");
            writeFile(destination / "b/sub/deep.txt", "deep");
            writeFile(destination / "c", "c file");
            writeFile(destination / "keep.txt", "kept");
            fs::create_symlink("keep.txt", destination / "l");
            const auto before = snapshot(destination, false);
            c.archive.write(archive);
            ZipError error;
            RecordingDelegate delegate;
            const bool unpacked = ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate, {}, existing);
            const auto after = snapshot(destination, false);
            if (replacing && c.replaced) {
                EXPECT_TRUE(unpacked) << codeAndText(error);
                auto expected = before;
                for (const auto& [name, entry] : *c.replaced) {
                    if (entry)
                        expected[name] = *entry;
                    else
                        expected.erase(name);
                }
                EXPECT_EQ(after, expected);
                continue;
            }
            EXPECT_FALSE(unpacked);
            EXPECT_EQ(error.code, static_cast<int>(SSZipArchiveErrorCode::FailedToWriteFile)) << codeAndText(error);
            EXPECT_TRUE(delegate.calls.empty());
            // What stood in the archive's way is as it was.
            for (const auto& [name, entry] : before) {
                const auto now = after.find(name);
                EXPECT_TRUE(now != after.end() && now->second == entry) << name;
            }
        }
    }
}

TEST_F(ZipArchiveTest, BrokenArchivesFailWithTheirErrors)
{
    ZipError error;
    RecordingDelegate delegate;

    writeFile(archive, "this is not a zip archive at all, only some text of some length");
    EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate));
    EXPECT_EQ(codeAndText(error), "SSZipArchiveErrorDomain -1 failed to open zip file");

    EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive.parent_path() / "missing.zip", destination, &error));
    EXPECT_EQ(codeAndText(error), "SSZipArchiveErrorDomain -1 failed to open zip file");

    EXPECT_FALSE(ZipArchive::unzipFileAtPath("", destination, &error));
    EXPECT_EQ(codeAndText(error), "SSZipArchiveErrorDomain -6 received invalid argument(s)");

    // A stored entry whose bytes were changed after packing fails its checksum.
    ZipBuilder().file("data.txt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true).write(archive);
    std::string bytes = readFile(archive);
    const auto at = bytes.find("ABCDEFGHIJ");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3] = 'x';
    writeFile(archive, bytes);
    EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate));
    EXPECT_EQ(codeAndText(error), "SSZipArchiveErrorDomain -3 crc check failed for file");
    EXPECT_TRUE(delegate.calls.empty());
}

// Archives beyond their limits are refused before a single entry is written.
TEST_F(ZipArchiveTest, ArchivesBeyondTheirLimitsWriteNothing)
{
    platform::UnzipLimits twoEntries;
    twoEntries.maximumEntries = 2;
    platform::UnzipLimits noSpaceLeft;
    noSpaceLeft.keptFreeBytes = std::uint64_t{1} << 62;
    platform::UnzipLimits sixteenMegabytes;
    sixteenMegabytes.maximumBytes = 16 * platform::UnzipLimits::MiB;
    struct Case {
        const char* scenario;
        ZipBuilder archive;
        platform::UnzipLimits limits;
        std::optional<std::string> error; // none: unpacked
    };
    const std::vector<Case> cases = {
        {"a bomb: 30 MB of zeros beyond a cap of 16 MB",
         ZipBuilder().file("a.txt", "a").file("zeros", std::string(30 << 20, '\0')), sixteenMegabytes,
         "SSZipArchiveErrorDomain -8"},
        // It used to be refused for unpacking to more than 20 times its size.
        {"30 MB of zeros in a tiny archive, within the cap",
         ZipBuilder().file("a.txt", "a").file("zeros", std::string(30 << 20, '\0')), {}, std::nullopt},
        {"one entry too many", ZipBuilder().file("a.txt", "a").folder("b/").file("b/c.txt", "c"), twoEntries,
         "SSZipArchiveErrorDomain -8"},
        {"as many entries as allowed", ZipBuilder().file("a.txt", "a").file("b.txt", "b"), twoEntries, std::nullopt},
        {"too little free space", ZipBuilder().file("a.txt", "a"), noSpaceLeft,
         "SSZipArchiveErrorDomain -5 Failed to write file (check your free space)"},
        // Entries nested or named past any web application's used to be unpacked, and trees so
        // deep broke every tool that walked them.
        {"an entry 64 deep", ZipBuilder().file(nested(63) + "x.txt", "x"), {}, std::nullopt},
        {"an entry 65 deep", ZipBuilder().file("a.txt", "a").file(nested(64) + "x.txt", "x"), {},
         "SSZipArchiveErrorDomain -8"},
        {"a folder 2,100 deep", ZipBuilder().file("a.txt", "a").folder(nested(2100)), {}, "SSZipArchiveErrorDomain -8"},
        {"a name of 1,024 bytes", ZipBuilder().file(longName(1024), "x"), {}, std::nullopt},
        {"a name of 1,025 bytes", ZipBuilder().file("a.txt", "a").file(longName(1025), "x"), {},
         "SSZipArchiveErrorDomain -8"},
        {"a name of 5,000 bytes", ZipBuilder().file("a.txt", "a").file(longName(5000), "x"), {},
         "SSZipArchiveErrorDomain -8"},
        {"a name of 1,025 bytes that cleans up short", ZipBuilder().file(std::string(1020, '/') + "x.txt", "x"), {},
         "SSZipArchiveErrorDomain -8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        fs::remove_all(destination);
        c.archive.write(archive);
        ZipError error;
        RecordingDelegate delegate;
        EXPECT_EQ(!c.error, ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate, c.limits));
        if (c.error) {
            EXPECT_EQ(*c.error, codeAndText(error).substr(0, c.error->size()));
            EXPECT_TRUE(!fs::exists(destination) || fs::is_empty(destination));
            EXPECT_TRUE(delegate.calls.empty());
        }
    }
}

// A delegate can stop the unpacking between two entries (an install abandoned at quit): the
// entries before stay, no later one is written, and the archive counts as not unpacked.
TEST_F(ZipArchiveTest, DelegateStopsTheUnpackingBetweenEntries)
{
    struct StoppingDelegate : RecordingDelegate {
        int entriesLeft = 0;
        bool zipArchiveShouldUnzipNextEntry() override { return entriesLeft-- > 0; }
    };
    // Few entries are unpacked here, many by writers of their own.
    for (const int files : {3, 60}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        ZipBuilder builder;
        for (int i = 0; i < files; ++i)
            builder.file("f" + std::to_string(i) + ".txt", std::to_string(i));
        builder.write(archive);
        for (const int allowed : {0, 2, files}) {
            SCOPED_TRACE(std::to_string(allowed) + " entries allowed");
            fs::remove_all(destination);
            StoppingDelegate delegate;
            delegate.entriesLeft = allowed;
            ZipError error;
            const bool unzipped = ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate);
            EXPECT_EQ(unzipped, allowed == files);
            EXPECT_EQ(delegate.calls.size(), unzipped ? 1u : 0u);
            if (!unzipped) {
                EXPECT_EQ(codeAndText(error), "SSZipArchiveErrorDomain -9 the unpacking was stopped");
            }
            for (int i = 0; i < files; ++i)
                EXPECT_EQ(fs::exists(destination / ("f" + std::to_string(i) + ".txt")), i < allowed) << i;
        }
    }
}

// Links whose targets were checked one at a time used to lead out once a later entry completed
// their chain (a link made before the link it climbs through), and links that led nowhere were
// kept. Every link is followed once the archive is unpacked: one that leads out or nowhere
// refuses the archive, and none that leads out is left behind.
TEST_F(ZipArchiveTest, LinksAreFollowedOnceTheWholeArchiveIsUnpacked)
{
    struct Case {
        const char* scenario;
        ZipBuilder archive;
        std::optional<SSZipArchiveErrorCode> error; // none: unpacked
    };
    const std::vector<Case> cases = {
        {"a link climbing through a link made after it",
         ZipBuilder().folder("f/").symlink("f/h", "g/..").symlink("f/g", "..").file("index.html", "x"),
         SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory},
        {"a link through \"d\", and then \"d\" a link to \".\"",
         ZipBuilder().symlink("e", "d/..").symlink("d", "."), SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory},
        {"\"d\" a link to \".\", and then a link through it",
         ZipBuilder().symlink("d", ".").symlink("e", "d/.."), SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory},
        {"\"upload\" climbing five levels through \"d\"",
         ZipBuilder().symlink("upload", "d/d/d/d/d/../../../../..").symlink("d", "."),
         SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory},
        {"a link whose folder is reached through a link it replaced",
         ZipBuilder().folder("b/").symlink("a", "b").symlink("a/l", "x/../..").symlink("a", "c").folder("c/")
             .symlink("b/x", "."),
         SSZipArchiveErrorCode::SymlinkEscapesTargetDirectory},
        {"a link to nothing", ZipBuilder().symlink("nowhere", "missing/file"), SSZipArchiveErrorCode::FailedToWriteFile},
        {"two links in a loop", ZipBuilder().symlink("a", "b").symlink("b", "a"), SSZipArchiveErrorCode::FailedToWriteFile},
        {"a link made before its target", ZipBuilder().symlink("link", "later/file.txt").file("later/file.txt", "t"),
         std::nullopt},
        {"a link into a folder through another link",
         ZipBuilder().folder("real/").symlink("alias", "real").symlink("real/self", "../alias"), std::nullopt},
    };
    for (const auto resolver : {platform::ContainedPath::Resolver::kernel, platform::ContainedPath::Resolver::walk}) {
        platform::ContainedPath::setResolverForTesting(resolver);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.scenario) +
                         (resolver == platform::ContainedPath::Resolver::kernel ? " (kernel)" : " (walk)"));
            fs::remove_all(destination);
            c.archive.write(archive);
            ZipError error;
            RecordingDelegate delegate;
            EXPECT_EQ(!c.error, ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate));
            EXPECT_EQ(delegate.calls.size(), c.error ? 0u : 1u);
            if (c.error) {
                EXPECT_EQ(error.code, static_cast<int>(*c.error)) << codeAndText(error);
            }
            // Whatever the outcome, no link left in the destination leads out of it.
            for (const auto& item : fs::recursive_directory_iterator(destination)) {
                if (!item.is_symlink())
                    continue;
                const auto relative = fs::weakly_canonical(item.path()).lexically_relative(fs::canonical(destination));
                EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << item.path();
            }
            EXPECT_THAT(strayItems(), testing::IsEmpty());
        }
    }
    platform::ContainedPath::setResolverForTesting(platform::ContainedPath::Resolver::kernel);
}

namespace {

// A tree for the real archivers: a short text (stored by zip, too small to compress), a text
// that compresses well, an empty file and a file in a folder.
fs::path archiverTree()
{
    const fs::path tree = testsupport::makeTemporaryFolder("archiver-tree");
    writeFile(tree / "a.txt", "hello\n");
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "line " + std::to_string(i) + " of a page that compresses well\n";
    writeFile(tree / "big.txt", lines);
    writeFile(tree / "empty.txt", "");
    writeFile(tree / "sub/random.bin", testsupport::pseudoRandomBytes(300000, 7));
    return tree;
}

const std::vector<std::string> archiverNames = {"a.txt", "big.txt", "empty.txt", "sub/", "sub/random.bin"};

// Sets the method of the entry `name` to `method`, in its local header and in the central
// directory.
std::string withMethod(std::string bytes, const std::string& name, char method)
{
    // Signature, offset of the method, of the name's length and of the name.
    const std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> headers = {
        {std::string("PK\3\4"), 8, 26, 30}, {std::string("PK\1\2"), 10, 28, 46}};
    for (const auto& [signature, method_at, length_at, name_at] : headers) {
        for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
            const std::size_t length = static_cast<unsigned char>(bytes[at + length_at]) +
                                       256 * static_cast<unsigned char>(bytes[at + length_at + 1]);
            if (bytes.compare(at + name_at, length, name) == 0)
                bytes[at + method_at] = method;
        }
    }
    return bytes;
}

// `value` as the 8 bytes of a little-endian number, and back.
std::string littleEndian64(std::uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

std::uint64_t readLittleEndian64(const std::string& bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

// Archives made by real archivers. Entries of a method minizip can't decode used to be written
// as their compressed bytes (bzip2, which minizip opens raw without checking its CRC) or to end
// the unpacking after the entries before them were written; only stored and deflated entries are
// unpacked, and an archive holding any other, or an encrypted entry, is refused before anything
// is written. zip64 archives put 0xFFFFFFFF in the central directory and the real sizes in their
// zip64 extra field, which minizip here leaves unread: every one was refused as unpacking to
// more than it may, and its entries' checksums went unchecked. The real sizes are read, and every
// entry's checksum is checked whatever its sizes. A streaming writer's archive, both sizes only
// in the zip64 extra field, used to be refused when an entry ended near the archive's end (blocks
// were read past the end of the file): its entries are read by their real sizes, and a size that
// lies refuses the archive.
TEST_F(ZipArchiveTest, ArchivesOfRealArchiversUnpackOnlyWhenEveryEntryDecodes)
{
    const fs::path tree = archiverTree();
    std::vector<std::string> files;
    for (const auto& name : archiverNames)
        if (name.back() != '/')
            files.push_back(name);
    auto zip = [&](const std::vector<std::string>& options) { testsupport::infoZip(tree, archive, options, archiverNames); };
    auto setMethod = [&](char method) { writeFile(archive, withMethod(readFile(archive), "big.txt", method)); };
    auto changeStoredByte = [&] {
        std::string bytes = readFile(archive);
        const auto at = bytes.find("line 1000 of");
        ASSERT_NE(at, std::string::npos);
        bytes[at + 2] = 'X';
        writeFile(archive, bytes);
    };
    // Changes the size (0: unpacked, 1: compressed) that the central record's zip64 extra field
    // gives "big.txt" by `delta`.
    auto changeZip64Size = [&](int which, int delta) {
        std::string bytes = readFile(archive);
        const std::string header("\x01\x00\x10\x00", 4);
        const std::string size = littleEndian64(readFile(tree / "big.txt").size());
        // Only the central record's field holds the header and the size side by side.
        const auto at = bytes.find(header + size);
        ASSERT_NE(at, std::string::npos);
        const std::size_t field = at + header.size() + 8 * which;
        writeFile(archive, bytes.replace(field, 8, littleEndian64(readLittleEndian64(bytes.substr(field, 8)) + delta)));
    };
    const std::string notDecoded = "SSZipArchiveErrorDomain -2 ";
    struct Case {
        const char* scenario;
        std::function<void()> make;
        // None: unpacked. Else the start of the error, and whether the entries before the one
        // refused stay written.
        std::optional<std::string> error = std::nullopt;
        bool entriesBeforeWritten = false;
    };
    const std::vector<Case> cases = {
        {"zip, deflated", [&] { zip({}); }},
        {"zip -0, stored", [&] { zip({"-0"}); }},
        {"zip -Z bzip2", [&] { zip({"-Z", "bzip2"}); }, notDecoded},
        {"zip -P, encrypted", [&] { zip({"-P", "secret"}); }, notDecoded},
        {"Deflate64", [&] { zip({}); setMethod(9); }, notDecoded},
        {"LZMA", [&] { zip({}); setMethod(14); }, notDecoded},
        {"zip -fz", [&] { zip({"-fz"}); }},
        {"zip -fz -0, stored", [&] { zip({"-fz", "-0"}); }},
        {"zipfile with force_zip64", [&] { testsupport::pythonZip64(tree, archive, files); }},
        {"a streaming writer's zip64, both sizes only in the extra field",
         [&] { testsupport::pythonStreamedZip64(tree, archive, files); }},
        {"a streaming writer's zip64 whose compressed size is one byte short",
         [&] { testsupport::pythonStreamedZip64(tree, archive, files); changeZip64Size(1, -1); },
         "SSZipArchiveErrorDomain -4 ", true},
        {"a streaming writer's zip64 whose unpacked size is one byte short",
         [&] { testsupport::pythonStreamedZip64(tree, archive, files); changeZip64Size(0, -1); },
         "SSZipArchiveErrorDomain -4 ", true},
        {"a streaming writer's zip64 whose unpacked size is one byte long",
         [&] { testsupport::pythonStreamedZip64(tree, archive, files); changeZip64Size(0, 1); },
         "SSZipArchiveErrorDomain -4 ", true},
        {"zip -fz -0 with a changed byte", [&] { zip({"-fz", "-0"}); changeStoredByte(); },
         "SSZipArchiveErrorDomain -3 crc check failed for file", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        fs::remove_all(destination);
        c.make();
        ZipError error;
        RecordingDelegate delegate;
        // Within the smallest bound a package may have: what it unpacks to is counted right.
        platform::UnzipLimits limits;
        limits.maximumBytes = 2 * platform::UnzipLimits::MiB;
        EXPECT_EQ(!c.error, ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate, limits))
            << codeAndText(error);
        EXPECT_EQ(delegate.calls.size(), c.error ? 0u : 1u);
        if (!c.error) {
            for (const auto& name : files)
                EXPECT_TRUE(readFile(destination / name) == readFile(tree / name)) << name;
            continue;
        }
        EXPECT_EQ(*c.error, codeAndText(error).substr(0, c.error->size()));
        EXPECT_FALSE(fs::exists(destination / "big.txt"));
        EXPECT_EQ(fs::exists(destination / "a.txt"), c.entriesBeforeWritten);
    }
}

// An archive of exactly 65,535 entries (0xFFFF in its end record's count, the count itself in
// its zip64 end record) used to be refused, whoever wrote it: that count was taken as unknown
// and the directory read past its last record. It unpacks like 65,534 and 70,000 entries do.
TEST_F(ZipArchiveTest, ArchivesOfAboutSixtyFiveThousandEntriesUnpack)
{
    const std::string content = "0123456789";
    // The files "f0/0.txt" to "f0/999.txt", "f1/0.txt", ..., as pythonZipOfManyFiles names them.
    auto infoZip = [&](int count) {
        const fs::path tree = testsupport::makeTemporaryFolder("many-files");
        std::vector<std::string> folders;
        for (int i = 0; i < count; ++i) {
            if (i % 1000 == 0)
                folders.push_back("f" + std::to_string(i / 1000));
            writeFile(tree / folders.back() / (std::to_string(i % 1000) + ".txt"), content);
        }
        // Files only (-D), as Python writes them.
        std::vector<std::string> options = {"-0", "-D", "-r"};
        testsupport::infoZip(tree, archive, options, folders);
    };
    struct Case {
        const char* scenario;
        std::function<void()> make;
        int entries;
        // Entries read but not written (resource forks): they spare the disk where the count
        // alone matters.
        int skipped = 0;
    };
    const auto python = [&](int count, int forks) {
        return [&, count, forks] { testsupport::pythonZipOfManyFiles(archive, count, content, forks); };
    };
    const std::vector<Case> cases = {
        {"zipfile, 65,534 entries, the last thousand written", python(65'534, 64'534), 65'534, 64'534},
        {"zipfile, 65,535 entries", python(65'535, 0), 65'535},
        {"zipfile, 70,000 entries, the last thousand written", python(70'000, 69'000), 70'000, 69'000},
        {"zip, 65,535 entries", [&] { infoZip(65'535); }, 65'535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        fs::remove_all(destination);
        c.make();
        ZipError error;
        RecordingDelegate delegate;
        ASSERT_TRUE(ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate)) << codeAndText(error);
        ASSERT_EQ(delegate.calls.size(), 1u);
        EXPECT_EQ(delegate.calls[0].entries, static_cast<std::uint64_t>(c.entries));
        int files = 0;
        int wrong = 0;
        for (const auto& item : fs::recursive_directory_iterator(destination)) {
            if (item.is_regular_file()) {
                ++files;
                wrong += readFile(item.path()) != content;
            }
        }
        EXPECT_EQ(files, c.entries - c.skipped);
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(fs::exists(destination / ("f" + std::to_string((c.entries - 1) / 1000)) /
                               (std::to_string((c.entries - 1) % 1000) + ".txt")));
    }
}

// The free space used to be compared with the bytes an archive holds: 100,000 tiny files take
// 100,000 blocks and inodes, far more than their bytes. What the entries take in whole blocks
// and in inodes is compared with what the file system has left (its figures given here).
TEST_F(ZipArchiveTest, DiskUseIsCountedInBlocksAndInodes)
{
    const fs::path tiny = archive.parent_path() / "tiny.zip";
    testsupport::pythonZipOfManyFiles(tiny, 100'000, "0123456789");
    ZipBuilder builder;
    for (int file = 0; file < 100; ++file)
        builder.file("few/" + std::to_string(file) + ".txt", std::string(5000, 'x'));
    const fs::path few = archive.parent_path() / "few.zip";
    builder.write(few);
    const platform::UnzipLimits limits;
    constexpr std::uint64_t block = 4096;
    const std::uint64_t keptBlocks = limits.keptFreeBytes / block;
    auto space = [&](std::uint64_t blocks, std::optional<std::uint64_t> inodes) {
        return platform::FileSystemSpace{block, keptBlocks + blocks, inodes ? std::optional(*inodes + limits.keptFreeInodes) : std::nullopt};
    };
    struct Case {
        const char* scenario;
        fs::path archive;
        platform::FileSystemSpace space;
        bool unpacked;
    };
    const std::vector<Case> cases = {
        // 1 MB of bytes, but 100,000 blocks.
        {"100,000 tiny files, blocks for half of them", tiny, space(50'000, 1'000'000), false},
        {"100,000 tiny files, inodes for half of them", tiny, space(1'000'000, 50'000), false},
        // 100 files of two blocks each and their folder.
        {"100 files of 5,000 bytes, room for them", few, space(201, 101), true},
        {"100 files of 5,000 bytes, a block short", few, space(200, 101), false},
        {"100 files of 5,000 bytes, an inode short", few, space(201, 100), false},
        {"100 files of 5,000 bytes, inodes not counted", few, space(201, std::nullopt), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        fs::remove_all(destination);
        platform::FileSystemSpace::setForTesting(c.space);
        ZipError error;
        EXPECT_EQ(c.unpacked, ZipArchive::unzipFileAtPath(c.archive, destination, &error));
        platform::FileSystemSpace::setForTesting(std::nullopt);
        if (c.unpacked) {
            EXPECT_EQ(readFile(destination / "few/99.txt"), std::string(5000, 'x'));
        } else {
            EXPECT_EQ(codeAndText(error), "SSZipArchiveErrorDomain -5 Failed to write file (check your free space)");
            EXPECT_TRUE(!fs::exists(destination) || fs::is_empty(destination));
        }
    }
}

// A file of an archive that met a folder of its name used to be skipped, and the archive counted
// as unpacked. It fails the archive, and the folder stays as it was.
TEST_F(ZipArchiveTest, AFileThatMeetsAFolderOfItsNameFailsTheArchive)
{
    ZipBuilder many;
    for (int i = 0; i < 40; ++i)
        many.file("many/f" + std::to_string(i) + ".txt", std::to_string(i));
    many.file("img", "a file");
    struct Case {
        const char* scenario;
        ZipBuilder archive;
    };
    const std::vector<Case> cases = {
        {"a file where a folder is", ZipBuilder().file("index.html", "x").file("img", "a file")},
        {"a file where a folder is, among many entries", many},
        {"a folder entry, then a file of its name", ZipBuilder().folder("img/").file("img", "a file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        fs::remove_all(destination);
        writeFile(destination / "img/logo.png", "logo");
        c.archive.write(archive);
        ZipError error;
        RecordingDelegate delegate;
        EXPECT_FALSE(ZipArchive::unzipFileAtPath(archive, destination, &error, &delegate));
        EXPECT_EQ(error.code, static_cast<int>(SSZipArchiveErrorCode::FailedToWriteFile)) << codeAndText(error);
        EXPECT_TRUE(delegate.calls.empty());
        EXPECT_EQ(readFile(destination / "img/logo.png"), "logo");
    }
}
