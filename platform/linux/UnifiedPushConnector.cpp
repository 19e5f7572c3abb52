/*
 * Connects the application to a UnifiedPush distributor over the session bus. It exports an object
 * with Message, NewEndpoint and Unregistered at the connector path, and passes what arrives there
 * to the Application. Registration runs serveConnector, then an asynchronous ListNames in
 * chooseDistributor, then Register in callRegister, whose answer registered reads; the endpoint
 * itself arrives later through NewEndpoint. The token sent with Register is a random UUID kept in
 * a file, so a later start reuses it and calls from the distributor still match. Every
 * asynchronous callback holds a heap weak reference, so a connector destroyed meanwhile is
 * skipped.
 */
#include "platform/linux/UnifiedPushConnector.h"

#include "logger/Logger.h"
#include "platform/Application.h"
#include "platform/linux/GuardedCall.h"
#include "portable/FileManager.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr const char* kDistributorPrefix = "org.unifiedpush.Distributor.";
constexpr const char* kDistributorPath = "/org/unifiedpush/Distributor";
constexpr const char* kDistributorInterface = "org.unifiedpush.Distributor1";
constexpr const char* kConnectorPath = "/org/unifiedpush/Connector";

// Each method's first argument is the token, which onMethodCall checks before acting.
constexpr const char* kConnectorXml = R"(
<node>
  <interface name="org.unifiedpush.Connector1">
    <method name="Message">
      <arg name="token" type="s" direction="in"/><arg name="message" type="ay" direction="in"/>
      <arg name="messageIdentifier" type="s" direction="in"/>
    </method>
    <method name="NewEndpoint">
      <arg name="token" type="s" direction="in"/><arg name="endpoint" type="s" direction="in"/>
    </method>
    <method name="Unregistered"><arg name="token" type="s" direction="in"/></method>
  </interface>
</node>)";

// A weak reference to the connector for a GIO callback; deleted by the callback.
using WeakConnector = std::weak_ptr<UnifiedPushConnector>;

} // namespace

// Nothing is read until a token is needed.
UnifiedPushConnector::UnifiedPushConnector(std::filesystem::path tokenFile) : tokenFile_(std::move(tokenFile)) {}

// Unregistering makes GIO free the weak reference given at registration.
UnifiedPushConnector::~UnifiedPushConnector()
{
    if (connection_ && registration_)
        g_dbus_connection_unregister_object(connection_.get(), registration_);
}

// Read lazily; an empty or unreadable file leaves token_ empty, so the next call tries the file
// again.
const std::string& UnifiedPushConnector::storedToken()
{
    if (token_.empty())
        if (auto stored = FileManager::defaultManager().readFile(tokenFile_); stored && !stored->empty())
            token_ = *stored;
    return token_;
}

// A new token is made only when none is stored. A failed write is logged but the token still
// serves this run; the next start would make another.
const std::string& UnifiedPushConnector::connectionToken()
{
    if (!storedToken().empty())
        return token_;
    auto& fm = FileManager::defaultManager();
    g_autofree char* made = g_uuid_string_random();
    token_ = made;
    fm.createDirectory(tokenFile_.parent_path());
    if (!fm.writeFileAtomically(tokenFile_, token_, 0600))
        LOG_WARNING("cannot keep the push registration's token in " + tokenFile_.string());
    return token_;
}

// Idempotent for one connection; a different one first drops the old registration. On failure
// connection_ stays set with registration_ at 0, and false is returned.
bool UnifiedPushConnector::serveConnector(GDBusConnection* connection)
{
    if (connection_.get() == connection && registration_)
        return true;
    if (connection_ && registration_)
        g_dbus_connection_unregister_object(connection_.get(), registration_);
    registration_ = 0;
    connection_ = gtk::GObjectPtr<GDBusConnection>::ref(connection);
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kConnectorXml, nullptr);
    // Static because GIO keeps the pointer for as long as the object is registered; only method
    // calls are handled, no properties.
    static const GDBusInterfaceVTable vtable = {&UnifiedPushConnector::onMethodCall, nullptr, nullptr, {}};
    g_autoptr(GError) error = nullptr;
    // The XML declares one interface, so interfaces[0] is it.
    registration_ = g_dbus_connection_register_object(
        connection, kConnectorPath, node->interfaces[0], &vtable, new WeakConnector(weak_from_this()),
        [](gpointer data) { delete static_cast<WeakConnector*>(data); }, &error);
    if (!registration_)
        LOG_ERROR(std::string("cannot serve the push connector: ") + error->message);
    return registration_ != 0;
}

// Called when the bus is acquired, before the name is owned; loading the token now lets a
// distributor's call that started the application match.
void UnifiedPushConnector::serve(GDBusConnection* connection, Application& application)
{
    application_ = &application;
    storedToken();
    serveConnector(connection);
}

// Calls for any other connection are ignored.
void UnifiedPushConnector::stopServing(GDBusConnection* connection)
{
    if (connection_.get() != connection)
        return;
    if (registration_)
        g_dbus_connection_unregister_object(connection, registration_);
    registration_ = 0;
    connection_.reset();
}

// Needs the default GApplication registered on the bus; its connection and application id are used
// for the rest of the registration.
void UnifiedPushConnector::registerApplication(Application& application)
{
    application_ = &application;
    GApplication* running = g_application_get_default();
    GDBusConnection* connection =
        running && g_application_get_is_registered(running) ? g_application_get_dbus_connection(running) : nullptr;
    if (!connection) {
        fail("the application is not on the session bus");
        return;
    }
    applicationID_ = g_application_get_application_id(running);
    if (!serveConnector(connection)) {
        fail("the push connector cannot be served on the session bus");
        return;
    }
    chooseDistributor();
}

// Asynchronous; the weak reference handed over is deleted by the callback.
void UnifiedPushConnector::chooseDistributor()
{
    g_dbus_connection_call(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // unique_ptr deletes the weak reference on every path, including when the connector is
            // gone.
            std::unique_ptr<WeakConnector> weak(static_cast<WeakConnector*>(data));
            // The error is not kept: a failed call leaves reply null, no distributors, and a
            // failure report.
            g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            auto self = weak->lock();
            if (!self)
                return;
            gtk::guardedCall("ListNames", [&] {
                std::vector<std::string> distributors;
                if (reply) {
                    g_autofree const char** names = nullptr;
                    g_variant_get(reply, "(^a&s)", &names);
                    for (const char** name = names; name && *name; ++name)
                        if (g_str_has_prefix(*name, kDistributorPrefix))
                            distributors.emplace_back(*name);
                }
                if (distributors.empty()) {
                    self->fail("no UnifiedPush distributor is running on the session bus");
                    return;
                }
                // Several distributors: the first by name, so every start picks the same one.
                self->distributor_ = *std::min_element(distributors.begin(), distributors.end());
                self->callRegister(RegisterForm::withDescription);
            });
        },
        new WeakConnector(weak_from_this()));
}

void UnifiedPushConnector::callRegister(RegisterForm form)
{
    // Makes and stores a token when none exists yet.
    const std::string& token = connectionToken();
    // The descriptive form repeats the application id as a third string; the plain form sends only
    // id and token.
    GVariant* arguments = form == RegisterForm::withDescription
                              ? g_variant_new("(sss)", applicationID_.c_str(), token.c_str(), applicationID_.c_str())
                              : g_variant_new("(ss)", applicationID_.c_str(), token.c_str());
    // Carries the form tried, so the reply handler knows whether a fallback is still open.
    struct Call {
        WeakConnector weak;
        RegisterForm form;
    };
    g_dbus_connection_call(
        connection_.get(), distributor_.c_str(), kDistributorPath, kDistributorInterface, "Register", arguments,
        G_VARIANT_TYPE("(ss)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            auto self = call->weak.lock();
            if (!self)
                return;
            // An unknown method or rejected arguments mean the distributor does not take this
            // form.
            const bool unknownForm = error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)
                                               || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS));
            gtk::guardedCall("Register", [&] {
                self->registered(reply, error ? error->message : "", unknownForm, call->form);
            });
        },
        new Call{weak_from_this(), form});
}

void UnifiedPushConnector::registered(GVariant* reply, const std::string& errorText, bool unknownForm,
                                      RegisterForm form)
{
    if (!reply) {
        // Falls back once: a rejected plain form ends in failure.
        if (unknownForm && form == RegisterForm::withDescription)
            callRegister(RegisterForm::plain);
        else
            fail("the push distributor did not answer the registration: " + errorText);
        return;
    }
    const char* outcome = nullptr;
    const char* reason = nullptr;
    // Both strings are borrowed from reply, which outlives their use here.
    g_variant_get(reply, "(&s&s)", &outcome, &reason);
    // Only these two outcomes fail; any other counts as registered.
    if (g_strcmp0(outcome, "REGISTRATION_FAILED") == 0 || g_strcmp0(outcome, "REGISTRATION_REFUSED") == 0) {
        fail(std::string("the push distributor refused the registration (") + outcome + ")"
             + (reason && *reason ? std::string(": ") + reason : ""));
        return;
    }
    // Registered: the endpoint follows through NewEndpoint.
    LOG_DEBUG(std::string("registered with the push distributor ") + distributor_);
}

// Does nothing before a connection and distributor exist; the call is not awaited.
void UnifiedPushConnector::unregisterApplication()
{
    if (!connection_ || distributor_.empty())
        return;
    g_dbus_connection_call(connection_.get(), distributor_.c_str(), kDistributorPath, kDistributorInterface,
                           "Unregister", g_variant_new("(s)", connectionToken().c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Without an application to report to, the failure is only logged.
void UnifiedPushConnector::fail(const std::string& error)
{
    LOG_WARNING("push registration failed: " + error);
    if (application_)
        application_->remoteNotificationsRegistrationFailed(error);
}

void UnifiedPushConnector::onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    // Answered first: the distributor does not wait for the outcome.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Calls are dropped once the connector is gone or before an application is set.
    auto self = static_cast<WeakConnector*>(data)->lock();
    if (!self || !self->application_)
        return;
    gtk::guardedCall(method, [&] {
        const char* token = nullptr;
        // The token is the first argument of every method.
        g_variant_get_child(parameters, 0, "&s", &token);
        // With no token yet, every call is ignored.
        if (self->token_.empty() || g_strcmp0(token, self->token_.c_str()) != 0) {
            LOG_WARNING(std::string("a push call for another registration was ignored: ") + method);
            return;
        }
        if (g_strcmp0(method, "NewEndpoint") == 0) {
            const char* endpoint = nullptr;
            g_variant_get_child(parameters, 1, "&s", &endpoint);
            const std::string text = endpoint;
            // The endpoint is handed over as the bytes of its text.
            self->application_->remoteNotificationsRegistered(std::vector<std::uint8_t>(text.begin(), text.end()));
        } else if (g_strcmp0(method, "Message") == 0) {
            g_autoptr(GVariant) bytes = g_variant_get_child_value(parameters, 1);
            gsize size = 0;
            // Element size 1 for "ay"; a null pointer for an empty array becomes an empty message.
            const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
            self->application_->remoteNotificationReceived(std::string(data ? data : "", size));
        } else if (g_strcmp0(method, "Unregistered") == 0) {
            // An ended registration is reported as a registration failure.
            self->fail("the push distributor ended the registration");
        }
    });
}

} // namespace platform
