/*
 * Plays the notification service on a private bus through a connection that owns its name,
 * answering calls through onCall. Each Notify is recorded in `shown`, and its 1-based place there
 * is the number it is answered with. click() emits ActionInvoked with such a number.
 */
#include "tests/support/ScriptedNotificationService.h"

namespace testsupport {
namespace {

// GDBus checks incoming calls against these signatures, so onCall reads Notify's children by index
// (2 app_icon, 3 summary, 4 body, 6 hints) without checking their types.
constexpr const char* serviceInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/>
    </method>
  </interface>
</node>)";

} // namespace

// connect() throws when the name cannot be owned, for instance when another connection already
// holds it.
ScriptedNotificationService::ScriptedNotificationService(const PrivateSessionBus& bus)
    : connection_(bus.connect("org.freedesktop.Notifications"))
{
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(serviceInterface, nullptr);
    // Only method calls are handled, with no properties; static because GDBus keeps the pointer
    // while the object is registered.
    static const GDBusInterfaceVTable vtable = {&ScriptedNotificationService::onCall, nullptr, nullptr, {}};
    // `this` is the user data, so the object must stay where it is while registered.
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
}

ScriptedNotificationService::~ScriptedNotificationService()
{
    // Unregistered first so that no call reaches onCall once this object is going away.
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

void ScriptedNotificationService::click(guint32 id)
{
    // A null destination broadcasts the signal; "default" is the action key of a plain click. The
    // id is sent even when no notification has that number.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
}

void ScriptedNotificationService::onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<ScriptedNotificationService*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
        const char* appIcon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        // "&s" borrows the strings from `parameters`; they are copied into std::string before the
        // call ends.
        g_variant_get_child(parameters, 2, "&s", &appIcon);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        std::string icon = appIcon;
        g_autoptr(GVariant) hints = g_variant_get_child_value(parameters, 6);
        const char* imagePath = nullptr;
        // The hint is read only while app_icon is empty, and the first spelling found wins:
        // app_icon "" with hints {"image-path": "dialog-information"} gives icon
        // "dialog-information".
        for (const char* hint : {"image-path", "image_path"})
            if (icon.empty() && g_variant_lookup(hints, hint, "&s", &imagePath))
                icon = imagePath;
        self->shown.push_back({summary, body, icon});
        // The number is the size after the push, so the first Notify gets 1. replaces_id is not
        // read, so each call adds a new entry.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(self->shown.size())));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
        // Null-terminated for "^as"; only "body" is offered.
        const char* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else {
        // CloseNotification, the one method left, is answered with an empty reply; nothing is
        // recorded or emitted.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

} // namespace testsupport
