/*
 * Finishes an image download for preview and reports failure with an alert. showImageCompletion
 * checks the result, names the file from the server's Content-Disposition header (serverFileName)
 * or else from the current time, and writes it atomically into the configured temporary folder. It
 * then presents the preview at that file on the main queue. Every ending, whether failure, failed
 * write or success, sets the app state to FRESH.
 */
#include "webcontainer/ImageDownload.h"

#include "base/Config.h"
#include "base/TimestampFormatter.h"
#include "base/UIHelpers.h"
#include "logger/Logger.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "portable/ContainedPath.h"
#include "portable/Dispatch.h"

#include <string_view>

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
// The ASCII characters of Unicode's punctuation categories (symbols such as "+", "=", "$"
// are not among them).
constexpr std::string_view kPunctuation = "!\"#%&'()*,-./:;?@[\\]_{}";

std::string trimmed(const std::string& text, std::string_view characters)
{
    // If `text` holds only characters of `characters`, the result is the empty text.
    const auto first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return "";
    // Since `first` was found, find_last_not_of finds a position too, so the length is never
    // negative.
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// The piece of `text` after the first `separator` and before the next one; nothing when there
// is no second piece.
std::optional<std::string> secondPiece(const std::string& text, char separator)
{
    const auto start = text.find(separator);
    if (start == std::string::npos)
        return std::nullopt;
    const auto end = text.find(separator, start + 1);
    // With no further separator, the piece runs to the end of `text`.
    return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

void showDownloadFailure(const std::string& message)
{
    // The alert and the state change run on the main queue, whichever thread the download finishes
    // on.
    platform::mainQueue().async([message] {
        sharedConfig().appState = Config::appStateEnum::FRESH;
        platform::Alert alert;
        alert.title = "Alert";
        alert.message = message;
        alert.actions.push_back({"OK", platform::AlertAction::Style::Default, nullptr});
        const auto& application = platform::current().application;
        // Without an application delegate, key window or top view controller, no alert is shown,
        // but the state is still reset.
        if (auto* top = topViewController(application && application->delegate() ? application->delegate()->keyWindow()
                                                                                   : nullptr))
            top->present(std::move(alert));
    });
}

} // namespace

std::optional<std::string> serverFileName(const platform::HttpUrlResponse& response)
{
    const auto disposition = response.headerFields.value("Content-Disposition");
    if (!disposition || !response.headerFields.contains("Content-Type"))
        return std::nullopt;
    LOG_DEBUG("All SHOWIMAGE Headers:  " + response.headerFields.description());
    // Example: `attachment; filename="photo.jpg"` gives ` filename="photo.jpg"` here, then
    // `"photo.jpg"` after '='. Trimming white space and then punctuation strips the quotes,
    // leaving photo.jpg.
    const auto parameter = secondPiece(*disposition, ';');
    const auto value = parameter ? secondPiece(*parameter, '=') : std::nullopt;
    if (!value)
        return std::nullopt;
    std::string name = trimmed(trimmed(*value, kWhiteSpace), kPunctuation);
    // Only the part after the last '/' is kept, so a name such as "a/b.jpg" becomes "b.jpg".
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    LOG_DEBUG(" real server filename is " + name);
    return name;
}

void showImageCompletion(const platform::DataTaskResult& result, const std::weak_ptr<PreviewItems>& previewItems)
{
    // A result without a response is not treated as a failed status.
    const bool failedStatus = result.response && result.response->statusCode >= 400;
    if (result.error || !result.data || failedStatus) {
        showDownloadFailure(result.error ? result.error->localizedDescription : "Failed to download the image!");
        return;
    }
    Config& config = sharedConfig();
    std::string name = timestampFormatter().string(platform::now()) + ".jpg";
    if (result.response) {
        if (auto fromServer = serverFileName(*result.response))
            name = std::move(*fromServer);
    }
    // Without the program's own folder (see Config) the image has nowhere to go.
    const auto target = config.tmpDirURL.empty() ? std::nullopt : platform::ContainedPath::make(config.tmpDirURL, name);
    // The preview's own copy: a whole file or none, never one half written.
    if (!target || !config.fm.writeFileAtomically(target->path(), *result.data)) {
        // The state is reset here directly, not on the main queue, and no alert is shown.
        config.appState = Config::appStateEnum::FRESH;
        LOG_ERROR("could not write the image " + name + " to " + config.tmpDirURL.string());
        return;
    }
    platform::mainQueue().async([file = target->path(), previewItems] {
        sharedConfig().appState = Config::appStateEnum::FRESH;
        LOG_DEBUG("wrote file to " + file.string());
        // If the preview items are gone by now, the written file is not presented.
        if (auto items = previewItems.lock())
            items->present(items->indexOf(file));
    });
}
