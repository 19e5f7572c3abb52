/*
 * Assembles the Linux Platform by filling each service slot with a GTK, GIO, libcurl, GStreamer or
 * local implementation. Slots holding an object get one shared instance made here; slots holding a
 * factory make a new object on each call. The push connector is the same object in pushService and
 * in the application, so the connector the application exports on the bus is the one that
 * registers. The bundle identifier names the token, website data and location client, falling back
 * to "webcontainer", while the application gets the empty string as fallback.
 */
#include "platform/Platform.h"

#include "platform/linux/CurlUrlSession.h"
#include "platform/linux/GeoClueLocationManager.h"
#include "platform/linux/GioURLOpener.h"
#include "platform/linux/GioUserNotificationCenter.h"
#include "platform/linux/GstAudioPlayer.h"
#include "platform/linux/GtkDocumentPicker.h"
#include "platform/linux/GtkPreviewController.h"
#include "platform/linux/GtkShareDialog.h"
#include "platform/linux/GtkToast.h"
#include "platform/linux/LinuxApplication.h"
#include "platform/linux/LinuxMaskedImageView.h"
#include "platform/linux/LinuxProgressView.h"
#include "platform/linux/LinuxWebView.h"
#include "platform/linux/LinuxWindow.h"
#include "platform/linux/LocalPaymentQueue.h"
#include "platform/linux/LocalStoreRequest.h"
#include "platform/linux/NetworkMonitorReachability.h"
#include "platform/linux/NominatimGeocoder.h"
#include "platform/linux/UnifiedPushConnector.h"
#include "platform/linux/WebProcessSandbox.h"
#include "platform/linux/WebsiteDataFolders.h"
#include "portable/Bundle.h"
#include "portable/Paths.h"

namespace platform {
namespace {

// The confining web-process extension: in the bundle in the build tree; installed, in the
// library folder (its place relative to the executable's).
std::filesystem::path webExtensionsFolder()
{
    // With an error_code, a missing or unreadable folder yields false instead of throwing, and the
    // installed place is used.
    const auto inBundle = Bundle::main()->resourcePath() / "web-extensions";
    if (std::error_code ignored; std::filesystem::is_directory(inBundle, ignored))
        return inBundle;
    // lexically_normal collapses any ".." in the joined path without touching the filesystem.
    return (paths::executableDirectory() / WEBCONTAINER_INSTALLED_WEB_EXTENSIONS).lexically_normal();
}

} // namespace

Platform makeLinuxPlatform()
{
    Platform linux;
    linux.reachability = std::make_shared<NetworkMonitorReachability>();
    // Beside the settings, out of the page's reach.
    auto pushConnector = std::make_shared<UnifiedPushConnector>(
        paths::configHome() / Bundle::main()->identifier().value_or("webcontainer") / "unifiedpush-token");
    // Shared with the application below, so registration and the bus-served connector share one
    // token and state.
    linux.pushService = pushConnector;
    // An empty identifier here makes runImpl start the application without a unique name.
    linux.application = std::make_shared<LinuxApplication>(Bundle::main()->identifier().value_or(""), pushConnector);
    // Each call makes a new top-level GTK window.
    linux.makeWindow = [] {
        return std::make_shared<LinuxWindow>(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    };
    // Each web view gets the sandbox setting, the extensions folder looked up again, and the
    // website data folders prepared for the bundle identifier.
    linux.makeWebView = [](const WebViewConfiguration& configuration) -> std::shared_ptr<WebView> {
        return std::make_shared<LinuxWebView>(
            configuration, gtk::WebProcessSandbox::enabled(), webExtensionsFolder(),
            gtk::WebsiteDataFolders::prepare(Bundle::main()->identifier().value_or("webcontainer")));
    };
    linux.urlOpener = std::make_shared<GioURLOpener>();
    // A new libcurl session for each configuration.
    linux.makeUrlSession = [](UrlSessionConfiguration configuration) -> std::shared_ptr<UrlSession> {
        return std::make_shared<CurlUrlSession>(std::move(configuration));
    };
    linux.toast = std::make_shared<GtkToast>();
    linux.makeProgressView = []() -> std::shared_ptr<ProgressView> { return std::make_shared<LinuxProgressView>(); };
    linux.userNotificationCenter = std::make_shared<GioUserNotificationCenter>();
    // No store an application can sell through: the local store, which charges nothing.
    linux.paymentQueue = std::make_shared<LocalPaymentQueue>(LocalStoreFiles::forMainBundle());
    // Each request reads the main bundle's local store files afresh.
    linux.makeProductsRequest = [](std::set<std::string> identifiers) -> std::shared_ptr<StoreRequest> {
        return std::make_shared<LocalStoreRequest>(LocalStoreFiles::forMainBundle(), StoreRequest::Kind::products,
                                                   std::move(identifiers));
    };
    // A receipt refresh from the same local store, with no product identifiers.
    linux.makeReceiptRefreshRequest = []() -> std::shared_ptr<StoreRequest> {
        return std::make_shared<LocalStoreRequest>(LocalStoreFiles::forMainBundle(), StoreRequest::Kind::receiptRefresh);
    };
    // The caller's error string is passed straight to GstAudioPlayer::create.
    linux.makeAudioPlayer = [](const std::filesystem::path& file, std::string& error) -> std::shared_ptr<AudioPlayer> {
        return GstAudioPlayer::create(file, error);
    };
    linux.previewController = std::make_shared<GtkPreviewController>();
    linux.shareDialog = std::make_shared<GtkShareDialog>();
    linux.makeMaskedImageView = []() -> std::shared_ptr<MaskedImageView> {
        return std::make_shared<LinuxMaskedImageView>();
    };
    linux.makeLocationManager = []() -> std::shared_ptr<LocationManager> {
        // The bundle identifier, or "webcontainer", is handed to GeoClue.
        return std::make_shared<GeoClueLocationManager>(Bundle::main()->identifier().value_or("webcontainer"));
    };
    linux.makeGeocoder = []() -> std::shared_ptr<Geocoder> {
        return std::make_shared<NominatimGeocoder>(NominatimGeocoder::configuredBaseURL(), "");
    };
    linux.makeDocumentPicker = [](DocumentTypes types) -> std::shared_ptr<DocumentPicker> {
        return std::make_shared<GtkDocumentPicker>(types);
    };
    // Returned by value; the shared objects above are held through their shared pointers.
    return linux;
}

} // namespace platform
