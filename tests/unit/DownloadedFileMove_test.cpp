// Where the server client keeps a finished download, moved on the session's thread before the
// main queue hears of it: a package under a name of its own in the program's temporary folder, a
// lazy file waiting beside the download for the web root's owner, a sync file in the sync folder.
// An error page, a name that leaves its folder and a package that can't be put in place stay for
// the session to remove, the last with the reason its task ends with.

#include "base/Config.h"
#include "contentserver/ServerCom.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

struct Moved {
    std::optional<fs::path> place;
    std::optional<std::string> error;
};

// Moves `file` as the session's thread does, off the main thread.
Moved moveOffTheMainThread(const std::string& identifier, int status, const fs::path& file,
                           ServerCom::DownloadContext context)
{
    platform::HttpUrlResponse response;
    response.statusCode = status;
    Moved moved;
    const auto folders = ServerCom::DownloadFolders::current();
    std::thread([&] {
        moved.place = ServerCom::moveDownloadedFile(identifier, response, file, folders, context);
        moved.error = context.moveError;
    }).join();
    return moved;
}

} // namespace

TEST(DownloadedFileMove, eachKindGoesWhereItIsKept)
{
    const Config& config = sharedConfig();
    const fs::path file = config.tmpDirURL / "webcontainer-download-test";
    // The folder the sync folder is made in, as the program has it.
    fs::create_directories(config.SYNCURL.parent_path());
    // A folder where the package's name would go makes its move fail.
    const auto blockPackages = [&] {
        for (int n = 1; n <= 64; ++n)
            fs::create_directories(config.tmpDirURL / ("update-" + std::to_string(n) + ".zip") / "in-the-way");
    };
    const struct {
        const char* name;
        std::string identifier;
        ServerCom::DownloadContext context;
        int status;
        std::function<void()> before;
        // Where the file is expected: its folder, and its name there (empty: any name of its own).
        std::optional<fs::path> folder;
        std::string fileName;
        bool failed;
    } cases[] = {
        {"a package", "full-", {DownloadKind::full, std::nullopt, std::nullopt, nullptr}, 200, {}, config.tmpDirURL,
         "", false},
        {"a lazy file", "lazy-http://127.0.0.1:9/a.js?file=a.js", {DownloadKind::lazy, "d/a%20b.js", std::nullopt, nullptr}, 200, {},
         config.tmpDirURL, "", false},
        {"a sync file", "sync-http://127.0.0.1:9/doc?file=report.pdf", {DownloadKind::sync, std::nullopt, std::nullopt, nullptr}, 200, {},
         config.SYNCURL, "report.pdf", false},
        {"an error page", "full-", {DownloadKind::full, std::nullopt, std::nullopt, nullptr}, 404, {}, std::nullopt,
         "", false},
        {"a sync name that leaves its folder", "sync-http://127.0.0.1:9/doc?file=..%2Fx", {DownloadKind::sync, std::nullopt, std::nullopt, nullptr},
         200, {}, std::nullopt, "", false},
        {"a package that can't be put in place", "full-", {DownloadKind::full, std::nullopt, std::nullopt, nullptr},
         200, blockPackages, std::nullopt, "", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(file, test.name);
        if (test.before)
            test.before();
        const Moved moved = moveOffTheMainThread(test.identifier, test.status, file, test.context);
        EXPECT_EQ(test.failed, moved.error.has_value());
        if (!test.folder) {
            EXPECT_FALSE(moved.place);
            EXPECT_EQ(test.name, readFile(file));
        } else {
            ASSERT_TRUE(moved.place);
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(*test.folder, moved.place->parent_path());
            EXPECT_NE(file, *moved.place);
            if (!test.fileName.empty()) {
                EXPECT_EQ(test.fileName, moved.place->filename());
            }
            EXPECT_EQ(test.name, readFile(*moved.place));
            fs::remove(*moved.place);
        }
        fs::remove(file);
    }
    for (int n = 1; n <= 64; ++n)
        fs::remove_all(config.tmpDirURL / ("update-" + std::to_string(n) + ".zip"));
}
