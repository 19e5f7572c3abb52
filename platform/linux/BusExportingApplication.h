#pragma once
// A GtkApplication that puts objects of its owner's on the session bus together with its own:
// GApplication's dbus_register step, after it has connected and before it asks for its bus name.
// A call that starts the application (D-Bus activation) waits in the bus until that name is
// owned and is delivered then, so only an object exported by now receives it; one exported once
// g_application_register() has returned comes too late for it.
//
// `unexportObjects` runs at GApplication's dbus_unregister step: at shutdown, and when the name
// turned out to be owned by a running instance (this one then hands its work over and ends).
// Both run on the main thread, inside g_application_register() and at the end of
// g_application_run().

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>

namespace platform::gtk {

struct BusExports {
    std::function<void(GDBusConnection*)> exportObjects;
    std::function<void(GDBusConnection*)> unexportObjects;
};

// A new application (a full reference the caller adopts), as gtk_application_new() makes one.
GtkApplication* newBusExportingApplication(const char* applicationID, GApplicationFlags flags, BusExports exports);

} // namespace platform::gtk
