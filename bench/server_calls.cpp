// Many server calls at once through our code, for bench/server_calls.sh: the page's callServer
// fired `calls` times side by side at the loopback server's `file`, each reply handled as the
// program handles it (an attachment streamed to the private folder and put into the web root, a
// reply kept in memory within the server calls' allowance). The page is a web view that only
// counts what it is told. Prints the time until every page was answered, the process's peak
// resident memory before the calls (idle) and after, and how the calls ended:
//   ms <elapsed>
//   idle_kb <VmHWM before>
//   peak_kb <VmHWM after>
//   answered <calls answered with their callback> failed <calls answered with their error callback>
//
//   server_calls <port> <file> <calls>      exit 1 when a call was never answered

#include "base/Config.h"
#include "base/PageReply.h"
#include "bench/BenchHome.h"
#include "bench/PeakMemory.h"
#include "contentserver/ServerCom.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/linux/CurlUrlSession.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// A page that counts its callbacks and loads nothing.
class CountingWebView final : public platform::WebView {
public:
    int answered = 0;
    int failed = 0;

protected:
    void evaluateJavaScriptImpl(const std::string& script, ScriptCompletion) override
    {
        answered += script == "done()";
        failed += script == "failed()";
    }
    void loadFileURLImpl(const std::filesystem::path&, const std::filesystem::path&) override {}
    std::optional<std::string> urlImpl() const override { return std::nullopt; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    useTemporaryHome();
    platform::current().makeUrlSession = [](platform::UrlSessionConfiguration configuration) {
        return std::make_shared<platform::CurlUrlSession>(std::move(configuration));
    };
    auto& defaults = sharedConfig().defaults;
    defaults.set("serverprotocol", "http://");
    defaults.set("servername", std::string("127.0.0.1:") + argv[1]);
    defaults.set("serverpath", "/");
    defaults.set("serverfile", argv[2]);
    for (const char* key : {"app", "date", "full"})
        defaults.set(key, key);
    const int calls = std::stoi(argv[3]);
    auto page = std::make_shared<CountingWebView>();

    const long idle = vmHighWaterKb();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        sharedServerCom().callServer("p", PageReply(page, "done"), "", "", "failed()", true, "");
    if (!platform::runMainLoopUntil([&] { return page->answered + page->failed == calls; }, std::chrono::minutes(5)))
        return 1;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::printf("ms %.1f\nidle_kb %ld\npeak_kb %ld\nanswered %d failed %d\n",
                std::chrono::duration<double, std::milli>(elapsed).count(), idle, vmHighWaterKb(), page->answered,
                page->failed);
    return 0;
}
