#pragma once
// A download-session delegate that only reports what happens to its downloads in the log.
// ServerCom makes one and keeps it (ServerCom::delegate), but attaches it to no session: every
// download session has a ServerComDownloadDelegate, so none of these operations runs in the
// application.
//
// An authentication challenge gets the session's default handling: the server's certificate
// and host name are verified, never accepted unseen.
//
// Runs on whatever delegate queue a session would name; holds no lock, so one queue at a time.

#include "platform/ProgressView.h"
#include "platform/UrlSession.h"
#include "platform/View.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class DownloadSessionDelegate final : public platform::UrlSessionDownloadDelegate {
public:
    // The background sessions whose events are awaited, by identifier; nothing fills it.
    std::optional<std::map<std::string, bool>> handlerQueue;
    std::weak_ptr<platform::View> targetView;
    std::shared_ptr<platform::ProgressView> progressView;

    void didBecomeInvalidWithError(const platform::UrlSession& session, const std::optional<platform::UrlError>& error);
    // Answers `completionHandler` at once, always with the default handling.
    void didReceive(const platform::UrlSession& session, const platform::UrlAuthenticationChallenge& challenge,
                    const std::function<void(platform::UrlSessionAuthChallengeDisposition)>& completionHandler) const;
    void didFinishDownloadingTo(platform::UrlSession& session, platform::UrlSessionDownloadTask& task,
                                const std::filesystem::path& location) override;
    void didWriteData(platform::UrlSession& session, platform::UrlSessionDownloadTask& task, std::int64_t bytesWritten,
                      std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override;
    void didResumeAtOffset(const platform::UrlSession& session, const platform::UrlSessionDownloadTask& task,
                           std::int64_t fileOffset, std::int64_t expectedTotalBytes);
    void didCompleteWithError(platform::UrlSession& session, platform::UrlSessionDownloadTask& task,
                              const std::optional<platform::UrlError>& error) override;
    // The background session has delivered all its events; one with an identifier is done.
    void didFinishEvents(const platform::UrlSession& session);
    // Forgets the session `identifier` in handlerQueue; nothing without a map.
    void completionHandler(const std::string& identifier);
};
