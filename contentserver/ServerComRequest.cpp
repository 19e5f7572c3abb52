// Building the POST of a server call: the address, a URL-encoded form or a multipart form.

#include "contentserver/ServerCom.h"

#include "base/Config.h"
#include "base/ServerAddress.h"
#include "logger/Logger.h"
#include "portable/ContainedPath.h"
#include "portable/MimeTypes.h"
#include "portable/URLComponents.h"
#include "portable/UUID.h"


namespace fs = std::filesystem;

namespace {

// Each server call may take up to a minute before the request gives up.
constexpr std::chrono::seconds serverCallTimeout{60};

// Every failure to settle on an address, including missing API parameters, ends in this one error
// text, so the caller cannot tell these cases apart.
ServerCom::RequestOrError cannotFindHost()
{
    return {std::nullopt, platform::UrlError::make(platform::UrlErrorCode::cannotFindHost).localizedDescription};
}

// The same text serves a refused upload name and a file that cannot be read.
ServerCom::RequestOrError unreadable(const std::string& name)
{
    return {std::nullopt, "The file \u201c" + name + "\u201d couldn\u2019t be opened."};
}

// Any text that URLComponents can parse counts as an address; the host is not checked here.
bool isAddress(const std::string& text)
{
    return platform::URLComponents::parse(text).has_value();
}

// The file of an upload name: a plain name directly inside the upload folder, as the picker
// puts files there (no folder part, nothing cleaned away). It is resolved beneath the web root,
// "upload" included, so that neither the folder nor the file may lead out of it; where it leads
// is checked on reading.
std::optional<platform::ContainedPath> uploadFile(const std::string& name)
{
    const auto plain = platform::ContainedPath::make(sharedConfig().UPLOADURL, name);
    // The name must come back unchanged as the relative path and have no parent, so "photo.jpg"
    // passes while "sub/photo.jpg" is refused.
    if (!plain || plain->relative() != name || plain->parent())
        return std::nullopt;
    const fs::path& upload = sharedConfig().UPLOADURL;
    // With UPLOADURL ".../upload" and name "a.png", the path is made from ".../" plus
    // "upload/a.png", so the upload folder's own name is part of the checked path.
    return platform::ContainedPath::make(upload.parent_path(), upload.filename().string() + "/" + name);
}

// A file name as a quoted multipart header value: its quotation marks and line breaks are
// percent-escaped, as browsers send them, so the name can't end the header early.
std::string quotedHeaderValue(const std::string& value)
{
    // For example, the file name a"b.txt becomes "a%22b.txt", with surrounding quotation marks
    // added.
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += "%22";
        else if (c == '\r')
            quoted += "%0D";
        else if (c == '\n')
            quoted += "%0A";
        else
            quoted += c;
    }
    return quoted + "\"";
}

std::string describe(const std::map<std::string, std::string>& fields)
{
    std::string text = "[";
    for (const auto& [name, value] : fields)
        text += (text.size() > 1 ? ", \"" : "\"") + name + "\": \"" + value + "\"";
    return text + "]";
}

} // namespace

// The address comes from externalSyncUrl when one is given, otherwise from the stored server URL.
// A usable upload name switches the body from a URL-encoded form to a multipart form.
ServerCom::RequestOrError ServerCom::createRequest(const std::string& params, const std::string& nonEncoded,
                                                   const std::string& uploadFileName, const std::string& serverAction,
                                                   const std::string& externalSyncUrl)
{
    const auto apiParams = makeApiParams();
    if (!apiParams)
        return cannotFindHost();

    platform::UrlRequest request;
    if (!externalSyncUrl.empty()) {
        // An external address is used only when the stored EXTERNAL_SERVERCALL_STRATEGY is exactly
        // "any"; any other value refuses the call.
        if (!isAddress(externalSyncUrl) || sharedConfig().defaults.string("EXTERNAL_SERVERCALL_STRATEGY") != "any") {
            LOG_ERROR("cant get external sync url " + externalSyncUrl);
            return cannotFindHost();
        }
        request.url = externalSyncUrl;
    } else {
        const auto stored = serverURL(false);
        if (!stored || !isAddress(*stored)) {
            LOG_ERROR("cant get stored server url");
            return cannotFindHost();
        }
        request.url = *stored;
    }
    request.timeoutInterval = serverCallTimeout;
    request.minimumRate = minimumRate_;
    request.httpMethod = "POST";
    const std::string action = serverAction.empty() ? VuApiParams::PARAM_ACTION_SERVERCALL : serverAction;

    // The text "null" is treated like an empty name, so no file is sent.
    if (uploadFileName.empty() || uploadFileName == "null") {
        request.headerFields.set("Content-Type", "application/x-www-form-urlencoded");
        request.headerFields.set("Accept", "application/json");
        std::string body = "app=" + apiParams->app + "&" + VuApiParams::PARAM_ACTION + "=" + action +
                           apiParams->queryString(true);
        // If encoding fails, params is sent with an empty value.
        if (!params.empty())
            body += "&params=" + urlEncode(params).value_or("");
        // nonEncoded is appended as given, with no "&" and no encoding added.
        if (!nonEncoded.empty())
            body += nonEncoded;
        request.httpBody = body;
        LOG_DEBUG("sending post String " + body + " to " + request.description());
        return {std::move(request), ""};
    }

    const auto file = uploadFile(uploadFileName);
    if (!file)
        return unreadable(uploadFileName);
    // A fresh UUID makes it unlikely that the boundary text occurs inside a field or the file.
    const std::string boundary = "Boundary-" + platform::makeUUIDString();
    request.headerFields.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    // The multipart form always sends the server-call action, and its params go in raw, without
    // URL encoding.
    std::map<std::string, std::string> fields = {
        {"app", apiParams->app},
        {"uuid", apiParams->uuid},
        {"app_version", apiParams->app_version},
        {"os_version", apiParams->os_version},
        {"lang", apiParams->lang},
        {"action", VuApiParams::PARAM_ACTION_SERVERCALL},
        {"nonce", apiParams->nonce},
        {"otp", apiParams->otp},
    };
    if (!params.empty())
        fields["params"] = params;
    // The one upload goes under the field name "file".
    auto body = multipartBody(&fields, "file", {*file}, boundary);
    if (!body.body)
        return {std::nullopt, body.errorDescription};
    request.httpBody = std::move(body.body);
    LOG_DEBUG("sending multipart form data with parameters: " + describe(fields) + " to " + request.description());
    return {std::move(request), ""};
}

ServerCom::BodyOrError ServerCom::multipartBody(const std::map<std::string, std::string>* fields,
                                                const std::string& fileFieldName,
                                                const std::vector<platform::ContainedPath>& files,
                                                const std::string& boundary) const
{
    constexpr const char* crlf = "\r\n";
    std::string body;
    if (fields) {
        for (const auto& [name, value] : *fields) {
            // Fields with an empty name are left out; a null map sends only files.
            if (name.empty())
                continue;
            body += "--" + boundary + crlf;
            body += "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf;
            body += value + crlf;
        }
    }
    for (const auto& file : files) {
        std::error_code error;
        // Each file is read whole into memory. The first file that cannot be read drops the entire
        // body.
        const auto bytes = file.readFile(error);
        if (!bytes)
            return {std::nullopt, unreadable(file.name()).errorDescription};
        const fs::path path = file.path();
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"" + fileFieldName + "\"; filename=" +
                quotedHeaderValue(path.filename().string()) + crlf;
        body += "Content-Type: " + mimeType(path) + crlf + crlf;
        body += *bytes + crlf;
    }
    // The closing delimiter is the boundary with "--" on both sides.
    body += "--" + boundary + "--" + crlf;
    return {std::move(body), ""};
}

std::string ServerCom::mimeType(const fs::path& path) const
{
    const std::string extension = path.extension().string();
    // The extension includes its dot, so a size below 2 means no extension or a bare ".". For
    // example, "a." gives octet-stream, while "photo.png" looks up "png".
    if (extension.size() < 2)
        return "application/octet-stream";
    return platform::preferredMimeType(extension.substr(1)).value_or("application/octet-stream");
}
