#include "contentserver/ServerCom.h"

#include "base/Config.h"
#include "base/LocalizedTexts.h"
#include "base/SharedInstances.h"
#include "base/WebRoot.h"
#include "logger/Logger.h"
#include "portable/FreeSpace.h"

namespace {

// A reply whose body goes to a file: an attachment the handling does not read.
bool streamsToFile(const platform::HttpUrlResponse& reply)
{
    return ServerCom::isFileReply(reply.headerFields) && !ServerCom::isReadReply(reply.headerFields);
}

} // namespace

ServerCom::ServerCom()
    : TMPWWWROOT(sharedConfig().WEBROOT + "-1")
    , SERVERCOM_ERROR_WRONG_URL(localizedString("SERVERCOM_ERROR_WRONG_URL"))
    , SERVERCOM_SERVER_ERROR(localizedString("SERVERCOM_SERVER_ERROR"))
    , NO_INTERNET(localizedString("NO_INTERNET"))
    , SC_DOWNLOAD_STARTED(localizedString("SC_DOWNLOAD_STARTED"))
    , SC_DOWNLOAD_FINISHED(localizedString("SC_DOWNLOAD_FINISHED"))
    , SC_UPDATE_FINISHED(localizedString("SC_UPDATE_FINISHED"))
    , SC_UPDATE_ERROR(localizedString("SC_UPDATE_ERROR"))
    , DOWNLOAD_UPDATE_FINISHED(localizedString("DOWNLOAD_UPDATE_FINISHED"))
    , VC_DL_ALREADY_RUNNING(localizedString("VC_DL_ALREADY_RUNNING"))
    , delegate(std::make_unique<DownloadSessionDelegate>())
    , packageInstaller(std::make_shared<PackageInstaller>(sharedWebRoot(), sharedConfig().tmpDirURL))
    , updateCheckDeadline_(platform::limits::updateCheckDeadline)
    , replyQueue_(platform::makeSerialQueue("servercall"))
    , replyMemory_(platform::MemoryBudget::make(platform::limits::serverCallRepliesInMemoryBytes))
{
}

bool ServerCom::willPerformHTTPRedirection(const platform::HttpUrlResponse& response,
                                           const platform::UrlRequest& newRequest)
{
    LOG_DEBUG("REDIRECT: AllHeaders " + response.headerFields.description());
    LOG_DEBUG("REQUEST DESC: " + newRequest.description());
    const auto location = response.headerFields.value("Location");
    if (location && location->find("http:") != std::string::npos) {
        LOG_DEBUG("Following redirect: " + *location);
        return true;
    }
    LOG_DEBUG("Will NOT follow redirect");
    return false;
}

void ServerCom::startDataTask(const std::string& identifier, Redirects redirects, platform::UrlRequest request,
                              platform::UrlSession::DataTaskCompletion completion)
{
    platform::UrlSessionConfiguration configuration;
    configuration.identifier = identifier;
    configuration.delegateQueue = replyQueue_;
    if (redirects == Redirects::serverRule) {
        configuration.willPerformHTTPRedirection = [this](const platform::HttpUrlResponse& response,
                                                          const platform::UrlRequest& newRequest) {
            return willPerformHTTPRedirection(response, newRequest);
        };
    }
    // A request without a body limit of its own is a server call's: an attachment whose body is
    // not read streams into the private folder, bounded by the file limit and the free disk
    // (without that folder it is refused); any other body is kept in memory within the text
    // limit, and all of them together within the server calls' allowance.
    if (!request.maximumBodyLength) {
        const std::filesystem::path folder = sharedConfig().tmpDirURL;
        configuration.downloadsFolder = folder;
        request.maximumBodyLength = [folder](const platform::HttpUrlResponse& reply) -> std::optional<std::int64_t> {
            if (!streamsToFile(reply))
                return platform::limits::serverCallReplyBytes;
            if (folder.empty()) {
                LOG_ERROR("no private folder for temporary files: the file a server call's reply carries is refused");
                return 0;
            }
            return platform::limits::withinFreeSpace(platform::limits::serverCallFileBytes,
                                                     platform::availableBytes(folder));
        };
        if (!folder.empty())
            request.bodyToFile = streamsToFile;
        request.memoryBudget = replyMemory_;
    }
    if (!request.minimumRate)
        request.minimumRate = minimumRate_;
    auto session = platform::makeUrlSession(std::move(configuration));
    if (!session) {
        // Completions run on the reply queue, as a session's would.
        replyQueue_->async([completion = std::move(completion)] {
            completion({std::nullopt, std::nullopt, platform::UrlError::make(platform::UrlErrorCode::unknown)});
        });
        return;
    }
    session->dataTask(std::move(request), std::move(completion));
}

ServerCom& sharedServerCom()
{
    return SharedInstances::get<ServerCom>();
}
