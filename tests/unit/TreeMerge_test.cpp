// Putting an unpacked tree into a folder that already holds files: what lands, and what is
// refused before anything moves.

#include "portable/TreeMerge.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <system_error>

namespace fs = std::filesystem;
using testsupport::folderContents;
using testsupport::writeFile;
using Contents = std::map<std::string, std::string>;

namespace {

struct Case {
    const char* scenario;
    // Makes the tree and the folder it goes into.
    std::function<void(const fs::path& tree, const fs::path& into)> make;
    // The error of a refusal; none: the merge succeeds.
    std::errc refusal;
    // What the folder holds after a merge that succeeds, besides what it held.
    Contents gained;
};

constexpr std::errc none{};

} // namespace

TEST(TreeMerge, landsWholeOrRefusesBeforeAnythingMoves)
{
    const std::vector<Case> cases = {
        {"new files and folders, and files over files and links",
         [](const fs::path& tree, const fs::path& into) {
             writeFile(tree / "a.txt", "new a");
             writeFile(tree / "sub/deep/b.txt", "new b");
             writeFile(tree / "over-link.txt", "new c");
             fs::create_symlink("sub/deep/b.txt", tree / "link");
             writeFile(into / "sub/kept.txt", "kept");
             fs::create_symlink("sub/kept.txt", into / "over-link.txt");
         },
         none,
         {{"a.txt", "new a"},
          {"sub/deep", "<folder>"},
          {"sub/deep/b.txt", "new b"},
          {"over-link.txt", "new c"},
          {"link", "-> sub/deep/b.txt"}}},
        {"a folder through a link to a folder inside, when the tree holds no link",
         [](const fs::path& tree, const fs::path& into) {
             writeFile(tree / "pages/new.html", "new");
             writeFile(into / "v2/pages/old.html", "old");
             fs::create_directory_symlink("v2/pages", into / "pages");
         },
         none, {{"v2/pages/new.html", "new"}}},
        {"a file where a folder stands",
         [](const fs::path& tree, const fs::path& into) {
             writeFile(tree / "first.txt", "first");
             writeFile(tree / "keep", "file");
             writeFile(into / "keep/inside.txt", "inside");
         },
         std::errc::is_a_directory, {}},
        {"a folder where a file stands",
         [](const fs::path& tree, const fs::path& into) {
             writeFile(tree / "first.txt", "first");
             writeFile(tree / "name/inner.txt", "inner");
             writeFile(into / "name", "file");
         },
         std::errc::not_a_directory, {}},
        {"a folder through a link that leads out",
         [](const fs::path& tree, const fs::path& into) {
             writeFile(tree / "first.txt", "first");
             writeFile(tree / "out/evil.txt", "evil");
             fs::create_directories(into.parent_path() / "elsewhere");
             fs::create_directory_symlink("../elsewhere", into / "out");
         },
         std::errc::cross_device_link, {}},
        // The tree's link was checked where "a" was a folder of its own; through the folder's
        // link to the root it would sit one level higher and lead out.
        {"a folder through a link, when the tree holds a link",
         [](const fs::path& tree, const fs::path& into) {
             writeFile(tree / "first.txt", "first");
             writeFile(tree / "x.txt", "x");
             fs::create_directories(tree / "a");
             fs::create_symlink("../x.txt", tree / "a/l");
             fs::create_directory_symlink(".", into / "a");
         },
         std::errc::not_a_directory, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const fs::path home = testsupport::makeTemporaryFolder("merge");
        const fs::path tree = home / "tree";
        const fs::path into = home / "root";
        fs::create_directories(tree);
        fs::create_directories(into);
        c.make(tree, into);
        Contents expected = folderContents(into);
        const auto error = platform::mergeTreeInto(tree, into);
        if (c.refusal != none) {
            EXPECT_EQ(std::make_error_code(c.refusal), error) << error.message();
        } else {
            EXPECT_FALSE(error) << error.message();
            for (const auto& [path, content] : c.gained)
                expected[path] = content;
        }
        EXPECT_EQ(expected, folderContents(into));
        // Nothing went through a link out of the folder.
        if (fs::exists(home / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(home / "elsewhere"));
        }
    }
}
