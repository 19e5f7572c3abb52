// The built program as the desktop starts it: by its bus name, through a D-Bus service file, on a
// private session bus of the test's own, under the test's display and home.

#include "portable/Dispatch.h"
#include "portable/Paths.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedNotificationService.h"
#include "tests/support/TestEnvironment.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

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
