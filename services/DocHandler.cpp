/*
 * Lets the user pick a file and copies it into the upload folder. presentPicker keeps the web view
 * and callback and shows the platform picker, whose callbacks hold the handler. documentsPicked
 * queues importPicked on the web root's write queue with copies of all it needs, since
 * importPicked is static and runs there. importPicked checks the first URL, the name and the size
 * limit, copies the file and returns a WebRoot::Answer closure: the page reply, a toast or an
 * alert. wasCancelled only dismisses the picker.
 */
#include "services/DocHandler.h"

#include "base/Config.h"
#include "base/FileHelpers.h"
#include "base/LocalizedTexts.h"
#include "base/PageReply.h"
#include "base/UIHelpers.h"
#include "base/WebRoot.h"
#include "logger/Logger.h"
#include "platform/Platform.h"
#include "platform/Toast.h"
#include "portable/Check.h"
#include "portable/ContainedPath.h"
#include "portable/FileURL.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <utility>

namespace {

void toastAtBottom(const std::string& text)
{
    // Two seconds, at the bottom of the screen.
    platform::showToast(text, std::chrono::milliseconds(2000), platform::ToastPosition::bottom);
}

// `format` with its "%llu" replaced by `value`.
std::string formatted(std::string format, std::uint64_t value)
{
    // Only the first "%llu" is replaced; a format without one comes back unchanged.
    if (const auto at = format.find("%llu"); at != std::string::npos)
        format.replace(at, 4, std::to_string(value));
    return format;
}

} // namespace

std::shared_ptr<DocHandler> DocHandler::create(const std::vector<std::string>& documentTypes)
{
    // Only the exact one-element list counts: {"public.image", "public.movie"} offers every file.
    const bool images = documentTypes == std::vector<std::string>{"public.image"};
    return std::shared_ptr<DocHandler>(new DocHandler(images ? platform::DocumentTypes::image : platform::DocumentTypes::item));
}

DocHandler::DocHandler(platform::DocumentTypes types)
    : PH_ERROR_ON_UPLOAD_CHOOSE(localizedString("PH_ERROR_ON_UPLOAD_CHOOSE")),
      DH_UPLD_TOO_BIG(localizedString("DH_UPLD_TOO_BIG")),
      types_(types)
{
}

void DocHandler::presentPicker(const std::shared_ptr<platform::WebView>& webView, std::optional<std::string> callback)
{
    platform::requireMainThread();
    this->webView = webView;
    callbackValue = std::move(callback);
    const auto& make = platform::current().makeDocumentPicker;
    // picker_ holds the picker until a choice or a cancel.
    picker_ = make ? make(types_) : nullptr;
    if (!picker_) {
        LOG_ERROR("no document picker on this platform");
        return;
    }
    // The handlers keep this handler alive while the picker is shown.
    picker_->present(
        webView, [self = shared_from_this()](std::vector<std::string> urls) { self->documentsPicked(urls); },
        [self = shared_from_this()] { self->wasCancelled(); });
}

std::optional<std::uint64_t> DocHandler::maxUploadSize()
{
    const auto text = sharedConfig().defaults.string("maxuploadsize");
    std::uint64_t limit = 0;
    if (text && !text->empty()) {
        // The whole text must be a decimal number that fits in 64 bits: "10MB", " 10" or an
        // overflowing value give no limit.
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), limit);
        if (error == std::errc{} && end == text->data() + text->size())
            return limit;
    }
    LOG_ERROR("FIXME: no maxuploadsize found");
    return std::nullopt;
}

void DocHandler::documentsPicked(const std::vector<std::string>& urls)
{
    // Releases the picker once it has answered; the import itself no longer touches this object.
    picker_.reset();
    // The upload folder is in the web root: the copy is made on its owner's queue, so an install
    // under way can't lose it, and the page hears of it once it is there.
    sharedWebRoot().write([urls, page = PageReply(webView, callbackValue), chooseError = PH_ERROR_ON_UPLOAD_CHOOSE,
                           tooBig = DH_UPLD_TOO_BIG] { return importPicked(urls, page, chooseError, tooBig); });
}

WebRoot::Answer DocHandler::importPicked(const std::vector<std::string>& urls, const PageReply& page,
                                         const std::string& chooseError, const std::string& tooBig)
{
    const auto& folder = sharedConfig().UPLOADURL;
    // This toast is shown even if the page's web view is gone, unlike the later failures.
    if (!saveCreateDir(folder))
        return [chooseError] { toastAtBottom(chooseError); };
    // An empty choice gets no answer at all.
    if (urls.empty())
        return {};
    // The toast of a failed choice, when the page's web view is still there.
    const WebRoot::Answer showChooseError = [chooseError, webView = page.webView()] {
        if (!webView.expired())
            toastAtBottom(chooseError);
    };
    // Only the first URL is imported; any others are ignored.
    const std::string& url = urls.front();
    LOG_DEBUG("import result : " + url);
    const auto source = platform::pathFromFileURL(url);
    if (!source) {
        LOG_ERROR("Wrong URL (not file): " + url);
        return showChooseError;
    }
    struct stat attributes {};
    if (::stat(source->c_str(), &attributes) != 0) {
        LOG_ERROR("Error writing Image file: " + std::error_code(errno, std::generic_category()).message());
        return showChooseError;
    }
    const auto size = static_cast<std::uint64_t>(attributes.st_size);
    const std::string name = source->filename().string();
    // The name goes through the one rule for names inside a folder ("..", "" and the like are refused).
    const auto destination = platform::ContainedPath::make(folder, name);
    if (!destination) {
        LOG_ERROR("Error writing Image file: the name \"" + name + "\" cannot be used");
        return showChooseError;
    }
    if (const auto limit = maxUploadSize(); limit && size > *limit) {
        // The limit is shown in whole mebibytes, rounded down: 10485760 bytes show as 10, anything
        // under 1048576 as 0.
        return [message = formatted(tooBig, *limit >> 20)] {
            showAlert(JS_ALERT_TITLES().at("ERROR"), message, AlertButton{localizedString("OK"), {}});
        };
    }
    const auto fail = [&](const std::error_code& error) {
        LOG_ERROR("Error writing Image file: " + error.message());
        return showChooseError;
    };
    struct stat existing {};
    // Going by what entryStatus reports, the destination entry is removed before the copy; a
    // failed removal ends the import with the toast.
    if (!destination->entryStatus(existing)) {
        if (const auto error = destination->remove())
            return fail(error);
    }
    LOG_DEBUG("writing file " + name + " to " + destination->path().string());
    // A copy of its own: the user's file stays where it is, whatever file system it is on.
    if (const auto error = destination->copyFrom(*source))
        return fail(error);
    // The replace handler turns invalid UTF-8 in the name into replacement characters instead of
    // throwing.
    const std::string answer =
        R"({"filePath":)" + nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        + R"(, "fileType":"other"})";
    return [page, answer] { page.send(answer); };
}

void DocHandler::wasCancelled()
{
    LOG_DEBUG("Document Picker view was cancelled");
    // exchange empties picker_ first, so a repeated cancel finds nothing to dismiss.
    if (const auto picker = std::exchange(picker_, nullptr))
        picker->dismiss();
}
