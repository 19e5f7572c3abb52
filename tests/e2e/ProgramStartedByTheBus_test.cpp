// The built program as the desktop starts it: by its bus name, through a D-Bus service file, on a
// private session bus of the test's own, under the test's display and home.

#include "portable/Dispatch.h"
#include "portable/Paths.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedNotificationService.h"
#include "tests/support/TestEnvironment.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Status, …) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kName = "org.webcontainer.app";

// A reply, or why there is none.
struct Reply {
    GVariant* value = nullptr;
    std::string error;
    ~Reply()
    {
        if (value)
            g_variant_unref(value);
    }
};

class ProgramStartedByTheBus : public testing::Test {
protected:
    ProgramStartedByTheBus()
    {
        testsupport::writeFile(services / (std::string(kName) + ".service"),
                               std::string("[D-BUS Service]\nName=") + kName + "\nExec=\"" +
                                   WEBCONTAINER_TEST_EXECUTABLE + "\" --gapplication-service\n");
    }
    ~ProgramStartedByTheBus() override
    {
        endProgram();
        g_dbus_connection_close_sync(client, nullptr, nullptr);
        g_object_unref(client);
    }

    // Calls `method` and waits for its answer; a call to a name nobody owns starts its program.
    Reply call(const char* destination, const char* path, const char* interface, const char* method,
               GVariant* parameters)
    {
        struct Pending {
            bool done = false;
            Reply* reply;
        } pending;
        Reply reply;
        pending.reply = &reply;
        g_dbus_connection_call(
            client, destination, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                g_autoptr(GError) error = nullptr;
                pending->reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error)
                    pending->reply->error = error->message;
                pending->done = true;
            },
            &pending);
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return pending.done; }, 40s));
        return reply;
    }

    // The process that owns the application's name; none while nobody does.
    std::optional<pid_t> programPid()
    {
        Reply reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", kName));
        if (!reply.value)
            return std::nullopt;
        guint32 pid = 0;
        g_variant_get(reply.value, "(u)", &pid);
        return static_cast<pid_t>(pid);
    }

    // Ends the program the bus started, if one runs, and waits until its name is gone.
    void endProgram()
    {
        const auto pid = programPid();
        if (!pid)
            return;
        ::kill(*pid, SIGTERM);
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return !programPid(); }, 10s)) << "the program did not end";
    }

    const fs::path services = testsupport::makeTemporaryFolder("services");
    testsupport::PrivateSessionBus bus{{services}};
    GDBusConnection* client = bus.connect();
};

GVariant* message(const std::string& token, const std::string& payload)
{
    return g_variant_new("(s@ays)", token.c_str(),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, payload.data(), payload.size(), 1), "m-1");
}

} // namespace

// A push message while the program does not run: the distributor calls the program's bus name,
// the bus starts the program, and the message is shown as a desktop notification with the
// application's icon, as one that arrives while the window is in the background. The started
// program used to refuse the call ("Object does not exist at path /org/unifiedpush/Connector"),
// and the message was lost.
TEST_F(ProgramStartedByTheBus, aPushMessageThatStartsTheProgramIsShown)
{
    testsupport::ScriptedNotificationService notifications(bus);
    // The registration an earlier run made with the distributor.
    const std::string token = "registration-of-an-earlier-run";
    testsupport::writeFile(platform::paths::configHome() / kName / "unifiedpush-token", token);
    ASSERT_FALSE(programPid());

    const std::string payload = R"({"aps":{"alert":{"title":"News","body":"Read me"},"landingPage":"n.html"}})";
    for (const std::string& sentFor : {std::string("someone-else"), token}) {
        SCOPED_TRACE(sentFor);
        Reply reply = call(kName, "/org/unifiedpush/Connector", "org.unifiedpush.Connector1", "Message",
                           message(sentFor, payload));
        EXPECT_TRUE(reply.value) << reply.error;
    }
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !notifications.shown.empty(); }, 20s));
    platform::runMainLoopUntil([] { return false; }, 300ms);
    ASSERT_EQ(1u, notifications.shown.size()) << "only the message for this installation's registration";
    EXPECT_EQ("News", notifications.shown[0].summary);
    EXPECT_EQ("Read me", notifications.shown[0].body);
    EXPECT_EQ(kName, notifications.shown[0].icon);
}

namespace {

// The application's icon where the desktop's icon theme finds it, drawn in one colour.
void installIcon(guint32 rgba)
{
    const fs::path theme = platform::paths::dataHome() / "icons" / "hicolor";
    testsupport::writeFile(theme / "index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                                                  "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n");
    fs::create_directories(theme / "48x48" / "apps");
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
    gdk_pixbuf_fill(icon, rgba);
    ASSERT_TRUE(gdk_pixbuf_save(icon, (theme / "48x48" / "apps" / (std::string(kName) + ".png")).c_str(), "png",
                                nullptr, nullptr));
}

// The first pixel of the first icon the window of `pid` shows its task bar (ARGB); none while it
// has no window with an icon.
std::optional<unsigned long> windowIconPixel(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
    const auto property = [&](Window window, Atom name, long length) -> std::vector<unsigned long> {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(display, window, name, 0, length, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (format == 32)
                values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
            XFree(data);
        }
        return values;
    };
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<unsigned long> pixel;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return pixel;
    for (unsigned int i = 0; i < count && !pixel; ++i) {
        const auto owner = property(children[i], pidAtom, 1);
        if (owner.empty() || owner[0] != static_cast<unsigned long>(pid))
            continue;
        // Width, height, then the pixels.
        if (const auto icon = property(children[i], iconAtom, 3); icon.size() == 3)
            pixel = icon[2] & 0xffffffffUL; // 32 bits in a long each
    }
    if (children)
        XFree(children);
    return pixel;
}

} // namespace

// The program's window shows the application's themed icon, so task bars that don't find it
// through the desktop entry show it too; the window used to have no icon of its own.
TEST_F(ProgramStartedByTheBus, theWindowShowsTheApplicationsThemedIcon)
{
    installIcon(0xff0000ff);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display) << "needs a display (xvfb-run)";
    // Other tests' windows on the same display come and go between listing and reading them: a
    // window gone meanwhile is skipped (its property reads as absent) instead of ending the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The desktop opens the application as its menu does.
    Reply reply = call(kName, "/org/webcontainer/app", "org.freedesktop.Application", "Activate",
                       g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
    EXPECT_TRUE(reply.value) << reply.error;
    const auto pid = programPid();
    ASSERT_TRUE(pid);
    std::optional<unsigned long> pixel;
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return (pixel = windowIconPixel(display, *pid)).has_value(); }, 20s))
        << "no window with an icon";
    EXPECT_EQ(0xffff0000ul, pixel.value_or(0)) << "opaque red, as drawn";
    XCloseDisplay(display);
}
