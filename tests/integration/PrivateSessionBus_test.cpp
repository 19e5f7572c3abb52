// The tests' private session bus starts services from the folders the test names and from none
// of the host's: a notification daemon installed on the machine must not answer in place of the
// test's own scripted service.

#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A service file whose program only leaves `marker` behind and fails (it owns no name; a failure
// has the bus answer at once that it ended, where a program that exits 0 might have forked).
void writeService(const fs::path& folder, const std::string& name, const fs::path& marker)
{
    fs::create_directories(folder);
    testsupport::writeFile(folder / (name + ".service"),
                           "[D-BUS Service]\nName=" + name + "\nExec=/bin/sh -c 'echo started > \"" +
                               marker.string() + "\"; exit 1'\n");
}

// Asks the bus to start `name`; the D-Bus error's name, or "" when it started and owns the name.
std::string startService(const testsupport::PrivateSessionBus& bus, const std::string& name)
{
    GDBusConnection* connection = bus.connect();
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
        g_variant_new("(su)", name.c_str(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 30'000, nullptr,
        &error);
    g_object_unref(connection);
    if (reply)
        return "";
    g_autofree char* remote = g_dbus_error_get_remote_error(error);
    return remote ? remote : error->message;
}

} // namespace

// With the host's standard service folders (XDG_DATA_DIRS, XDG_DATA_HOME) holding a notification
// daemon, the bus starts only the service of the folder the test gave it.
TEST(PrivateSessionBus, startsServicesOfItsOwnFoldersOnly)
{
    const fs::path root = testsupport::makeTemporaryFolder("bus-services");
    const fs::path hostData = root / "host-share";
    const fs::path userData = root / "user-share";
    writeService(hostData / "dbus-1" / "services", "org.freedesktop.Notifications", root / "host-started");
    writeService(userData / "dbus-1" / "services", "org.example.UserDaemon", root / "user-started");
    writeService(root / "own", "org.example.Own", root / "own-started");
    testsupport::ScopedEnvironment environment{{"XDG_DATA_DIRS", hostData.string()},
                                               {"XDG_DATA_HOME", userData.string()}};

    const testsupport::PrivateSessionBus bus({root / "own"});

    EXPECT_EQ(startService(bus, "org.freedesktop.Notifications"), "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_EQ(startService(bus, "org.example.UserDaemon"), "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_FALSE(fs::exists(root / "host-started"));
    EXPECT_FALSE(fs::exists(root / "user-started"));

    // The service of its own folder is started (and ends without taking its name).
    EXPECT_EQ(startService(bus, "org.example.Own"), "org.freedesktop.DBus.Error.Spawn.ChildExited");
    EXPECT_EQ(testsupport::readFile(root / "own-started"), "started\n");
}

// A bus given no folder starts nothing, and leaves no configuration behind in the temporary folder.
TEST(PrivateSessionBus, withoutFoldersStartsNothingAndLeavesNothing)
{
    const fs::path tmp = fs::temp_directory_path();
    const auto entries = [&] { return std::distance(fs::directory_iterator(tmp), fs::directory_iterator()); };
    const auto before = entries();
    const testsupport::PrivateSessionBus bus;
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(startService(bus, "org.freedesktop.Notifications"), "org.freedesktop.DBus.Error.ServiceUnknown");
}
