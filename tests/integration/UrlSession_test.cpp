// The libcurl URL session against the loopback content server.

#include "platform/UrlSession.h"
#include "platform/linux/CurlUrlSession.h"
#include "tests/support/TestContentServer.h"
#include "tests/support/TestEnvironment.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using platform::DataTaskResult;
using platform::HttpUrlResponse;
using platform::UrlErrorCode;
using platform::UrlRequest;
using testsupport::TestContentServer;
using Reply = testsupport::TestContentServer::Reply;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What one completion handler saw: the result, plus where it ran. Both place flags are sampled
// inside the handler because the queue and thread can only be checked from there.
struct Outcome {
    DataTaskResult result;
    bool onSessionQueue = false;
    bool onMainThread = false;
};

// Runs one data task and waits for its completion.
Outcome run(platform::UrlSession& session, UrlRequest request)
{
    // The handler fills this promise on the session's queue while the calling thread blocks on its
    // future. It captures the promise and the session by reference, which relies on run waiting
    // below before it returns.
    std::promise<Outcome> done;
    session.dataTask(std::move(request), [&](DataTaskResult result) {
        // Queue and thread are read inside the handler. Read after the future is ready, they would
        // describe the test thread instead of the delivering one.
        done.set_value({std::move(result), session.delegateQueue().isCurrent(), platform::isMainThread()});
    });
    auto future = done.get_future();
    // A 20 second ceiling turns a task that never calls back into a thrown error instead of a hung
    // run.
    if (future.wait_for(20s) != std::future_status::ready)
        throw std::runtime_error("the data task never completed");
    return future.get();
}

// Built as the curl session but handed out as the base UrlSession, so every test goes through the
// interface only. Tests needing a redirect handler, downloads folder or similar pass a
// configuration.
std::shared_ptr<platform::UrlSession> makeSession(platform::UrlSessionConfiguration configuration = {})
{
    return std::make_shared<platform::CurlUrlSession>(std::move(configuration));
}

// Only the URL is set; method, headers, body, limits and budget keep UrlRequest's defaults until a
// caller changes them.
UrlRequest get(const std::string& url)
{
    UrlRequest request;
    request.url = url;
    return request;
}

} // namespace

// The server answers 201 with one field name sent twice in different case. The checks cover
// delivery on the delegate queue rather than the main thread, and case-blind header lookup.
TEST(UrlSession, deliversStatusHeadersAndBodyOnTheSessionQueue)
{
    TestContentServer server;
    server.reply("/data", Reply()
                               .withStatus(201)
                               .withHeader("Content-Type", "text/plain")
                               .withHeader("X-Thing", "one")
                               .withHeader("x-thing", "two")
                               .withBody("hello"));
    auto session = makeSession();

    // The query string is part of the address and must come back unchanged in response.url.
    auto outcome = run(*session, get(server.url("/data?a=1")));

    EXPECT_TRUE(outcome.onSessionQueue);
    EXPECT_FALSE(outcome.onMainThread);
    ASSERT_FALSE(outcome.result.error);
    ASSERT_TRUE(outcome.result.response);
    const HttpUrlResponse& response = *outcome.result.response;
    EXPECT_EQ(201, response.statusCode);
    EXPECT_EQ(server.url("/data?a=1"), response.url);
    EXPECT_EQ("hello", outcome.result.data.value_or("<none>"));
    EXPECT_EQ("text/plain", response.headerFields.value("content-type").value_or(""));
    EXPECT_EQ("text/plain", response.headerFields.value("CONTENT-TYPE").value_or(""));
    // A field sent twice reads as one, its values joined.
    EXPECT_EQ("one, two", response.headerFields.value("X-Thing").value_or(""));
}

// A POST with custom headers and a body of more than 4000 bytes; the server's record of the one
// request it saw is compared field by field.
TEST(UrlSession, sendsMethodHeadersAndBodyAsGiven)
{
    TestContentServer server;
    server.reply("/post", Reply().withBody("ok"));
    auto session = makeSession();
    UrlRequest request = get(server.url("/post"));
    request.httpMethod = "POST";
    request.headerFields.set("Content-Type", "application/x-www-form-urlencoded");
    request.headerFields.set("Accept", "application/json");
    // Large enough that a client asking "Expect: 100-continue" would do so.
    request.httpBody = "app=x&params=" + std::string(4000, 'p') + "\r\n\0end";

    // Passed as a copy so request.httpBody is still there to compare with what the server
    // received.
    auto outcome = run(*session, request);

    ASSERT_FALSE(outcome.result.error);
    auto requests = server.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("/post", requests[0].path);
    // Byte-for-byte equality, so the client must neither re-encode nor append to the body.
    EXPECT_EQ(*request.httpBody, requests[0].body);
    EXPECT_EQ("application/x-www-form-urlencoded", requests[0].header("Content-Type").value_or(""));
    EXPECT_EQ("application/json", requests[0].header("Accept").value_or(""));
    // No Cookie header either, since nothing in this session ever stored one.
    EXPECT_FALSE(requests[0].header("Expect"));
    EXPECT_FALSE(requests[0].header("Cookie"));
}

// Separates data present but empty, a successful reply with no body, from data absent, a transport
// failure with an error instead.
TEST(UrlSession, emptyBodyIsABodyAndATransportErrorHasNone)
{
    TestContentServer server;
    server.reply("/empty", Reply());
    auto session = makeSession();

    auto empty = run(*session, get(server.url("/empty")));
    ASSERT_FALSE(empty.result.error);
    ASSERT_TRUE(empty.result.data.has_value());
    EXPECT_EQ("", *empty.result.data);

    // A port nobody listens on: the server's own port once it is gone.
    int closedPort = 0;
    {
        // Its destructor runs at the closing brace, so the port it bound is closed before the
        // request below dials it.
        TestContentServer gone;
        closedPort = gone.port();
    }
    auto refused = run(*session, get("http://127.0.0.1:" + std::to_string(closedPort) + "/x"));
    EXPECT_TRUE(refused.onSessionQueue);
    EXPECT_FALSE(refused.result.data);
    EXPECT_FALSE(refused.result.response);
    ASSERT_TRUE(refused.result.error);
    // A refused connection maps to cannotConnectToHost, and the error still carries a readable
    // description.
    EXPECT_EQ(UrlErrorCode::cannotConnectToHost, refused.result.error->code);
    EXPECT_FALSE(refused.result.error->localizedDescription.empty());
}

// Two Set-Cookie lines whose values hold percent escapes. Each must come back verbatim and in
// order, and a later request to the same host must carry no Cookie header.
TEST(UrlSession, keepsSetCookieLinesRawAndNeverSendsCookies)
{
    TestContentServer server;
    server.reply("/cookies", Reply()
                                  .withCookie("nonces=a%3Bb; Path=/")
                                  .withCookie("message=Hello%20there; HttpOnly")
                                  .withBody("x"));
    auto session = makeSession();

    auto first = run(*session, get(server.url("/cookies")));
    // A second request to the same host is what would send cookies back if the session kept any.
    auto second = run(*session, get(server.url("/cookies")));

    ASSERT_TRUE(first.result.response);
    EXPECT_EQ((std::vector<std::string>{"nonces=a%3Bb; Path=/", "message=Hello%20there; HttpOnly"}),
              first.result.response->setCookieLines);
    ASSERT_TRUE(second.result.response);
    auto requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_FALSE(requests[1].header("Cookie"));
}

TEST(UrlSession, asksBeforeFollowingARedirect)
{
    TestContentServer server;
    server.reply("/moved", Reply().withStatus(302).withHeader("Location", server.url("/target")).withBody("moved"));
    server.reply("/target", Reply().withBody("arrived"));
    // Appended on the session's queue and read only after run returns; the future orders the write
    // before the read.
    std::vector<std::string> asked;
    // Atomic because the test flips it between tasks while the handler reads it on the session's
    // queue.
    std::atomic<bool> follow = true;
    std::atomic<bool> askedOnQueue = false;
    // Declared before the configuration so the handler can capture it by reference. It is assigned
    // after, and the handler only runs once a task is under way.
    std::shared_ptr<platform::UrlSession> session;
    platform::UrlSessionConfiguration configuration;
    configuration.willPerformHTTPRedirection = [&](const HttpUrlResponse& redirect, const UrlRequest& next) {
        // Records the redirect's Location and the next request's description, for example
        // "<target> GET <target>". This checks both where it goes and the method it will use.
        asked.push_back(redirect.headerFields.value("Location").value_or("") + " " + next.description());
        askedOnQueue = session->delegateQueue().isCurrent();
        return follow.load();
    };
    session = makeSession(configuration);
    UrlRequest post = get(server.url("/moved"));
    post.httpMethod = "POST";
    post.httpBody = "a=1";

    auto followed = run(*session, post);
    ASSERT_TRUE(followed.result.response);
    EXPECT_EQ(200, followed.result.response->statusCode);
    EXPECT_EQ("arrived", followed.result.data.value_or(""));
    ASSERT_EQ(1u, asked.size());
    // A POST answered with 302 goes on as a GET.
    EXPECT_EQ(server.url("/target") + " GET " + server.url("/target"), asked[0]);
    EXPECT_TRUE(askedOnQueue);

    // With follow false, the 302 itself becomes the result, its own body included, and the target
    // is not fetched.
    follow = false;
    auto refused = run(*session, post);
    ASSERT_TRUE(refused.result.response);
    EXPECT_EQ(302, refused.result.response->statusCode);
    EXPECT_EQ("moved", refused.result.data.value_or(""));
    auto requests = server.requests();
    // Three requests in order: the first POST to /moved, its followed GET to /target, then the
    // second POST to /moved that was not followed.
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("GET", requests[1].method);
    EXPECT_EQ("/target", requests[1].path);
    EXPECT_EQ("/moved", requests[2].path);
}

TEST(UrlSession, timesOutAfterSilenceAndCanBeCancelled)
{
    TestContentServer server;
    // The server waits 5 seconds before answering, far past the 1 second timeout set below.
    server.reply("/slow", Reply().withBody("late").withDelay(5s));
    auto session = makeSession();

    UrlRequest request = get(server.url("/slow"));
    request.timeoutInterval = 1s;
    auto timedOut = run(*session, request);
    ASSERT_TRUE(timedOut.result.error);
    EXPECT_EQ(UrlErrorCode::timedOut, timedOut.result.error->code);
    EXPECT_FALSE(timedOut.result.data);

    std::promise<DataTaskResult> done;
    // Keeps the task handle that run discards, so this task can be cancelled.
    auto task = session->dataTask(get(server.url("/slow")), [&](DataTaskResult result) { done.set_value(std::move(result)); });
    // Two requests means this one, after the timed-out one, has reached the server. Cancel then
    // interrupts a transfer in progress, not one still unsent.
    ASSERT_TRUE(server.waitForRequests(2));
    task->cancel();
    auto future = done.get_future();
    // Three seconds, under the server's five-second delay, so readiness shows cancel ended the
    // task, not the reply arriving.
    ASSERT_EQ(std::future_status::ready, future.wait_for(3s));
    auto cancelled = future.get();
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(UrlErrorCode::cancelled, cancelled.error->code);
}

TEST(UrlSession, refusesAddressesThatAreNotHttp)
{
    auto session = makeSession();
    // A file: address yields unsupportedURL with no data.
    auto outcome = run(*session, get("file:///etc/hostname"));
    ASSERT_TRUE(outcome.result.error);
    EXPECT_EQ(UrlErrorCode::unsupportedURL, outcome.result.error->code);
    EXPECT_FALSE(outcome.result.data);
}

TEST(UrlSession, runsManyTasksSideBySide)
{
    TestContentServer server;
    server.reply("/pause", Reply().withBody("done").withDelay(300ms));
    auto session = makeSession();
    constexpr int count = 24;
    // Atomics because handlers update them on the session's queue while the test thread reads the
    // totals.
    std::atomic<int> succeeded = 0;
    std::promise<void> all;
    std::atomic<int> remaining = count;
    for (int i = 0; i < count; ++i) {
        // Each task gets its own query string so the 24 requests stay distinct at the server.
        session->dataTask(get(server.url("/pause?i=" + std::to_string(i))), [&](DataTaskResult result) {
            if (result.data == "done")
                ++succeeded;
            // Only the handler that brings remaining to zero sets the promise, so set_value runs
            // once.
            if (--remaining == 0)
                all.set_value();
        });
    }
    ASSERT_EQ(std::future_status::ready, all.get_future().wait_for(20s));
    EXPECT_EQ(count, succeeded.load());
}

// A server whose certificate no authority signed is refused.
TEST(UrlSession, verifiesServerCertificates)
{
    // A self-signed certificate for 127.0.0.1, made here.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    ASSERT_TRUE(key);
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    // X509_sign gives the signature's size, 0 on failure.
    ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);

    httplib::SSLServer tls(certificate, key);
    tls.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("secret", "text/plain"); });
    // Binds loopback on a port the system picks, so the port is known before the server thread
    // starts.
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { tls.listen_after_bind(); });
    // Spins until the server thread is accepting, so the request cannot reach the port before
    // listening starts.
    while (!tls.is_running())
        std::this_thread::sleep_for(1ms);
    auto session = makeSession();

    auto outcome = run(*session, get("https://127.0.0.1:" + std::to_string(port) + "/"));

    // Stopped and joined before any assertion. A failing ASSERT returns early, and a
    // still-joinable std::thread being destroyed calls std::terminate.
    tls.stop();
    thread.join();
    X509_free(certificate);
    EVP_PKEY_free(key);
    EXPECT_FALSE(outcome.result.data);
    ASSERT_TRUE(outcome.result.error);
    EXPECT_EQ(UrlErrorCode::serverCertificateUntrusted, outcome.result.error->code);
}

// A body longer than the request allows ends the task while the server still has most of it to
// send: the reply is never read whole. The limit may depend on the reply's header fields.
TEST(UrlSession, bodiesBeyondTheirLimitAreRefusedBeforeTheyAreRead)
{
    constexpr std::size_t MiB = 1 << 20;
    TestContentServer server;
    // Each limited reply is 300 MiB in 64 KiB pieces with no pause, far past either limit. The
    // flag chooses whether its length is announced.
    const auto held = [](bool announceLength) {
        return TestContentServer::Stream{300 * MiB, 64 * 1024, 0ms, announceLength, 2 * MiB};
    };
    server.reply("/announced", Reply().withStream(held(true)));
    server.reply("/chunked", Reply().withStream(held(false)));
    // The attachment has the same piece size but is only 3 MiB long, with no announced length.
    server.reply("/attachment", Reply().withHeader("Content-Disposition", "attachment; filename=a.bin")
                                    .withStream({3 * MiB, 64 * 1024, 0ms, false, std::nullopt}));
    auto session = makeSession();
    for (const char* path : {"/announced", "/chunked", "/attachment"}) {
        SCOPED_TRACE(path);
        UrlRequest request = get(server.url(path));
        // The limit is picked from the reply's headers. The attachment gets 4 MiB, so its 3 MiB
        // passes; the other two get 1 MiB, which they pass long before their 300 MiB end.
        request.maximumBodyLength = [](const HttpUrlResponse& reply) -> std::optional<std::int64_t> {
            return reply.headerFields.contains("Content-Disposition") ? 4 * MiB : 1 * MiB;
        };
        const auto outcome = run(*session, request);
        if (std::string(path) == "/attachment") {
            ASSERT_TRUE(outcome.result.data);
            EXPECT_EQ(3 * MiB, outcome.result.data->size());
            continue;
        }
        ASSERT_TRUE(outcome.result.error);
        EXPECT_EQ(UrlErrorCode::dataLengthExceedsMaximum, outcome.result.error->code);
        EXPECT_FALSE(outcome.result.data);
    }
}

// A reply its request sends to a file keeps none of its body in memory: the result hands over
// the file, closed, in the session's downloads folder, which goes with the result's last copy. A
// redirect's own body is no part of it; a reply beyond its limit leaves no file once its end is
// told.
TEST(UrlSession, repliesSentToAFileArriveInOne)
{
    constexpr std::size_t MiB = 1 << 20;
    TestContentServer server;
    // 3 MiB with X-File, which the bodyToFile predicate below uses to pick a file over memory.
    server.reply("/file", Reply().withHeader("X-File", "1").withStream({3 * MiB, 64 * 1024, 0ms, false, std::nullopt}));
    server.reply("/text", Reply().withBody("in memory"));
    // The redirect carries X-File and a body of its own. With no redirect handler set, the session
    // follows it, and only the followed reply's 3 MiB reaches the file.
    server.reply("/moved", Reply().withStatus(302).withHeader("X-File", "1").withHeader("Location", server.url("/file"))
                               .withBody("the redirect's own body"));
    server.reply("/long", Reply().withHeader("X-File", "1").withStream({300 * MiB, 64 * 1024, 0ms, false, 2 * MiB}));
    // A fresh folder given as downloadsFolder, so the file's placement and removal can be checked
    // there.
    const fs::path folder = testsupport::makeTemporaryFolder("replies");
    platform::UrlSessionConfiguration configuration;
    configuration.downloadsFolder = folder;
    auto session = makeSession(configuration);
    struct Case {
        const char* path;
        // The body's bytes when it arrives in a file; none: in memory.
        std::optional<std::size_t> fileBytes;
    };
    for (const Case& c : {Case{"/file", 3 * MiB}, Case{"/text", std::nullopt}, Case{"/moved", 3 * MiB}}) {
        SCOPED_TRACE(c.path);
        UrlRequest request = get(server.url(c.path));
        request.bodyToFile = [](const HttpUrlResponse& reply) { return reply.headerFields.contains("X-File"); };
        auto outcome = run(*session, request);
        ASSERT_FALSE(outcome.result.error);
        ASSERT_TRUE(outcome.result.data);
        if (!c.fileBytes) {
            EXPECT_EQ("in memory", *outcome.result.data);
            EXPECT_FALSE(outcome.result.file);
            continue;
        }
        // A reply sent to a file still has data, but empty; its bytes are only in the file.
        EXPECT_EQ("", *outcome.result.data);
        ASSERT_TRUE(outcome.result.file);
        const fs::path path = outcome.result.file->path();
        EXPECT_EQ(folder, path.parent_path());
        // Compared with the server's generated pattern of the same length, so every byte of the
        // stream reached the file.
        EXPECT_EQ(TestContentServer::patternBytes(0, *c.fileBytes), testsupport::readFile(path));
        // A write that fails shows the handle was closed before the result handed it over.
        EXPECT_FALSE(outcome.result.file->write("more")) << "the file was left open";
        outcome.result = {};
        EXPECT_FALSE(fs::exists(path));
    }

    UrlRequest request = get(server.url("/long"));
    request.bodyToFile = [](const HttpUrlResponse&) { return true; };
    // A 1 MiB limit on a 300 MiB reply that goes to a file. The limit holds for file bodies too,
    // and the partial file is gone, leaving the folder empty.
    request.maximumBodyLength = [](const HttpUrlResponse&) { return std::optional<std::int64_t>(1 * MiB); };
    const auto outcome = run(*session, request);
    ASSERT_TRUE(outcome.result.error);
    EXPECT_EQ(UrlErrorCode::dataLengthExceedsMaximum, outcome.result.error->code);
    EXPECT_TRUE(fs::is_empty(folder));
    server.releaseHeldBodies();
}

// Bodies kept in memory draw on their requests' shared budget for as long as their results
// live: a body that would take it past its size fails as one beyond its limit does, one sent to
// a file takes none of it, and a result that goes gives its share back.
TEST(UrlSession, bodiesInMemoryShareTheirRequestsBudget)
{
    constexpr std::size_t KiB = 1024;
    TestContentServer server;
    server.reply("/large", Reply().withStream({768 * KiB, 64 * KiB, 0ms, true, std::nullopt}));
    server.reply("/half", Reply().withStream({512 * KiB, 64 * KiB, 0ms, false, std::nullopt}));
    server.reply("/file", Reply().withHeader("X-File", "1").withStream({2048 * KiB, 64 * KiB, 0ms, false, std::nullopt}));
    // One 1024 KiB budget, handed to every request below through memoryBudget.
    const auto budget = platform::MemoryBudget::make(1024 * KiB);
    platform::UrlSessionConfiguration configuration;
    configuration.downloadsFolder = testsupport::makeTemporaryFolder("replies");
    auto session = makeSession(configuration);
    auto fetch = [&](const std::string& path) {
        UrlRequest request = get(server.url(path));
        request.memoryBudget = budget;
        request.bodyToFile = [](const HttpUrlResponse& reply) { return reply.headerFields.contains("X-File"); };
        return run(*session, request).result;
    };

    // /large announces 768 KiB and is kept, so taken() shows those 768 KiB while held lives.
    auto held = fetch("/large");
    ASSERT_TRUE(held.data);
    EXPECT_EQ(768 * KiB, held.data->size());
    EXPECT_EQ(std::int64_t(768 * KiB), budget->taken());

    // 768 + 512 = 1280 KiB exceeds 1024 KiB. It fails as dataLengthExceedsMaximum even though no
    // per-request limit is set.
    const auto refused = fetch("/half");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(UrlErrorCode::dataLengthExceedsMaximum, refused.error->code);
    // 2048 KiB, twice the whole budget, still succeeds because it goes to a file.
    const auto inAFile = fetch("/file");
    EXPECT_FALSE(inAFile.error);
    EXPECT_TRUE(inAFile.file);

    // An empty result gives back the 768 KiB. taken() drops to 0, and /half then fits, 512 KiB
    // within 1024 KiB.
    held = {};
    EXPECT_EQ(0, budget->taken());
    const auto taken = fetch("/half");
    ASSERT_TRUE(taken.data);
    EXPECT_EQ(512 * KiB, taken.data->size());
}
