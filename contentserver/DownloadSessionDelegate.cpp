/*
 * Writes each download-session event to the debug log, naming a session by its configuration
 * identifier and a task by its original request's description. The only state any method changes
 * is handlerQueue: didFinishEvents hands a non-empty identifier to completionHandler, which erases
 * that entry when the map exists. targetView only chooses what didResumeAtOffset logs, and
 * progressView is not read in this file.
 */
#include "contentserver/DownloadSessionDelegate.h"

#include "contentserver/ServerCom.h"
#include "logger/Logger.h"

namespace {

// Sessions configured without an identifier describe as an empty string, which didFinishEvents
// relies on to tell them apart.
std::string describe(const platform::UrlSession& session)
{
    return session.configuration().identifier;
}

std::string describe(const platform::UrlSessionDownloadTask& task)
{
    return task.originalRequest().description();
}

} // namespace

void DownloadSessionDelegate::didBecomeInvalidWithError(const platform::UrlSession&,
                                                        const std::optional<platform::UrlError>& error)
{
    // An invalidation without an error logs the bare prefix.
    LOG_DEBUG("session error: " + (error ? error->localizedDescription : ""));
}

void DownloadSessionDelegate::didReceive(
    const platform::UrlSession&, const platform::UrlAuthenticationChallenge&,
    const std::function<void(platform::UrlSessionAuthChallengeDisposition)>& completionHandler) const
{
    // Whatever the challenge carries, the session judges the server itself: a server that its
    // verification refuses is never trusted here.
    completionHandler(platform::UrlSessionAuthChallengeDisposition::performDefaultHandling);
}

void DownloadSessionDelegate::didFinishDownloadingTo(platform::UrlSession& session,
                                                     platform::UrlSessionDownloadTask& task,
                                                     const std::filesystem::path& location)
{
    LOG_DEBUG("session " + describe(session) + " has finished the download task " + describe(task) + " of URL " +
              location.string());
}

void DownloadSessionDelegate::didWriteData(platform::UrlSession& session, platform::UrlSessionDownloadTask& task,
                                           std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                           std::int64_t totalBytesExpectedToWrite)
{
    LOG_DEBUG("session " + describe(session) + " download task " + describe(task) + " wrote an additional " +
              std::to_string(bytesWritten) + " bytes (total " + std::to_string(totalBytesWritten) +
              " bytes) out of an expected " + std::to_string(totalBytesExpectedToWrite) + " bytes.");
    // The percentage comes from ServerCom::downloadProgress on the running and expected totals;
    // this method does not check a zero or unknown expected size itself.
    LOG_DEBUG("Progress: " + std::to_string(ServerCom::downloadProgress(totalBytesWritten, totalBytesExpectedToWrite)));
}

void DownloadSessionDelegate::didResumeAtOffset(const platform::UrlSession& session,
                                                const platform::UrlSessionDownloadTask& task, std::int64_t fileOffset,
                                                std::int64_t expectedTotalBytes)
{
    // With the target view gone the resume is only logged; while it lives, a zero expected total
    // is logged as an error and any other resume writes nothing.
    if (targetView.expired()) {
        LOG_DEBUG("session " + describe(session) + " download task " + describe(task) + " resumed at offset " +
                  std::to_string(fileOffset) + " bytes out of an expected " + std::to_string(expectedTotalBytes) +
                  " bytes.");
    } else if (expectedTotalBytes == 0) {
        LOG_ERROR("Error: expectedTotalByte is 0");
    }
}

void DownloadSessionDelegate::didCompleteWithError(platform::UrlSession& session, platform::UrlSessionDownloadTask&,
                                                   const std::optional<platform::UrlError>& error)
{
    if (error)
        LOG_DEBUG("session " + describe(session) + " download failed with error " + error->localizedDescription);
    else
        LOG_DEBUG("session " + describe(session) + " download completed");
}

void DownloadSessionDelegate::didFinishEvents(const platform::UrlSession& session)
{
    LOG_DEBUG("background session " + describe(session) + " finished events.");
    // describe is called twice and yields the same identifier both times; an empty one skips
    // completionHandler, so no entry keyed by "" is ever erased from here.
    if (!describe(session).empty())
        completionHandler(describe(session));
}

void DownloadSessionDelegate::completionHandler(const std::string& identifier)
{
    if (!handlerQueue)
        return;
    // Erasing an identifier the map does not hold changes nothing, so a repeated or unknown
    // identifier is harmless.
    handlerQueue->erase(identifier);
    // Never true once the entry is erased: the completion stays silent.
    if (handlerQueue->contains(identifier))
        LOG_DEBUG("COMPLETE!!!");
}
