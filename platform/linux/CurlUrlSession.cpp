#include "platform/linux/CurlUrlSession.h"

#include "platform/linux/CurlMulti.h"
#include "portable/Dispatch.h"

namespace platform {
namespace {

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request that following a redirect sends: 303, and 301 or 302 after a POST, turn into a GET
// without body; 307 and 308 repeat the method and the body.
UrlRequest redirectedRequest(const UrlRequest& request, int status, const std::string& location)
{
    UrlRequest next = request;
    next.url = location;
    const bool toGet = status == 303 || ((status == 301 || status == 302) && request.httpMethod == "POST");
    if (toGet && request.httpMethod != "HEAD") {
        next.httpMethod = "GET";
        next.httpBody.reset();
        next.headerFields.remove("Content-Type");
        next.headerFields.remove("Content-Length");
    }
    return next;
}

} // namespace

// One data or download task across its redirects. The running transfer holds the task; the task
// holds the transfer only weakly, so a finished exchange frees both. A download task writes each
// reply's body to its file instead of memory; a data task does so for a reply its request's
// bodyToFile chooses, into a file of the session's downloads folder made for it.
class CurlDataTask final : public UrlSessionTask, public std::enable_shared_from_this<CurlDataTask> {
public:
    CurlDataTask(std::shared_ptr<CurlUrlSession> session, std::shared_ptr<DownloadFile> file, UrlSession::Finish finish)
        : session_(std::move(session)), file_(std::move(file)), finish_(std::move(finish))
    {
    }

    void send(UrlRequest request, int redirectsLeft)
    {
        // The whole task's time, redirects included: each exchange gets what is left of it.
        if (request.timeoutIntervalForResource) {
            const auto now = std::chrono::steady_clock::now();
            if (!deadline_)
                deadline_ = now + *request.timeoutIntervalForResource;
            request.timeoutIntervalForResource =
                std::max<std::chrono::milliseconds>(std::chrono::milliseconds(1),
                                                    std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now));
        }
        auto transfer = std::make_shared<CurlTransfer>(request);
        CurlTransfer* raw = transfer.get();
        if (file_)
            writeBodyToFile(*transfer);
        else if (request.bodyToFile)
            chooseBodyPlace(*transfer, request.bodyToFile);
        transfer->onEnd = [self = shared_from_this(), raw, request = std::move(request), redirectsLeft](CURLcode code) {
            self->ended(*raw, code, request, redirectsLeft);
        };
        {
            std::lock_guard lock(mutex_);
            if (cancelled_)
                return;
            transfer_ = transfer;
        }
        CurlMulti::shared().start(std::move(transfer));
    }

    void cancel() override
    {
        std::shared_ptr<CurlTransfer> running;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            running = transfer_.lock();
        }
        finish_({std::nullopt, std::nullopt, UrlError::make(UrlErrorCode::cancelled)});
        if (running)
            CurlMulti::shared().cancel(running);
    }

private:
    void writeBodyToFile(CurlTransfer& transfer)
    {
        // Fewer, larger pieces for bodies that may be large.
        curl_easy_setopt(transfer.handle(), CURLOPT_BUFFERSIZE, 256L * 1024L);
        transfer.onReplyStart = [file = file_, raw = &transfer] {
            // The redirect's address is known only once it has ended; its Location field now.
            const bool redirect = isRedirect(raw->statusCode()) && raw->headerFields().contains("Location");
            return file->startReply(raw->expectedBodyLength(), !redirect);
        };
        transfer.onBodyData = [file = file_](std::string_view piece) { return file->write(piece); };
    }

    // Asks `rule` once each reply's header fields are in whether its body goes to a file; the
    // first that does makes the task's reply file, which every later reply empties again.
    void chooseBodyPlace(CurlTransfer& transfer, std::function<bool(const HttpUrlResponse&)> rule)
    {
        // Fewer, larger pieces for bodies that may be large, as for a download.
        curl_easy_setopt(transfer.handle(), CURLOPT_BUFFERSIZE, 256L * 1024L);
        transfer.onReplyStart = [self = shared_from_this(), raw = &transfer, rule = std::move(rule)] {
            if (!rule(raw->response()))
                return true;
            if (!self->replyFile_)
                self->replyFile_ = DownloadFile::create(self->session_->configuration().downloadsFolder);
            const auto file = self->replyFile_;
            if (!file || !file->startReply(raw->expectedBodyLength(), true))
                return false;
            raw->onBodyData = [file](std::string_view piece) { return file->write(piece); };
            return true;
        };
    }

    void ended(CurlTransfer& transfer, CURLcode code, const UrlRequest& request, int redirectsLeft)
    {
        if (code != CURLE_OK) {
            const UrlError error = transfer.errorFor(code);
            if (!replyFile_) {
                finish_({std::nullopt, std::nullopt, error});
                return;
            }
            // The reply file goes before the task's end is told.
            globalQueue().async([file = std::move(replyFile_), finish = finish_, error] {
                file->remove();
                finish({std::nullopt, std::nullopt, error});
            });
            return;
        }
        // A data task's reply file, when this reply's body is in it; else it goes.
        std::shared_ptr<DownloadFile> replyFile = transfer.onBodyData ? replyFile_ : nullptr;
        if (replyFile_ && !replyFile)
            discard(std::move(replyFile_));
        HttpUrlResponse response = transfer.response();
        // A download's body is in its file, and so is that of a data task's reply sent to one.
        std::optional<std::string> body;
        std::shared_ptr<const MemoryBudget::Share> bodyShare;
        if (!file_) {
            body = transfer.takeBody();
            bodyShare = transfer.takeBodyShare();
        }
        auto location = transfer.redirectUrl();
        if (!isRedirect(response.statusCode) || !location) {
            replyFile_.reset();
            finish_({std::move(body), std::move(response), std::nullopt, std::move(replyFile), std::move(bodyShare)});
            return;
        }
        if (redirectsLeft == 0) {
            finish_({std::nullopt, std::nullopt, UrlError::make(UrlErrorCode::tooManyRedirects)});
            return;
        }
        UrlRequest next = redirectedRequest(request, response.statusCode, *location);
        // Asked under the lock that cancel() takes before it delivers: the decision of a task
        // that is cancelled meanwhile comes before its completion, or not at all.
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return;
        session_->decideRedirect(response, next,
                                 [self = shared_from_this(), next, response, body = std::move(body),
                                  bodyShare = std::move(bodyShare), replyFile = std::move(replyFile),
                                  redirectsLeft](bool follow) mutable {
                                     if (follow) {
                                         self->send(std::move(next), redirectsLeft - 1);
                                         return;
                                     }
                                     self->replyFile_.reset();
                                     self->finish_({std::move(body), std::move(response), std::nullopt,
                                                    std::move(replyFile), std::move(bodyShare)});
                                 });
    }

    // Removes a reply file on a background thread: it may hold a large body, and this thread
    // runs every transfer.
    static void discard(std::shared_ptr<DownloadFile> file)
    {
        globalQueue().async([file = std::move(file)] { file->remove(); });
    }

    std::shared_ptr<CurlUrlSession> session_;
    // Download tasks only.
    std::shared_ptr<DownloadFile> file_;
    // A data task's file for the bodies its request sends to a file; used by one exchange at a
    // time.
    std::shared_ptr<DownloadFile> replyFile_;
    UrlSession::Finish finish_;
    std::mutex mutex_;
    std::weak_ptr<CurlTransfer> transfer_;
    bool cancelled_ = false;
    // When the task must have ended; set by its first exchange. One exchange at a time.
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

std::shared_ptr<UrlSessionTask> CurlUrlSession::dataTaskImpl(UrlRequest request, Finish finish)
{
    auto self = std::static_pointer_cast<CurlUrlSession>(shared_from_this());
    auto task = std::make_shared<CurlDataTask>(std::move(self), nullptr, std::move(finish));
    task->send(std::move(request), maximumRedirects);
    return task;
}

std::shared_ptr<UrlSessionTask> CurlUrlSession::downloadTaskImpl(UrlRequest request, std::shared_ptr<DownloadFile> file,
                                                                 Finish finish)
{
    auto self = std::static_pointer_cast<CurlUrlSession>(shared_from_this());
    auto task = std::make_shared<CurlDataTask>(std::move(self), std::move(file), std::move(finish));
    task->send(std::move(request), maximumRedirects);
    return task;
}

} // namespace platform
