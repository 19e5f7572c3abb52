/*
 * Forwards each event of one download session to ServerCom while it still exists, adding the
 * session's identifier, the task's reply and this download's context. The context is shared state:
 * moveDownloadedFile and didFinishDownloadingTo write its move and reply errors, which
 * didCompleteWithError then reads.
 */
#include "contentserver/ServerComDownloadDelegate.h"

// Only the running totals reach ServerCom; the size of this one write is dropped.
void ServerComDownloadDelegate::didWriteData(platform::UrlSession&, platform::UrlSessionDownloadTask&, std::int64_t,
                                             std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite)
{
    if (auto serverCom = serverCom_.lock())
        serverCom->didWriteData(totalBytesWritten, totalBytesExpectedToWrite);
}

std::optional<std::filesystem::path> ServerComDownloadDelegate::moveDownloadedFile(
    platform::UrlSession& session, platform::UrlSessionDownloadTask& task, const std::filesystem::path& location)
{
    // A download that outlives ServerCom is taken by nobody: the session removes its file.
    if (serverCom_.expired())
        return std::nullopt;
    // Uses the folders fixed when the delegate was made, not Config's folders at this moment.
    return ServerCom::moveDownloadedFile(session.configuration().identifier, task.response(), location, folders_,
                                         context_);
}

void ServerComDownloadDelegate::didFinishDownloadingTo(platform::UrlSession& session,
                                                       platform::UrlSessionDownloadTask& task,
                                                       const std::filesystem::path& location)
{
    if (auto serverCom = serverCom_.lock())
        serverCom->didFinishDownloadingTo(session.configuration().identifier, task.response(), location, context_);
}

void ServerComDownloadDelegate::didCompleteWithError(platform::UrlSession& session, platform::UrlSessionDownloadTask& task,
                                                     const std::optional<platform::UrlError>& error)
{
    // Compared by address, a lazy or sync task never matches, so it leaves a running package task
    // alone.
    auto serverCom = serverCom_.lock();
    if (!serverCom)
        return;
    // The package download that ends is no longer the running one.
    if (auto running = serverCom->downloadTask.lock(); running->get() == &task)
        running->reset();
    serverCom->didCompleteWithError(session.configuration().identifier, error, context_);
}
