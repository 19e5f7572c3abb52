// Handling a server call's reply by its headers: cookies, a received file (written on the web
// root's owner queue), a script body, a landing page, the queued scripts.

#include "contentserver/ServerCom.h"

#include "base/Config.h"
#include "base/LocalizedTexts.h"
#include "base/SharedInstances.h"
#include "base/UIHelpers.h"
#include "base/WebRoot.h"
#include "contentserver/DeleteAfterUnzipDelegate.h"
#include "logger/Logger.h"
#include "portable/AsciiText.h"
#include "portable/Dispatch.h"
#include "portable/FileURL.h"
#include "portable/HttpCookie.h"
#include "portable/URLComponents.h"
#include "portable/UTF8.h"
#include "portable/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

const platform::HttpCookie* firstCookieNamed(const std::vector<platform::HttpCookie>& cookies, const std::string& name)
{
    for (const auto& cookie : cookies)
        if (cookie.name == name)
            return &cookie;
    return nullptr;
}

// The file name of a Content-Disposition value: its second ";" piece, of that the second "="
// piece, without white space around it ("attachment; filename=a.txt" gives a.txt; quotation
// marks stay). Nothing when a piece is missing.
std::optional<std::string> fileNameOf(const std::string& disposition)
{
    auto nthPiece = [](const std::string& text, char separator, int n) -> std::optional<std::string> {
        std::size_t start = 0;
        for (int i = 0; i < n; ++i) {
            start = text.find(separator, start);
            if (start == std::string::npos)
                return std::nullopt;
            ++start;
        }
        return text.substr(start, text.find(separator, start) - start);
    };
    auto parameter = nthPiece(disposition, ';', 1);
    auto value = parameter ? nthPiece(*parameter, '=', 1) : std::nullopt;
    if (!value)
        return std::nullopt;
    return std::string(platform::trimmed(*value));
}

// Writes `bytes` to `file`, replacing what is there (a link itself, never its target); the
// reason when it fails.
std::optional<std::string> writeFile(const platform::ContainedPath& file, const std::string& bytes)
{
    if (const auto error = file.writeFile(bytes))
        return "The file \u201c" + file.name() + "\u201d couldn\u2019t be saved: " + error.message();
    return std::nullopt;
}

// How storing a received file ended: the code of the error alert to show, if any, and whether
// the reply's handling goes on (not after an archive that would not unpack).
struct StoredFile {
    std::optional<std::string> alert;
    bool goOn = true;
};

// Writes the received `data` to `file` of the web root and unpacks it there when its `name` ends
// in ".zip" (the archive itself goes then). On the web root's owner queue.
StoredFile storeReceivedFile(const platform::ContainedPath& file, const std::string& name, const std::string& data)
{
    const fs::path path = file.path();
    LOG_DEBUG("writing file to: " + path.string());
    if (data.empty())
        return {};
    if (const auto failure = writeFile(file, data)) {
        LOG_ERROR(*failure + " writing file " + platform::fileURLString(path));
        return {"291", true};
    }
    // A ".zip" is unpacked by its name, also when its bytes happen to read as UTF-8 text.
    if (name.ends_with(".zip")) {
        DeleteAfterUnzipDelegate deleteAfterUnzip;
        if (!platform::ZipArchive::unzipFileAtPath(path, sharedConfig().WEBROOT, nullptr, &deleteAfterUnzip)) {
            LOG_ERROR("Error unzipping file " + platform::fileURLString(path) + " to " + sharedConfig().WEBROOT);
            return {":280", false};
        }
    }
    return {};
}

} // namespace

void ServerCom::getAndStoreNonces(const platform::HttpUrlResponse& response)
{
    const auto cookies = platform::cookiesWithResponseHeaderFields(response.setCookieLines, response.url);
    if (cookies.empty())
        return;
    std::string list;
    for (const auto& cookie : cookies)
        list += (list.empty() ? "" : ", ") + cookie.description();
    LOG_DEBUG("Got cookies: [" + list + "]");

    if (const auto* cookie = firstCookieNamed(cookies, "nonces")) {
        const auto nonces = platform::removingPercentEncoding(cookie->value);
        LOG_DEBUG("Saving nonces: " + nonces.value_or("nil"));
        std::lock_guard lock(nonceMutex_);
        if (nonces)
            sharedConfig().defaults.set(NONCE_KEY, *nonces);
        else
            sharedConfig().defaults.remove(NONCE_KEY);
    }
    if (const auto* cookie = firstCookieNamed(cookies, "message")) {
        if (const auto message = platform::removingPercentEncoding(cookie->value)) {
            LOG_DEBUG("Got message from cookie: " + *message);
            platform::mainQueue().async([weak = weak_from_this(), message = *message] {
                if (const auto self = weak.lock())
                    self->showOkAlert(JS_ALERT_TITLES().at("INFO"), message);
            });
        }
    }
    if (const auto* cookie = firstCookieNamed(cookies, "script")) {
        if (const auto script = platform::removingPercentEncoding(cookie->value)) {
            LOG_DEBUG("cookie script found: " + *script);
            sharedConfig().stackOfJScript.lock()->push(*script);
        }
    }
}

void ServerCom::parseHeader(const platform::HttpUrlResponse& response, const std::string& data,
                            std::function<void()> handled)
{
    getAndStoreNonces(response);
    const platform::HttpHeaderFields& headers = response.headerFields;
    LOG_DEBUG("All Headers:  " + headers.description());
    const auto disposition = headers.value("Content-Type") ? headers.value("Content-Disposition") : std::nullopt;
    if (!disposition) {
        actOnReply(response, data);
        if (handled)
            handled();
        return;
    }
    auto body = std::make_shared<const std::string>(data);
    receiveFile(*disposition, body, [weak = weak_from_this(), response, body, handled = std::move(handled)](bool goOn) {
        if (const auto self = weak.lock(); self && goOn)
            self->actOnReply(response, *body);
        if (handled)
            handled();
    });
}

void ServerCom::actOnReply(const platform::HttpUrlResponse& response, const std::string& data)
{
    const platform::HttpHeaderFields& headers = response.headerFields;
    const PageReply page = latestPage();
    if (const auto contentType = headers.value("Content-Type")) {
        if (*contentType == "application/javascript" && platform::isValidUTF8(data))
            page.runScript(data);
        else if (contentType->find("text/xml") != std::string::npos)
            receiveUpdateReply(data);
    }

    if (const auto location = headers.value("Location")) {
        LOG_DEBUG("calling webview reload with landing page: " + *location);
        sharedNotificationCenter().post(bundleID(), this, {{"landingPage", *location}});
    } else {
        while (auto script = sharedConfig().stackOfJScript.lock()->pop()) {
            LOG_DEBUG("Calling jsCript after webview navigation: " + *script);
            page.runScript(*script);
        }
    }

    if (headers.value("Connection") == "close")
        LOG_ERROR("Server closed connection!");
}

void ServerCom::receiveFile(const std::string& disposition, std::shared_ptr<const std::string> data,
                            std::function<void(bool goOn)> received)
{
    const auto name = fileNameOf(disposition);
    if (!name || name->empty()) {
        LOG_ERROR("No filename found");
        fileReplyAlert("317");
        received(true);
        return;
    }
    // A received file belongs in the web root: a name that is refused there counts as no name.
    auto file = platform::ContainedPath::make(sharedConfig().WEBROOT, *name);
    if (!file) {
        LOG_ERROR("No filename found inside the web root: " + *name);
        fileReplyAlert("317");
        received(true);
        return;
    }
    LOG_DEBUG(" save " + *name);
    // Written on the web root's owner queue, after an install under way; the reply's handling
    // goes on, back on the reply queue, once the file is there.
    sharedWebRoot().write([weak = weak_from_this(), queue = replyQueue_, file = std::move(*file), name = *name,
                           data = std::move(data), received = std::move(received)]() -> WebRoot::Answer {
        const StoredFile stored = storeReceivedFile(file, name, *data);
        return [weak, queue, stored, received] {
            queue->async([weak, stored, received] {
                const auto self = weak.lock();
                if (self && stored.alert)
                    self->fileReplyAlert(*stored.alert);
                if (self && stored.goOn)
                    sharedNotificationCenter().post(bundleID(), self.get(), {{"filereceived", "true"}});
                received(stored.goOn);
            });
        };
    });
}

void ServerCom::receiveUpdateReply(const std::string& data)
{
    pugi::xml_document document;
    try {
        document = parseXML(data);
    } catch (const fetchAppXmlError& error) {
        LOG_DEBUG(std::string("Error parsing XML: ") + error.what());
        fileReplyAlert("340");
        return;
    }
    RequestProperties properties;
    properties.populate(document);
    if (platform::isValidUTF8(data))
        properties.xmlResponse = data;
    isPersonalization = true;
    if (!properties.jScript.empty())
        sharedConfig().stackOfJScript.lock()->push(properties.jScript);
    platform::mainQueue().async([weak = weak_from_this(), properties = std::move(properties)] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto screen = self->viewController.lock();
        if (!screen || !screen->screenView()) {
            LOG_ERROR("No Viewcontroller View!!!");
            return;
        }
        self->downloadUpdate(screen->screenView(), properties, "", "", std::nullopt, false);
    });
}

void ServerCom::fileReplyAlert(const std::string& code)
{
    // Weakly: the alert may come after a write into the web root, when this object may be gone.
    platform::mainQueue().async([weak = weak_from_this(), code] {
        if (const auto self = weak.lock())
            self->showOkAlert(JS_ALERT_TITLES().at("ERROR") + code, self->SC_UPDATE_ERROR);
    });
}

void ServerCom::showOkAlert(const std::string& title, const std::string& message)
{
    showAlert(title, message, AlertButton{localizedString("OK"), [weak = weak_from_this()] {
                  if (const auto self = weak.lock())
                      self->latestPage().hideAllLoading();
              }});
}
