/*
 * Defines a GtkApplication subclass that owns a heap-held BusExports and runs its two callbacks
 * around GApplication's D-Bus registration: export after the parent's dbus_register succeeds,
 * unexport before the parent's dbus_unregister. Instance init allocates an empty BusExports,
 * newBusExportingApplication moves the caller's callbacks into it right after construction, and
 * finalize deletes it before chaining up.
 */
#include "platform/linux/BusExportingApplication.h"

#include "platform/linux/GuardedCall.h"

namespace {

// The parent instance comes first, so GObject casts and the reinterpret_cast in finalize land on
// this struct; `exports` belongs to the instance.
struct BusExportingApplication {
    GtkApplication parent;
    platform::gtk::BusExports* exports;
};

struct BusExportingApplicationClass {
    GtkApplicationClass parent;
};

// Generates bus_exporting_application_get_type and the parent_class pointer every override below
// chains up through.
G_DEFINE_TYPE(BusExportingApplication, bus_exporting_application, GTK_TYPE_APPLICATION)

BusExportingApplication* fromApplication(GApplication* application)
{
    return G_TYPE_CHECK_INSTANCE_CAST(application, bus_exporting_application_get_type(), BusExportingApplication);
}

gboolean dbusRegister(GApplication* application, GDBusConnection* connection, const gchar* objectPath, GError** error)
{
    // The parent registers first; if it fails, the owner's objects are never exported and the
    // failure goes back to GApplication.
    if (!G_APPLICATION_CLASS(bus_exporting_application_parent_class)
             ->dbus_register(application, connection, objectPath, error))
        return FALSE;
    // What the owner exports is its own affair: a failure there is logged by it and never keeps
    // the application off the bus.
    if (const auto& exports = fromApplication(application)->exports->exportObjects)
        platform::gtk::guardedCall("dbus_register", [&] { exports(connection); });
    return TRUE;
}

void dbusUnregister(GApplication* application, GDBusConnection* connection, const gchar* objectPath)
{
    if (const auto& exports = fromApplication(application)->exports->unexportObjects)
        platform::gtk::guardedCall("dbus_unregister", [&] { exports(connection); });
    // Unexports before the parent drops its own registration, the reverse of the order in
    // dbusRegister.
    G_APPLICATION_CLASS(bus_exporting_application_parent_class)->dbus_unregister(application, connection, objectPath);
}

void finalize(GObject* object)
{
    // Valid because GtkApplication is the first member; the pointer was set in init, so it is
    // never null here.
    delete reinterpret_cast<BusExportingApplication*>(object)->exports;
    G_OBJECT_CLASS(bus_exporting_application_parent_class)->finalize(object);
}

void bus_exporting_application_init(BusExportingApplication* self)
{
    // Allocated at init so `exports` is never null, even before newBusExportingApplication fills
    // it.
    self->exports = new platform::gtk::BusExports();
}

void bus_exporting_application_class_init(BusExportingApplicationClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    G_APPLICATION_CLASS(klass)->dbus_register = dbusRegister;
    G_APPLICATION_CLASS(klass)->dbus_unregister = dbusUnregister;
}

} // namespace

namespace platform::gtk {

GtkApplication* newBusExportingApplication(const char* applicationID, GApplicationFlags flags, BusExports exports)
{
    // Properties are set at construction as gtk_application_new() sets them; the callbacks go in
    // before g_application_register() can run either step.
    auto* made = static_cast<BusExportingApplication*>(
        g_object_new(bus_exporting_application_get_type(), "application-id", applicationID, "flags", flags, nullptr));
    *made->exports = std::move(exports);
    return GTK_APPLICATION(made);
}

} // namespace platform::gtk
