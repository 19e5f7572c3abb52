/*
 * Runs the GtkApplication and maps its signals onto the Application base class. runImpl builds the
 * bus-exporting application, wiring the push connector's export hooks when there is one, connects
 * activate, open and shutdown, and blocks in g_application_run. The first activate or open creates
 * the one window and launches; later ones present it. Focus and minimized state are combined and
 * reported through windowStateChanged. Shutdown terminates, drops every handler and releases the
 * window.
 */
#include "platform/linux/LinuxApplication.h"

#include "platform/linux/BusExportingApplication.h"
#include "platform/linux/GtkCompat.h"
#include "platform/linux/GuardedCall.h"
#include "platform/linux/LinuxWindow.h"
#include "platform/linux/UnifiedPushConnector.h"

namespace platform {

LinuxApplication::LinuxApplication(std::string applicationID, std::shared_ptr<UnifiedPushConnector> pushConnector)
    : applicationID_(std::move(applicationID)), pushConnector_(std::move(pushConnector))
{
}

LinuxApplication::~LinuxApplication()
{
    signals_.disconnectAll();
}

int LinuxApplication::runImpl(int argc, char** argv)
{
    // An invalid identifier, such as the empty one the platform falls back to, becomes null, and
    // GApplication runs without a unique name.
    const char* id = g_application_id_is_valid(applicationID_.c_str()) ? applicationID_.c_str() : nullptr;
    gtk::BusExports exports;
    if (pushConnector_) {
        // These run when the application gets or loses its bus connection; the connector keeps
        // this application to report push events to.
        exports.exportObjects = [this](GDBusConnection* connection) { pushConnector_->serve(connection, *this); };
        exports.unexportObjects = [this](GDBusConnection* connection) { pushConnector_->stopServing(connection); };
    }
    application_ = gtk::GObjectPtr<GtkApplication>::adopt(
        gtk::newBusExportingApplication(id, G_APPLICATION_HANDLES_OPEN, std::move(exports)));
    // Kept in signals_ so shutdown and the destructor can disconnect every handler before this
    // object goes.
    signals_.connect(application_.get(), "activate", G_CALLBACK(onActivate), this);
    signals_.connect(application_.get(), "open", G_CALLBACK(onOpen), this);
    signals_.connect(application_.get(), "shutdown", G_CALLBACK(onShutdown), this);
    // Blocks in the main loop and returns the exit status.
    return g_application_run(G_APPLICATION(application_.get()), argc, argv);
}

// Idempotent: only the first call makes the window and launches.
void LinuxApplication::ensureLaunched()
{
    if (isLaunched())
        return;
    // Every window shows the application's themed icon, named by its identifier as the installed
    // icons are: for the task bars that don't find it through the desktop entry.
    gtk_window_set_default_icon_name(applicationID_.c_str());
    GtkWidget* widget = gtk_application_window_new(application_.get());
    window_ = std::make_shared<LinuxWindow>(GTK_WINDOW(widget));
    signals_.connect(widget, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    signals_.connect(widget, "window-state-event", G_CALLBACK(onWindowState), this);
    launch(window_, LaunchOptions{});
}

void LinuxApplication::reportWindowState()
{
    if (!window_)
        return;
    // Active comes from the widget now; minimized from the last window-state-event.
    windowStateChanged(gtk_window_is_active(window_->gtkWindow()), minimized_);
}

void LinuxApplication::onActivate(GApplication*, gpointer self)
{
    auto* application = static_cast<LinuxApplication*>(self);
    gtk::guardedCall("activate", [&] {
        // A later activation, such as a second start without a URL, brings the existing window
        // forward.
        if (application->isLaunched())
            gtk_window_present(application->window_->gtkWindow());
        else
            application->ensureLaunched();
    });
}

void LinuxApplication::onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer self)
{
    auto* application = static_cast<LinuxApplication*>(self);
    gtk::guardedCall("open", [&] {
        // open may be the first signal of a start with URLs, so the window is made first; files
        // without a URI are skipped.
        application->ensureLaunched();
        for (gint i = 0; i < count; ++i) {
            g_autofree char* uri = g_file_get_uri(files[i]);
            if (uri)
                application->openURL(uri);
        }
        gtk_window_present(application->window_->gtkWindow());
    });
}

void LinuxApplication::onShutdown(GApplication*, gpointer self)
{
    auto* application = static_cast<LinuxApplication*>(self);
    gtk::guardedCall("shutdown", [&] { application->terminate(); });
    // After terminate, so no handler runs against a released window.
    application->signals_.disconnectAll();
    application->window_.reset();
}

void LinuxApplication::onActiveChanged(GObject*, GParamSpec*, gpointer self)
{
    gtk::guardedCall("notify::is-active", [&] { static_cast<LinuxApplication*>(self)->reportWindowState(); });
}

gboolean LinuxApplication::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    auto* application = static_cast<LinuxApplication*>(self);
    // Stored before the report so reportWindowState sees the new value.
    application->minimized_ = gtk::isMinimized(event);
    gtk::guardedCall("window-state-event", [&] { application->reportWindowState(); });
    // FALSE lets the event go on to other handlers.
    return FALSE;
}

} // namespace platform
