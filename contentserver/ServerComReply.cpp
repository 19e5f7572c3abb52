// Handling a server call's reply by its headers: cookies, a received file (put into the web root
// on its owner's queue), a script body, a landing page, the queued scripts.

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
#include "portable/FileTree.h"
#include "portable/FileURL.h"
#include "portable/HttpCookie.h"
#include "portable/TreeMerge.h"
#include "portable/URLComponents.h"
#include "portable/UTF8.h"
#include "portable/ZipArchive.h"

#include <cstdlib>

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

bool isScript(const std::string& contentType)
{
    return contentType == "application/javascript";
}

bool isXml(const std::string& contentType)
{
    return contentType.find("text/xml") != std::string::npos;
}

// How storing a received file ended: the code of the error alert to show, if any, and whether
// the reply's handling goes on (not after an archive that would not unpack).
struct StoredFile {
    std::optional<std::string> alert;
    bool goOn = true;
};

// A new file of the private folder that holds `bytes`, closed; nothing when none can be made.
std::shared_ptr<platform::DownloadFile> fileHolding(const std::string& bytes)
{
    const fs::path& folder = sharedConfig().tmpDirURL;
    auto file = folder.empty() ? nullptr : platform::DownloadFile::create(folder);
    if (!file || !file->write(bytes))
        return nullptr;
    file->close();
    return file;
}

// A new folder of the private folder, its path; nothing when none can be made.
std::optional<fs::path> makeAsideFolder()
{
    const fs::path& folder = sharedConfig().tmpDirURL;
    if (folder.empty())
        return std::nullopt;
    std::string pattern = (folder / "reply-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return fs::path(pattern);
}

// Unpacks the received archive beside the web root, in the private folder, and moves what it
// holds into the web root only when every entry was accepted and each has its place there
// (portable/TreeMerge.h): a refused archive leaves the web root as it was. Neither the archive
// nor its unpacked copy stays. On the web root's owner queue.
StoredFile unpackReceivedArchive(const ServerCom::ReplyBody& body)
{
    const auto archive = body.file ? body.file : fileHolding(body.data);
    const auto aside = archive ? makeAsideFolder() : std::nullopt;
    if (!aside) {
        LOG_ERROR("no room in the private folder for temporary files to unpack a received archive");
        return {"291", true};
    }
    platform::ZipError error;
    DeleteAfterUnzipDelegate deleteAfterUnzip;
    const bool unpacked = platform::ZipArchive::unzipFileAtPath(archive->path(), *aside, &error, &deleteAfterUnzip);
    // Refused, it goes all the same.
    if (!unpacked)
        archive->remove();
    const std::error_code merged = unpacked ? platform::mergeTreeInto(*aside, sharedConfig().WEBROOT) : std::error_code();
    platform::removeTree(*aside);
    if (!unpacked || merged) {
        LOG_ERROR("Error unzipping file " + platform::fileURLString(archive->path()) + " to " + sharedConfig().WEBROOT +
                  ": " + (unpacked ? merged.message() : error.localizedDescription));
        return {":280", false};
    }
    return {};
}

// Puts the received `body` at `file` of the web root, or unpacks it into the web root when its
// `name` ends in ".zip". On the web root's owner queue.
StoredFile storeReceivedFile(const platform::ContainedPath& file, const std::string& name,
                             const ServerCom::ReplyBody& body)
{
    const fs::path path = file.path();
    LOG_DEBUG("writing file to: " + path.string());
    if (body.file ? body.file->written() == 0 : body.data.empty())
        return {};
    // A ".zip" is unpacked by its name, also when its bytes happen to read as UTF-8 text.
    if (name.ends_with(".zip"))
        return unpackReceivedArchive(body);
    // What is there is replaced (a link itself, never its target).
    if (const auto error = body.file ? file.moveFrom(body.file->path()) : file.writeFile(body.data)) {
        LOG_ERROR("The file \u201c" + file.name() + "\u201d couldn\u2019t be saved: " + error.message() +
                  " writing file " + platform::fileURLString(path));
        return {"291", true};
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

bool ServerCom::isFileReply(const platform::HttpHeaderFields& headers)
{
    return headers.contains("Content-Type") && headers.contains("Content-Disposition");
}

bool ServerCom::isReadReply(const platform::HttpHeaderFields& headers)
{
    const auto contentType = headers.value("Content-Type");
    return contentType && (isScript(*contentType) || isXml(*contentType));
}

void ServerCom::parseHeader(const platform::HttpUrlResponse& response, const std::string& data,
                            std::function<void()> handled)
{
    parseHeader(response, std::make_shared<const ReplyBody>(ReplyBody{data, nullptr, nullptr}), std::move(handled));
}

void ServerCom::parseHeader(const platform::HttpUrlResponse& response, std::shared_ptr<const ReplyBody> body,
                            std::function<void()> handled)
{
    getAndStoreNonces(response);
    const platform::HttpHeaderFields& headers = response.headerFields;
    LOG_DEBUG("All Headers:  " + headers.description());
    if (!isFileReply(headers)) {
        actOnReply(response, body->data);
        if (handled)
            handled();
        return;
    }
    // The body, and its share of the server calls' memory, last until the handling has ended.
    receiveFile(*headers.value("Content-Disposition"), body,
                [weak = weak_from_this(), response, body, handled = std::move(handled)](bool goOn) {
                    if (const auto self = weak.lock(); self && goOn)
                        self->actOnReply(response, body->data);
                    if (handled)
                        handled();
                });
}

void ServerCom::actOnReply(const platform::HttpUrlResponse& response, const std::string& data)
{
    const platform::HttpHeaderFields& headers = response.headerFields;
    const PageReply page = latestPage();
    if (const auto contentType = headers.value("Content-Type")) {
        if (isScript(*contentType) && platform::isValidUTF8(data))
            page.runScript(data);
        else if (isXml(*contentType))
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

void ServerCom::receiveFile(const std::string& disposition, std::shared_ptr<const ReplyBody> body,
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
                           body = std::move(body), received = std::move(received)]() -> WebRoot::Answer {
        const StoredFile stored = storeReceivedFile(file, name, *body);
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
