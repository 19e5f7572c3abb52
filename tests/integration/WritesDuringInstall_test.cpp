// What the page and the content server write into the web root while an incremental package
// installs: held in the middle of its unpacking, the install swaps its staged copy in after the
// writes were asked for, and each write must be found in the new web root, answered only once
// it has landed there.

#include "app/AppDelegate.h"
#include "base/Config.h"
#include "base/SharedInstances.h"
#include "base/WebRoot.h"
#include "contentserver/ServerCom.h"
#include "portable/Dispatch.h"
#include "portable/FileURL.h"
#include "portable/ZipArchive.h"
#include "tests/support/ContentServerFixture.h"
#include "tests/support/FakeBridgeScreen.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipBuilder.h"
#include "webcontainer/CommandTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;
using Reply = testsupport::TestContentServer::Reply;
using namespace std::chrono_literals;

namespace {

// Holds the unpacking of one archive before its first entry until released: by then an
// incremental install has made its staging copy of the live web root.
class UnpackingGate {
public:
    explicit UnpackingGate(fs::path archive) : archive_(std::move(archive))
    {
        platform::ZipArchive::setEntryHookForTesting([this](const fs::path& archive, std::size_t entry) {
            if (archive != archive_ || entry != 0)
                return;
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~UnpackingGate()
    {
        release();
        platform::ZipArchive::setEntryHookForTesting({});
    }

    bool held() const
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const fs::path archive_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

class WritesDuringInstallTest : public testsupport::ContentServerFixture {
protected:
    WritesDuringInstallTest() { sharedServerCom().webView.set(screen.view); }

    // Dispatches the page's command as the bridge does, without waiting for anything.
    void ask(const std::string& command)
    {
        auto url = CommandURL::parse(command);
        ASSERT_TRUE(url) << command;
        bridgeCommandTable().dispatch(screen, std::move(*url));
    }
    // True once the page's function `callback` was called.
    bool heard(const std::string& callback) const
    {
        for (const auto& script : screen.view->scripts())
            if (script.starts_with(callback + "("))
                return true;
        return false;
    }
    static std::optional<std::string> nonces() { return sharedConfig().defaults.string("nonces"); }

    const fs::path webRoot = sharedConfig().WEBROOT;
    AppDelegate delegate;
    testsupport::FakeBridgeScreen screen;
};

} // namespace

// Each write used to go into the live web root at once, which the install's swap then deleted
// with everything written into it meanwhile; "internal.js"'s temporary name could be copied into
// the staging copy and stay there.
TEST_F(WritesDuringInstallTest, WritesAskedForDuringAnIncrementalInstallLandInTheNewWebRoot)
{
    writeFile(webRoot / "index.html", "old index");
    writeFile(webRoot / "file_a.txt", "moved along");
    const fs::path picked = testsupport::makeTemporaryFolder("picked") / "picked.txt";
    writeFile(picked, "the user's file");
    const fs::path zipped = testsupport::makeTemporaryFolder("zipped") / "unpacked.zip";
    testsupport::ZipBuilder().file("unzipped/u.txt", "from the zip").write(zipped);
    const std::string lazyKey = "?action=file&name=lazy.css&file=lazy.css";
    server.reply("/lazy.css", Reply().withBody("lazy body"));
    // Each file reply's nonce tells when its handling has begun.
    const auto attachment = [](const std::string& name, std::string body, const std::string& nonce) {
        return Reply()
            .withHeader("Content-Type", "application/octet-stream")
            .withHeader("Content-Disposition", "attachment; filename=" + name)
            .withCookie("nonces=" + nonce)
            .withBody(std::move(body));
    };
    server.replyInTurn("/app/server.php", {attachment("received.txt", "received", "n1"),
                                           attachment("unpacked.zip", readFile(zipped), "n2"),
                                           Reply().withHeader("Content-Type", "text/plain").withBody("ok")});

    struct Write {
        const char* what;
        std::function<void()> askForIt;
        // True once the write was asked for (for the ones that arrive from elsewhere).
        std::function<bool()> askedFor;
        // The page function that hears of it; "" for none.
        std::string callback;
        std::map<std::string, std::string> lands;
    };
    const auto now = [] { return true; };
    const std::vector<Write> writes = {
        {"moveFile", [&] { ask("moveFile?fromPath=&fromFileName=file_a.txt&toPath=moved&toFileName=file_b.txt&callback=moved"); },
         now, "moved", {{"moved/file_b.txt", "moved along"}}},
        {"a file chosen for upload", [&] {
             ask("showFileChooser?mode=file&callback=chosen");
             ASSERT_FALSE(fakes.pickers.empty());
             fakes.pickers.back()->pick({platform::fileURLString(picked)});
         }, now, "chosen", {{"upload/picked.txt", "the user's file"}}},
        {"a server call's file", [&] { ask("callServer?params=a%3D1&callback=receivedFile"); },
         [] { return nonces() == "n1"; }, "receivedFile", {{"received.txt", "received"}}},
        {"a server call's ZIP", [&] { ask("callServer?params=a%3D2&callback=receivedZip"); },
         [] { return nonces() == "n2"; }, "receivedZip", {{"unzipped/u.txt", "from the zip"}}},
        {"a lazy file", [&] {
             sharedServerCom().downloadUpdate({}, std::nullopt, server.url("/lazy.css"), lazyKey, "lazy-", false,
                                              "lazy.css");
         }, [&] {
             return std::any_of(finished.begin(), finished.end(),
                                [&](const auto& info) { return info.contains("storeKey"); });
         }, "", {{"lazy.css", "lazy body"}}},
        {"internal.js", [&] {
             sharedConfig().defaults.set(sharedConfig().USERNAME_KEY, "asked during the install");
             delegate.applicationDidBecomeActive(*fakes.application);
         }, now, "", {}},
    };

    const fs::path package = sharedConfig().tmpDirURL / "update.zip";
    testsupport::ZipBuilder()
        .file("index.html", "new index")
        .file("css/a.css", "a")
        .file("info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>cli_release</key><string>2</string></dict></plist>)")
        .write(package);
    UnpackingGate gate(package);
    ServerCom::DownloadContext context{DownloadKind::incremental, {}, {}, {}};
    sharedServerCom().installPackage(package, DownloadKind::incremental, context);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return gate.held(); }, 60s));

    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        write.askForIt();
        ASSERT_TRUE(platform::runMainLoopUntil(write.askedFor, 20s));
    }
    // The replies are handled in turn: once this one's answer is in, those before it were handled.
    ask("callServer?params=a%3D3&callback=lastCall");
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return heard("lastCall"); }, 20s));
    for (const auto& write : writes) {
        if (!write.callback.empty()) {
            EXPECT_FALSE(heard(write.callback)) << write.what << " was answered before it landed";
        }
    }

    gate.release();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return context.install->outcome.has_value(); }, 60s));
    EXPECT_EQ(context.install->outcome->result, PackageInstaller::Outcome::Result::installed);
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        if (!write.callback.empty()) {
            EXPECT_TRUE(platform::runMainLoopUntil([&] { return heard(write.callback); }, 20s));
        }
    }
    sharedWebRoot().changeNow([] {});
    platform::drainMainQueue();

    for (const auto& write : writes) {
        for (const auto& [file, content] : write.lands) {
            SCOPED_TRACE(std::string(write.what) + ": " + file);
            EXPECT_TRUE(fs::exists(webRoot / file)) << "lost with the old web root";
            if (fs::exists(webRoot / file)) {
                EXPECT_EQ(readFile(webRoot / file), content);
            }
        }
    }
    EXPECT_FALSE(fs::exists(webRoot / "file_a.txt"));
    EXPECT_FALSE(fs::exists(webRoot / "unpacked.zip"));
    EXPECT_NE(readFile(webRoot / "internal.js").find("INTERNAL_USER = 'asked during the install';"), std::string::npos)
        << readFile(webRoot / "internal.js");
    // The package's files are there too, with its settings.
    EXPECT_EQ(readFile(webRoot / "index.html"), "new index");
    EXPECT_EQ(readFile(webRoot / "css/a.css"), "a");
    EXPECT_EQ(sharedConfig().defaults.string("cli_release"), "2");
    for (const auto& entry : fs::directory_iterator(webRoot))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".internal.js")) << entry.path();
}
