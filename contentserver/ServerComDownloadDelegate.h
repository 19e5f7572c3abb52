#pragma once
// The delegate of one download session of ServerCom: it hands what the session reports to the
// shared ServerCom, together with what that download was started for (its DownloadContext).
//
// The session keeps its delegate until its task has ended, so this holds ServerCom weakly: a
// download that outlives ServerCom is heard by nobody. Runs on the session's delegate queue,
// the main queue, but for moveDownloadedFile, which the session calls on a thread of its own
// before: the finished file is moved where it is kept there, so the main queue never waits on
// the disk for it.

#include "contentserver/ServerCom.h"

#include <memory>

class ServerComDownloadDelegate final : public platform::UrlSessionDownloadDelegate {
public:
    // The folders the files go to are Config's as the download starts.
    ServerComDownloadDelegate(std::weak_ptr<ServerCom> serverCom, ServerCom::DownloadContext context)
        : serverCom_(std::move(serverCom)), folders_(ServerCom::DownloadFolders::current()), context_(std::move(context))
    {
    }

    void didWriteData(platform::UrlSession& session, platform::UrlSessionDownloadTask& task, std::int64_t bytesWritten,
                      std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override;
    std::optional<std::filesystem::path> moveDownloadedFile(platform::UrlSession& session,
                                                            platform::UrlSessionDownloadTask& task,
                                                            const std::filesystem::path& location) override;
    void didFinishDownloadingTo(platform::UrlSession& session, platform::UrlSessionDownloadTask& task,
                                const std::filesystem::path& location) override;
    void didCompleteWithError(platform::UrlSession& session, platform::UrlSessionDownloadTask& task,
                              const std::optional<platform::UrlError>& error) override;

private:
    const std::weak_ptr<ServerCom> serverCom_;
    const ServerCom::DownloadFolders folders_;
    ServerCom::DownloadContext context_;
};
