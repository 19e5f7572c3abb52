// How a download task's end reaches its delegate: the file is closed, or for a failed download
// removed, before the end is posted to the delegate queue, on a thread of its own, so that a
// delegate queue that is the main queue never waits on the disk for it. The order the delegate
// hears and the file it is handed stay as they were.

#include "platform/UrlSession.h"
#include "portable/Dispatch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A session whose download tasks the test drives by hand: it keeps each task's file and the
// function that delivers its result.
class ScriptedSession final : public platform::UrlSession {
public:
    using UrlSession::UrlSession;

    std::shared_ptr<platform::DownloadFile> file;
    Finish finish;

protected:
    std::shared_ptr<platform::UrlSessionTask> dataTaskImpl(platform::UrlRequest, Finish) override { return nullptr; }
    std::shared_ptr<platform::UrlSessionTask> downloadTaskImpl(platform::UrlRequest,
                                                               std::shared_ptr<platform::DownloadFile> taken,
                                                               Finish delivered) override
    {
        file = std::move(taken);
        finish = std::move(delivered);
        return nullptr;
    }
};

class RecordingDelegate final : public platform::UrlSessionDownloadDelegate {
public:
    // With `keepAt` set, the finished file is moved there when the session offers it.
    std::optional<fs::path> moveDownloadedFile(platform::UrlSession&, platform::UrlSessionDownloadTask& task,
                                               const fs::path& location) override
    {
        if (!keepAt)
            return std::nullopt;
        calls.push_back("moveDownloadedFile");
        movedOnMainThread = platform::isMainThread();
        responseWhenMoved = task.response();
        fs::rename(location, *keepAt);
        return keepAt;
    }
    void didFinishDownloadingTo(platform::UrlSession&, platform::UrlSessionDownloadTask&, const fs::path& location) override
    {
        calls.push_back("didFinishDownloadingTo");
        std::ifstream in(location, std::ios::binary);
        contents = {std::istreambuf_iterator<char>(in), {}};
        this->location = location;
    }
    void didCompleteWithError(platform::UrlSession&, platform::UrlSessionDownloadTask&,
                              const std::optional<platform::UrlError>& taskError) override
    {
        calls.push_back("didCompleteWithError");
        error = taskError;
        fileLeftAtCompletion = !location.empty() && fs::exists(location);
        completed = true;
    }

    std::optional<fs::path> keepAt;
    bool movedOnMainThread = false;
    std::optional<platform::HttpUrlResponse> responseWhenMoved;
    std::vector<std::string> calls;
    std::string contents;
    fs::path location;
    std::optional<platform::UrlError> error;
    bool fileLeftAtCompletion = false;
    bool completed = false;
};

// Whether this process holds `path` open.
bool heldOpen(const fs::path& path)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored) == path)
            return true;
    }
    return false;
}

// Waits, without running the main loop, until `condition` holds; false after 10 s.
template <typename Condition>
bool waitOffTheMainLoop(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Download {
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ScriptedSession> session;
    std::shared_ptr<platform::UrlSessionDownloadTask> task;
};

Download start(const fs::path& downloadsFolder = {})
{
    Download download;
    platform::UrlSessionConfiguration configuration;
    configuration.downloadsFolder = downloadsFolder;
    configuration.delegateQueue = std::shared_ptr<platform::Queue>(std::shared_ptr<platform::Queue>(), &platform::mainQueue());
    configuration.downloadDelegate = download.delegate;
    download.session = std::make_shared<ScriptedSession>(std::move(configuration));
    platform::UrlRequest request;
    request.url = "http://127.0.0.1:1/package.zip";
    download.task = download.session->downloadTask(request);
    return download;
}

platform::HttpUrlResponse okReply()
{
    platform::HttpUrlResponse response;
    response.url = "http://127.0.0.1:1/package.zip";
    response.statusCode = 200;
    return response;
}

} // namespace

// A whole reply ends the download while the main loop is busy: the file is closed without the
// main loop's help, and once the loop runs the delegate gets the whole body, then the end, and
// the file it left is gone by then.
TEST(UrlSessionDownloadEnd, aFinishedDownloadsFileIsClosedOffTheMainLoop)
{
    auto download = start();
    auto& session = *download.session;
    ASSERT_TRUE(session.file);
    ASSERT_TRUE(session.file->startReply(11, true));
    // As /proc names the open file.
    const fs::path path = fs::canonical(session.file->path());
    ASSERT_TRUE(session.file->write("the package"));
    ASSERT_TRUE(heldOpen(path));

    // Taken out as a real session does, so that the task it holds does not outlive the test.
    std::exchange(session.finish, {})({std::nullopt, okReply(), std::nullopt});
    EXPECT_TRUE(waitOffTheMainLoop([&] { return !heldOpen(path); }));
    EXPECT_FALSE(download.delegate->completed);

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return download.delegate->completed; }));
    const auto& delegate = *download.delegate;
    EXPECT_EQ((std::vector<std::string>{"didFinishDownloadingTo", "didCompleteWithError"}), delegate.calls);
    EXPECT_EQ("the package", delegate.contents);
    EXPECT_EQ(path, fs::weakly_canonical(delegate.location));
    EXPECT_FALSE(delegate.error);
    EXPECT_FALSE(delegate.fileLeftAtCompletion);
    EXPECT_FALSE(fs::exists(path));
}

// A download cut short (cancelled from the main thread, as the page's code does) loses its
// partial file without the main loop's help; the delegate hears only the end, with the error.
TEST(UrlSessionDownloadEnd, aFailedDownloadsFileIsRemovedOffTheMainLoop)
{
    auto download = start();
    auto& session = *download.session;
    ASSERT_TRUE(session.file);
    ASSERT_TRUE(session.file->startReply(1 << 20, true));
    const fs::path path = fs::canonical(session.file->path());
    ASSERT_TRUE(session.file->write(std::string(64 * 1024, 'x')));

    download.task->cancel();
    EXPECT_TRUE(waitOffTheMainLoop([&] { return !fs::exists(path) && !heldOpen(path); }));
    EXPECT_FALSE(download.delegate->completed);
    // The transfer, still running, can't write into the file any more.
    EXPECT_FALSE(session.file->write("late piece"));

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return download.delegate->completed; }));
    const auto& delegate = *download.delegate;
    EXPECT_EQ((std::vector<std::string>{"didCompleteWithError"}), delegate.calls);
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(platform::UrlErrorCode::cancelled, delegate.error->code);
    // A result that comes after the cancellation is not heard.
    std::exchange(session.finish, {})({std::nullopt, okReply(), std::nullopt});
    platform::runMainLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(1u, download.delegate->calls.size());
}

// Starting a download, often on the main thread, touches no disk: the task's file is made in the
// downloads folder when the first reply starts (on the transfer's thread). A file that can't be
// made ends the task with cannotCreateFile.
TEST(UrlSessionDownloadEnd, theFirstReplyMakesTheFileNotTheStart)
{
    const fs::path folder = fs::temp_directory_path() / ("download-start-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const bool folderExists : {true, false}) {
        SCOPED_TRACE(folderExists ? "the folder exists" : "no folder");
        const fs::path downloads = folderExists ? folder : folder / "missing";
        auto download = start(downloads);
        auto& session = *download.session;
        ASSERT_TRUE(session.file);
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(folderExists, session.file->startReply(4, true));
        if (folderExists) {
            EXPECT_EQ(downloads, session.file->path().parent_path());
            EXPECT_TRUE(fs::exists(session.file->path()));
        }
        // What the transfer reports when the reply's start was refused.
        std::exchange(session.finish, {})(
            {std::nullopt, std::nullopt, platform::UrlError::make(platform::UrlErrorCode::cannotWriteToFile)});
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return download.delegate->completed; }));
        ASSERT_TRUE(download.delegate->error);
        EXPECT_EQ(folderExists ? platform::UrlErrorCode::cannotWriteToFile : platform::UrlErrorCode::cannotCreateFile,
                  download.delegate->error->code);
        EXPECT_TRUE(fs::is_empty(folder));
    }
    fs::remove_all(folder);
}

// A delegate that keeps the finished file moves it off the main loop, with the reply known, before
// the main loop hears the download finished; it is handed the file where it put it, which stays.
TEST(UrlSessionDownloadEnd, theDelegateMovesTheFinishedFileOffTheMainLoop)
{
    auto download = start();
    auto& session = *download.session;
    const fs::path kept = fs::temp_directory_path() / ("kept-download-" + std::to_string(::getpid()));
    download.delegate->keepAt = kept;
    ASSERT_TRUE(session.file->startReply(11, true));
    const fs::path path = session.file->path();
    ASSERT_TRUE(session.file->write("the package"));

    std::exchange(session.finish, {})({std::nullopt, okReply(), std::nullopt});
    EXPECT_TRUE(waitOffTheMainLoop([&] { return fs::exists(kept); }));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(download.delegate->completed);

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return download.delegate->completed; }));
    const auto& delegate = *download.delegate;
    EXPECT_EQ((std::vector<std::string>{"moveDownloadedFile", "didFinishDownloadingTo", "didCompleteWithError"}),
              delegate.calls);
    EXPECT_FALSE(delegate.movedOnMainThread);
    ASSERT_TRUE(delegate.responseWhenMoved);
    EXPECT_EQ(200, delegate.responseWhenMoved->statusCode);
    EXPECT_EQ(kept, delegate.location);
    EXPECT_EQ("the package", delegate.contents);
    EXPECT_FALSE(delegate.error);
    EXPECT_TRUE(delegate.fileLeftAtCompletion);
    fs::remove(kept);
}
