// The session delegate that only reports: what it answers to an authentication challenge, what
// its completion does with the sessions it awaits, and what it reports of a download.

#include "contentserver/DownloadSessionDelegate.h"
#include "contentserver/ServerCom.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using Disposition = platform::UrlSessionAuthChallengeDisposition;
using Level = Logger::Level;

namespace {

// A session that never sends anything: the delegate only reads its identifier.
class IdleSession final : public platform::UrlSession {
public:
    explicit IdleSession(std::string identifier) : UrlSession(configuration(std::move(identifier))) {}

protected:
    std::shared_ptr<platform::UrlSessionTask> dataTaskImpl(platform::UrlRequest, Finish) override { return nullptr; }
    std::shared_ptr<platform::UrlSessionTask> downloadTaskImpl(platform::UrlRequest,
                                                               std::shared_ptr<platform::DownloadFile>, Finish) override
    {
        return nullptr;
    }

private:
    static platform::UrlSessionConfiguration configuration(std::string identifier)
    {
        platform::UrlSessionConfiguration made;
        made.identifier = std::move(identifier);
        return made;
    }
};

class IdleDownloadTask final : public platform::UrlSessionDownloadTask {
public:
    explicit IdleDownloadTask(std::string url) { request_.url = std::move(url); }
    void cancel() override {}
    const platform::UrlRequest& originalRequest() const override { return request_; }
    std::optional<platform::HttpUrlResponse> response() const override { return std::nullopt; }

private:
    platform::UrlRequest request_;
};

} // namespace

TEST(DownloadSessionDelegate, serverComKeepsOneAttachedToNoSession)
{
    const DownloadSessionDelegate& delegate = *sharedServerCom().delegate;
    EXPECT_FALSE(delegate.handlerQueue);
    EXPECT_TRUE(delegate.targetView.expired());
    EXPECT_FALSE(delegate.progressView);
    EXPECT_FALSE(sharedServerCom().downloadTask.get());
    EXPECT_FALSE(sharedServerCom().reloadReady);
}

// A server that asks to be trusted is judged by the session itself, whatever the challenge
// carries: it is never trusted unseen, and the answer comes once, at once.
TEST(DownloadSessionDelegate, challengesGetTheSessionsDefaultHandling)
{
    DownloadSessionDelegate delegate;
    IdleSession session("full-");
    for (const bool hasServerTrust : {true, false}) {
        SCOPED_TRACE(hasServerTrust);
        std::vector<Disposition> answers;
        delegate.didReceive(session, {"content.example.org:8443", hasServerTrust},
                            [&](Disposition disposition) { answers.push_back(disposition); });
        EXPECT_EQ(std::vector<Disposition>{Disposition::performDefaultHandling}, answers);
    }
}

// The end of a background session's events forgets that session among those awaited; a session
// without identifier and a delegate without a map are left as they are.
TEST(DownloadSessionDelegate, finishedEventsForgetTheSessionAwaitedUnderItsIdentifier)
{
    using Awaited = std::map<std::string, bool>;
    const struct {
        const char* name;
        std::optional<Awaited> before;
        std::string identifier;
        std::optional<Awaited> after;
    } cases[] = {
        {"no map", std::nullopt, "lazy-?file=a.css", std::nullopt},
        {"no identifier", Awaited{{"", true}, {"full-", true}}, "", Awaited{{"", true}, {"full-", true}}},
        {"identifier awaited", Awaited{{"full-", true}, {"sync-?file=b", false}}, "full-", Awaited{{"sync-?file=b", false}}},
        {"identifier not awaited", Awaited{{"full-", true}}, "incremental-", Awaited{{"full-", true}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::LogCapture log;
        DownloadSessionDelegate delegate;
        delegate.handlerQueue = test.before;
        delegate.didFinishEvents(IdleSession(test.identifier));
        EXPECT_EQ(test.after, delegate.handlerQueue);
        // Checks a log line the delegate is asked to write: reporting is all it does here.
        EXPECT_TRUE(log.has(Level::Debug, "background session " + test.identifier + " finished events."));
        EXPECT_FALSE(log.contains(Level::Debug, "COMPLETE!!!"));
    }
}

// Checks the log lines the delegate is asked to write: reporting them is all these operations do.
TEST(DownloadSessionDelegate, reportsEachDownloadEventInTheLog)
{
    DownloadSessionDelegate delegate;
    IdleSession session("sync-?file=doc.pdf");
    IdleDownloadTask task("https://content.example.org/sync/doc.pdf");
    const std::string prefix = "session sync-?file=doc.pdf download task GET https://content.example.org/sync/doc.pdf";
    auto window = std::make_shared<testsupport::FakeWindow>();
    const struct {
        const char* name;
        std::function<void()> event;
        Level level;
        std::vector<std::string> lines;
    } cases[] = {
        {"invalid with an error", [&] { delegate.didBecomeInvalidWithError(session, platform::UrlError::make(platform::UrlErrorCode::cancelled)); },
         Level::Debug, {"session error: cancelled"}},
        {"invalid without an error", [&] { delegate.didBecomeInvalidWithError(session, std::nullopt); }, Level::Debug,
         {"session error: "}},
        {"finished", [&] { delegate.didFinishDownloadingTo(session, task, "/tmp/dl-1"); }, Level::Debug,
         {"session sync-?file=doc.pdf has finished the download task GET https://content.example.org/sync/doc.pdf "
          "of URL /tmp/dl-1"}},
        {"wrote, size known", [&] { delegate.didWriteData(session, task, 100, 250, 1000); }, Level::Debug,
         {prefix + " wrote an additional 100 bytes (total 250 bytes) out of an expected 1000 bytes.",
          "Progress: 0.250000"}},
        {"wrote, size unknown", [&] { delegate.didWriteData(session, task, 6000000, 6000000, -1); }, Level::Debug,
         {prefix + " wrote an additional 6000000 bytes (total 6000000 bytes) out of an expected -1 bytes.",
          "Progress: 0.991736"}},
        {"resumed without a view", [&] { delegate.didResumeAtOffset(session, task, 512, 0); }, Level::Debug,
         {prefix + " resumed at offset 512 bytes out of an expected 0 bytes."}},
        {"resumed with a view, size unknown",
         [&] {
             delegate.targetView = window->contentView();
             delegate.didResumeAtOffset(session, task, 512, 0);
         },
         Level::Error, {"Error: expectedTotalByte is 0"}},
        {"completed", [&] { delegate.didCompleteWithError(session, task, std::nullopt); }, Level::Debug,
         {"session sync-?file=doc.pdf download completed"}},
        {"failed", [&] { delegate.didCompleteWithError(session, task, platform::UrlError::make(platform::UrlErrorCode::timedOut)); },
         Level::Debug, {"session sync-?file=doc.pdf download failed with error The request timed out."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::LogCapture log;
        test.event();
        std::vector<std::string> written;
        for (const auto& entry : log.entries())
            if (entry.level == test.level)
                written.push_back(entry.message);
        EXPECT_EQ(test.lines, written);
    }

    // With a view and a known size a resumed download reports nothing.
    testsupport::LogCapture log;
    delegate.didResumeAtOffset(session, task, 512, 4096);
    EXPECT_TRUE(log.entries().empty());
}
