/*
 * Drives one libcurl easy handle for one request: the constructor maps a UrlRequest onto handle
 * options, and libcurl then calls the static receiveHeader, receiveBody and progressed callbacks
 * with this object. Header lines build the current reply's fields; at the blank line that ends a
 * final reply the body limit is fixed and onReplyStart is asked. Body pieces are bounded, then
 * handed to onBodyData or kept in a string charged to a memory-budget share. Callbacks abort by
 * returning a short count and set flags that errorFor reads before the CURLcode.
 */
#include "platform/linux/CurlTransfer.h"

#include "portable/AsciiText.h"

#include <bit>
#include <cmath>

namespace platform {

CurlTransfer::CurlTransfer(const UrlRequest& request)
    : easy_(curl_easy_init())
    , bodyShare_(request.memoryBudget ? request.memoryBudget->share() : MemoryBudget::Share())
    , maximumBodyLength_(request.maximumBodyLength)
{
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    // Lets code holding only the easy handle get back to this transfer.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // Keeps libcurl from using signals for its time-outs, which a multithreaded process cannot
    // allow.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect replies end the transfer here; redirectUrl() reports where one points, so following
    // it is decided outside libcurl.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    // TLS is always verified: the peer's chain and the host name.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 is the libcurl setting that checks the certificate's name against the host.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // Every encoding libcurl can undo is offered and undone: callers see the plain body.
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");

    // Idle time-out: connecting may take that long, and so may any silence afterwards.
    const auto timeout = std::max<long>(1, static_cast<long>(request.timeoutInterval.count()));
    // The time-out is clamped to at least 1 ms because libcurl reads 0 as its default rather than
    // as no wait.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Under 1 byte per second for the time-out, rounded up to whole seconds, aborts: 1500 ms gives
    // 2 s, and 1 ms gives 1 s.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(timeout / 1000.0)));
    // Clamped to 1 ms because 0 would switch the total limit off.
    if (request.timeoutIntervalForResource)
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(request.timeoutIntervalForResource->count())));
    if (request.minimumRate) {
        rateWatch_.emplace(*request.minimumRate);
        // The progress callback runs only when NOPROGRESS is off, so only requests with a minimum
        // rate pay for it.
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progressed);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    }

    const std::string& method = request.httpMethod;
    if (request.httpBody) {
        // libcurl reads POSTFIELDS in place, so the body is copied into a member that lives as
        // long as the handle; the explicit size allows bytes after a NUL.
        requestBody_ = *request.httpBody;
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, requestBody_.data());
        // Another verb keeps the body but replaces the POST method name.
        if (method != "POST")
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // NOBODY sends HEAD and reads no body.
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        // An explicit empty body, so the POST is sent with a zero length.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The list must outlive the handle's use, since libcurl keeps the pointer; the destructor
    // frees it.
    for (const auto& [name, value] : request.headerFields.fields())
        headerList_ = curl_slist_append(headerList_, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before a body.
    if (!request.headerFields.contains("Expect"))
        headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::receiveHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::receiveBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CurlTransfer::~CurlTransfer()
{
    // The handle goes first because it still points at the header list.
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headerList_);
}

size_t CurlTransfer::receiveHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    // Every header byte counts toward the transfer rate that progressed() measures.
    transfer->headerBytes_ += static_cast<std::int64_t>(size * count);
    // A short count makes libcurl abort the transfer.
    return transfer->headerLine(std::string_view(data, size * count)) ? size * count : 0;
}

size_t CurlTransfer::receiveBody(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const std::string_view piece(data, size * count);
    // The limit holds wherever the body goes: a file on disk is bounded as memory is.
    if (transfer->bodyLimit_ && transfer->bodyBytes_ + static_cast<std::int64_t>(piece.size()) > *transfer->bodyLimit_) {
        transfer->exceededBodyLimit_ = true;
        return 0;
    }
    transfer->bodyBytes_ += static_cast<std::int64_t>(piece.size());
    // A false from the file sink aborts, and errorFor reports it as cannotWriteToFile.
    if (transfer->onBodyData)
        return transfer->onBodyData(piece) ? piece.size() : 0;
    // A piece the memory budget can't take is reported as too long as well.
    if (!transfer->keepInMemory(piece)) {
        transfer->exceededBodyLimit_ = true;
        return 0;
    }
    return piece.size();
}

bool CurlTransfer::keepInMemory(std::string_view piece)
{
    const std::size_t needed = body_.size() + piece.size();
    if (needed > body_.capacity()) {
        // The announced length at once; else the next power of two, so that a string's own
        // growth (by doubling) never takes more than twice what the body holds.
        const std::int64_t announced = expectedBodyLength();
        // Example: an announced 10000 with 4096 needed reserves 10000; with no announcement and
        // 5000 needed, bit_ceil gives 8192; a reply that sends more than it announced falls back
        // to bit_ceil.
        const std::size_t room = announced >= 0 && static_cast<std::size_t>(announced) >= needed
                                     ? static_cast<std::size_t>(announced)
                                     : std::bit_ceil(needed);
        // The budget is charged before the reserve, so nothing is allocated beyond what it grants.
        if (!bodyShare_.growTo(static_cast<std::int64_t>(room)))
            return false;
        body_.reserve(room);
        // What the string took beyond the room asked for, if anything.
        if (!bodyShare_.growTo(static_cast<std::int64_t>(body_.capacity())))
            return false;
    }
    body_.append(piece);
    return true;
}

std::shared_ptr<const MemoryBudget::Share> CurlTransfer::takeBodyShare()
{
    // The share moves into a shared pointer so that every copy of a DataTaskResult holds it;
    // bodyShare_ is left moved-from.
    return std::make_shared<const MemoryBudget::Share>(std::move(bodyShare_));
}

int CurlTransfer::progressed(void* self, curl_off_t, curl_off_t bodyReceived, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    // The body as it came off the wire, before its content encoding was undone, and every
    // header line so far.
    const std::int64_t received = transfer->headerBytes_ + static_cast<std::int64_t>(bodyReceived);
    if (!transfer->rateWatch_->tooSlow(std::chrono::steady_clock::now(), received))
        return 0;
    transfer->tooSlow_ = true;
    // A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK; tooSlow_ makes errorFor report
    // timedOut instead of cancelled.
    return 1;
}

bool CurlTransfer::headerLine(std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        // A new reply begins (after an interim "100 Continue", say): its own fields only.
        headerFields_ = {};
        setCookieLines_.clear();
        lastHeaderName_.clear();
        return true;
    }
    // Interim replies (status below 200) are skipped, so only a final reply, each redirect reply
    // included, fixes the body limit.
    if (line == "\r\n" || line == "\n") {
        // The blank line that ends a reply's header fields.
        if (statusCode() < 200)
            return true;
        if (maximumBodyLength_)
            bodyLimit_ = maximumBodyLength_(response());
        // Example: limit 1000 and Content-Length 5000 is refused before any body byte; an unknown
        // or encoded length (-1) is left to receiveBody.
        if (bodyLimit_ && expectedBodyLength() > *bodyLimit_) {
            exceededBodyLimit_ = true;
            return false;
        }
        // A false from onReplyStart aborts the transfer before its body.
        return !onReplyStart || onReplyStart();
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // A folded continuation of the previous field.
        auto more = trimmed(line);
        if (!lastHeaderName_.empty() && !more.empty()) {
            auto current = headerFields_.value(lastHeaderName_).value_or("");
            // Example: "X: a" followed by " b" gives "a b"; the text joins whatever value the
            // field already holds.
            headerFields_.set(lastHeaderName_, current + " " + std::string(more));
        }
        return true;
    }
    const auto colon = line.find(':');
    // Lines without a colon are ignored.
    if (colon == std::string_view::npos)
        return true;
    const std::string name(trimmed(line.substr(0, colon)));
    const std::string value(trimmed(line.substr(colon + 1)));
    if (name.empty())
        return true;
    // Repeated names join with ", "; lastHeaderName_ is remembered for folded lines.
    headerFields_.add(name, value);
    lastHeaderName_ = name;
    // Set-Cookie lines are also kept one per line, since the joined field can't be split back
    // apart.
    if (equalsIgnoringASCIICase(name, "Set-Cookie"))
        setCookieLines_.push_back(value);
    return true;
}

int CurlTransfer::statusCode() const
{
    long status = 0;
    // Stays 0 until a status line has arrived.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

std::int64_t CurlTransfer::expectedBodyLength() const
{
    const auto encoding = headerFields_.value("Content-Encoding");
    // With gzip, for example, Content-Length counts encoded bytes while the body arrives decoded,
    // so the length counts as unknown.
    if (encoding && !equalsIgnoringASCIICase(trimmed(*encoding), "identity"))
        return -1;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

HttpUrlResponse CurlTransfer::response() const
{
    HttpUrlResponse response;
    response.statusCode = statusCode();
    char* url = nullptr;
    // As libcurl follows no redirects, this is the URL this handle requested.
    if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        response.url = url;
    response.headerFields = headerFields_;
    response.setCookieLines = setCookieLines_;
    return response;
}

std::optional<std::string> CurlTransfer::redirectUrl() const
{
    char* url = nullptr;
    // libcurl's resolved Location target; nothing for a reply that is not a redirect.
    if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &url) == CURLE_OK && url)
        return std::string(url);
    return std::nullopt;
}

UrlError CurlTransfer::errorFor(CURLcode code) const
{
    // The flags go before the code because their aborts surface as CURLE_WRITE_ERROR or
    // CURLE_ABORTED_BY_CALLBACK.
    if (exceededBodyLimit_)
        return UrlError::make(UrlErrorCode::dataLengthExceedsMaximum);
    if (tooSlow_)
        return UrlError::make(UrlErrorCode::timedOut);
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return UrlError::make(UrlErrorCode::cancelled);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return UrlError::make(UrlErrorCode::unsupportedURL);
    case CURLE_URL_MALFORMAT:
        return UrlError::make(UrlErrorCode::badURL);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return UrlError::make(UrlErrorCode::cannotFindHost);
    case CURLE_COULDNT_CONNECT:
        return UrlError::make(UrlErrorCode::cannotConnectToHost);
    case CURLE_OPERATION_TIMEDOUT:
        return UrlError::make(UrlErrorCode::timedOut);
    case CURLE_PEER_FAILED_VERIFICATION:
        return UrlError::make(UrlErrorCode::serverCertificateUntrusted);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return UrlError::make(UrlErrorCode::secureConnectionFailed);
    case CURLE_WRITE_ERROR:
        return UrlError::make(UrlErrorCode::cannotWriteToFile);
    case CURLE_BAD_CONTENT_ENCODING:
        return UrlError::make(UrlErrorCode::cannotDecodeContentData);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return UrlError::make(UrlErrorCode::networkConnectionLost);
    default:
        return UrlError::make(UrlErrorCode::unknown);
    }
}

} // namespace platform
