/*
 * Checks that WebRootSwap puts a fresh folder in place of a web root, or after an interrupted swap
 * restores one, and always leaves no folder aside. Each case builds www, www-old and www-1 in a
 * new temporary folder through given(). A folder's content is marked by the text of its
 * index.html. index() reads that text back, so each outcome compares as one optional string.
 */
#include "base/WebRootSwap.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The three sibling paths a swap touches: the live root, the place the old root is set aside, and
// the fresh copy.
struct Folders {
    fs::path webRoot, aside, fresh;
};

Folders given(const std::optional<std::string>& webRoot, const std::optional<std::string>& aside,
              const std::optional<std::string>& fresh)
{
    const fs::path base = testsupport::makeTemporaryFolder("swap");
    Folders f{base / "www", base / "www-old", base / "www-1"};
    // A folder gets an index.html only when its text is given, so nullopt stands for a folder
    // without one.
    auto fill = [](const fs::path& folder, const std::optional<std::string>& index) {
        if (index)
            writeFile(folder / "index.html", *index);
    };
    fill(f.webRoot, webRoot);
    fill(f.aside, aside);
    fill(f.fresh, fresh);
    return f;
}

std::optional<std::string> index(const fs::path& folder)
{
    // nullopt when the folder or its index.html is missing; otherwise the file's text.
    return fs::exists(folder / "index.html") ? std::optional(readFile(folder / "index.html")) : std::nullopt;
}

} // namespace

// Each case with the exchange in one step and, as on a file system that can't exchange, with two
// renames: the same outcome either way, and while the new root's version is applied the old root
// lies where the way taken puts it (where the fresh folder was, or aside).
TEST(WebRootSwap, ReplaceLeavesTheNewWebRootOrTheOldOne)
{
    // fails is whether replaceWith reports an error; expected is the live root's index once it
    // returns.
    struct Case {
        const char* scenario;
        std::optional<std::string> webRoot, aside, fresh;
        bool fails;
        std::optional<std::string> expected;
        // The root replaced, as it stands while the new one's version is applied.
        std::optional<std::string> replaced;
    };
    const std::vector<Case> cases = {
        {"an ordinary swap", "old", std::nullopt, "new", false, "new", "old"},
        {"no web root yet", std::nullopt, std::nullopt, "new", false, "new", std::nullopt},
        {"a stale folder aside", "old", "older", "new", false, "new", "old"},
        {"after a swap cut short between its renames", std::nullopt, "old", "new", false, "new", "old"},
        // The rename into place fails: the old web root is renamed back.
        {"the fresh copy is missing", "old", std::nullopt, std::nullopt, true, "old", std::nullopt},
    };
    // Its destructor turns the refusal off however the test leaves, including an ASSERT that
    // returns early, so the refusal does not carry into later tests.
    struct RefusalEnds {
        ~RefusalEnds() { WebRootSwap::refuseExchangeForTesting(false); }
    } refusalEnds;
    for (const bool refused : {false, true}) {
        WebRootSwap::refuseExchangeForTesting(refused);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.scenario) + (refused ? ", two renames" : ", one exchange"));
            const Folders f = given(c.webRoot, c.aside, c.fresh);
            // The outer optional is set only if the commit callback ran; the inner one is the
            // index seen at that moment.
            std::optional<std::optional<std::string>> atFresh, atAside, live;
            const auto committed = [&] {
                atFresh = index(f.fresh);
                atAside = index(f.aside);
                live = index(f.webRoot);
            };
            // replaceWith's result converts to true when it failed, so it must match fails.
            EXPECT_EQ(static_cast<bool>(WebRootSwap(f.webRoot).replaceWith(f.fresh, committed)), c.fails);
            EXPECT_EQ(index(f.webRoot), c.expected);
            EXPECT_FALSE(fs::exists(f.aside));
            if (c.fails) {
                // On failure the callback must not have run, so live stays unset.
                EXPECT_FALSE(live) << "the version of a root that is not in place was applied";
                continue;
            }
            EXPECT_FALSE(fs::exists(f.fresh));
            ASSERT_TRUE(live);
            EXPECT_EQ(*live, c.expected);
            // With the exchange the replaced root sits where the fresh folder was, with two
            // renames it sits aside: for "an ordinary swap" atFresh is "old" when not refused and
            // atAside is "old" when refused.
            EXPECT_EQ(*atFresh, refused ? std::nullopt : c.replaced);
            EXPECT_EQ(*atAside, refused ? c.replaced : std::nullopt);
        }
    }
}

TEST(WebRootSwap, RecoverFinishesWhatAnInterruptedSwapLeft)
{
    struct Case {
        const char* scenario;
        std::optional<std::string> webRoot, aside;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"old web root aside, none in place", std::nullopt, "old", "old"},
        {"new web root in place, old aside", "new", "old", "new"},
        {"nothing aside", "live", std::nullopt, "live"},
        {"no web root at all", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Folders f = given(c.webRoot, c.aside, std::nullopt);
        WebRootSwap swap(f.webRoot);
        // The aside path is the root's sibling named with "-old" appended, so www gives www-old.
        EXPECT_EQ(swap.asidePath(), f.aside);
        // A root in place is kept and the aside copy removed; with no root the aside copy becomes
        // the root again.
        swap.recover();
        EXPECT_EQ(index(f.webRoot), c.expected);
        EXPECT_FALSE(fs::exists(f.aside));
    }
}
