// The user closes the window while an update installs. The built program starts alone in a home
// of its own, installs its bundle, asks the loopback content server, downloads the encrypted full
// package of 2,000 files it names and installs it; the window is closed the way a desktop closes
// it (WM_DELETE_WINDOW) at several moments of that. The process ends within 2 s of the close, and
// the next start shows one version: the bundled root with the settings it had, or the package's
// root with the package's settings and its key spent.

#include "base/Config.h"
#include "portable/PlistSerialization.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TestCipher.h"
#include "tests/support/TestContentServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Status, …) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Reply = testsupport::TestContentServer::Reply;

namespace {

constexpr int kFiles = 2000;
const std::string kKey = "0123456789abcdef";
const std::string kPackagePath = "/pkg/full.zip";

std::string infoPlist(const std::string& version)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           "<key>cli_version</key><string>" +
           version + "</string></dict></plist>";
}

// The encrypted full package "v2": index.html and kFiles scripts below "v2/".
std::string packageBytes()
{
    testsupport::ZipBuilder builder;
    builder.file("info.plist", infoPlist("v2"));
    builder.file("index.html", "<html><body>v2</body></html>");
    for (int i = 0; i < kFiles; ++i)
        builder.file("v2/f" + std::to_string(i) + ".js", testsupport::pseudoRandomBytes(300 + 3 * i, i + 1));
    const fs::path plain = testsupport::makeTemporaryFolder("package") / "full.zip";
    builder.write(plain);
    return testsupport::encryptedPackage(testsupport::readFile(plain), kKey, testsupport::pseudoRandomBytes(16, 7));
}

// What the settings file of the home holds of a version.
struct Version {
    std::optional<std::string> cliVersion;
    std::optional<std::string> key;
};

Version storedVersion(const fs::path& settingsFile)
{
    Version version;
    const auto value = platform::readPlistFile(settingsFile);
    const auto* fields = value ? value->asDict() : nullptr;
    if (!fields)
        return version;
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto found = fields->find(name);
        if (found == fields->end() || !found->second.asString())
            return std::nullopt;
        return *found->second.asString();
    };
    return {text("cli_version"), text("ZIPSECRET")};
}

// The top-level windows of `pid` the user sees on the display (not GTK's hidden leader window,
// nor a window not yet shown).
std::vector<Window> windowsOf(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    std::vector<Window> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            XWindowAttributes attributes{};
            if (format == 32 && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
                XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found.push_back(children[i]);
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Asks `window` to close, as a window manager does when the user clicks its close button.
void closeWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool waitUntil(const std::function<bool()>& done, Clock::duration bound)
{
    const auto end = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

TEST(QuitDuringUpdate, TheProcessEndsWithinTwoSecondsAndTheNextStartShowsOneVersion)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display) << "needs a display (xvfb-run)";
    // Other tests' windows on the same display come and go while this one lists them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const fs::path webRootInData = fs::relative(sharedConfig().WEBROOT, std::getenv("XDG_DATA_HOME"));
    const std::string package = packageBytes();

    struct Moment {
        const char* name;
        // After the package was asked for; none: once the new version is in place.
        std::optional<Clock::duration> after;
    };
    const std::vector<Moment> moments = {
        {"as the download starts", 0ms}, {"50 ms in", 50ms},   {"100 ms in", 100ms},
        {"150 ms in", 150ms},            {"200 ms in", 200ms}, {"300 ms in", 300ms},
        {"500 ms in", 500ms},            {"a second in", 1s},  {"once installed", std::nullopt},
    };
    bool sawOld = false;
    bool sawNew = false;
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        const testsupport::TemporaryHome home;
        // Loopback is always "a network" for the program: the machine's own network state is not
        // under test.
        const testsupport::ScopedEnvironment network{{"GIO_USE_NETWORK_MONITOR", "base"}};
        const testsupport::PrivateSessionBus bus;
        testsupport::TestContentServer server;
        server.reply("/app/update.php", Reply().withBody("<response><type>full</type><path>" + kPackagePath +
                                                         "</path><secret>" + kKey + "</secret></response>"));
        server.reply(kPackagePath, Reply().withBody(package));
        const fs::path settingsFile =
            fs::path(std::getenv("XDG_CONFIG_HOME")) / "org.webcontainer.app" / "org.webcontainer.app.plist";
        const platform::PlistDict settings = {{"serverprotocol", "http://"},
                                    {"servername", "127.0.0.1:" + std::to_string(server.port())},
                                    {"serverpath", "/app/"},
                                    {"serverfile", "update.php"},
                                    {"app", "X"},
                                    {"date", "D"},
                                    {"full", "F"},
                                    {"askwifi", "0"},
                                    {"askumts", "0"},
                                    {"cli_version", "v1"}};
        testsupport::writeFile(settingsFile, platform::plistToBytes(platform::PlistValue(settings)));
        const fs::path webRoot = fs::path(std::getenv("XDG_DATA_HOME")) / webRootInData;

        Clock::duration closeTime{};
        {
            testsupport::RunningProgram program({WEBCONTAINER_TEST_EXECUTABLE});
            const pid_t pid = program.pid();
            std::vector<Window> windows;
            ASSERT_TRUE(waitUntil([&] { return !(windows = windowsOf(display, pid)).empty(); }, 30s))
                << "no window";
            const auto packageAskedFor = [&] {
                for (const auto& request : server.requests()) {
                    if (request.path == kPackagePath)
                        return true;
                }
                return false;
            };
            ASSERT_TRUE(waitUntil(packageAskedFor, 30s))
                << "the package was not asked for";
            if (moment.after) {
                std::this_thread::sleep_for(*moment.after);
            } else {
                ASSERT_TRUE(waitUntil([&] { return storedVersion(settingsFile).cliVersion == "v2"; }, 60s))
                    << "the package was not installed";
            }
            const auto closed = Clock::now();
            const std::vector<Window> asked = windowsOf(display, pid);
            ASSERT_FALSE(asked.empty()) << "no window to close";
            for (const Window window : asked)
                closeWindow(display, window);
            const auto status = program.waitForEnd(30s);
            closeTime = Clock::now() - closed;
            ASSERT_TRUE(status) << "still running 30 s after its " << asked.size() << " windows were asked to close";
            EXPECT_EQ(0, *status);
        }
        EXPECT_LT(closeTime, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(closeTime).count() << " ms";

        // The next start's launch step.
        const auto next = testsupport::runProcess(
            {testsupport::toolPath("install_tool").string(), WEBCONTAINER_TEST_BUNDLE_DIR, "start"});
        EXPECT_EQ(0, next.exitStatus) << next.err;
        const bool isNew = fs::exists(webRoot / "v2" / ("f" + std::to_string(kFiles - 1) + ".js"));
        const Version version = storedVersion(settingsFile);
        if (isNew) {
            EXPECT_EQ("v2", version.cliVersion.value_or("(none)"));
            EXPECT_FALSE(version.key) << "the spent key stays";
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(webRoot / "v2"))
                files += entry.is_regular_file() ? 1 : 0;
            EXPECT_EQ(static_cast<std::size_t>(kFiles), files);
        } else {
            EXPECT_EQ("v1", version.cliVersion.value_or("(none)"));
            EXPECT_FALSE(fs::exists(webRoot / "v2"));
            EXPECT_TRUE(fs::exists(webRoot / "index.html")) << "no web root";
        }
        if (!moment.after) {
            EXPECT_TRUE(isNew);
        }
        std::printf("closed %s: ended after %lld ms, the next start shows the %s version\n", moment.name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(closeTime).count()),
                    isNew ? "new" : "old");
        std::fflush(stdout);
        sawOld = sawOld || !isNew;
        sawNew = sawNew || isNew;
        for (const char* suffix : {"-old", "-1", ".install", ".version"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(webRoot.string() + suffix))) << suffix << " left";
    }
    XCloseDisplay(display);
    std::printf("quits during the update left the old version %s and the new one %s\n", sawOld ? "yes" : "no",
                sawNew ? "yes" : "no");
}
