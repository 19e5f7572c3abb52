// The hidden configuration dialog, and the reset to the installed state with the question
// that precedes it.
#include "webcontainer/ViewController.h"

#include "base/Config.h"
#include "base/InternalJS.h"
#include "base/LocalizedTexts.h"
#include "base/SharedInstances.h"
#include "base/WebRoot.h"
#include "logger/Logger.h"
#include "platform/Window.h"
#include "services/PushNotificationUtils.h"

#include <array>

namespace {

// The settings the configuration dialog edits, in the order of its fields.
constexpr std::array<const char*, 4> kConfigKeys = {"app", "baseURL", "updateXMLPath", "updateFileBasePath"};

} // namespace

void ViewController::showConfigDialog()
{
    if (!window())
        return;
    auto& defaults = sharedConfig().defaults;
    platform::Alert alert;
    alert.title = "Advanced Config";
    alert.message = "This voids your warranty";
    alert.actions.push_back({"Cancel", platform::AlertAction::Style::Cancel, {}});
    platform::AlertAction save{"Save", platform::AlertAction::Style::Default, {}};
    save.textsHandler = [](const std::vector<std::string>& texts) {
        auto& defaults = sharedConfig().defaults;
        // An emptied field stores the empty text: the setting stays, blank.
        for (std::size_t i = 0; i < kConfigKeys.size() && i < texts.size(); ++i)
            defaults.set(kConfigKeys[i], texts[i]);
        defaults.synchronize();
        if (texts.size() == kConfigKeys.size())
            LOG_DEBUG("Saving: " + texts[0] + " " + texts[1] + " " + texts[3]);
    };
    alert.actions.push_back(std::move(save));
    for (const char* key : kConfigKeys)
        alert.textFields.push_back(defaults.string(key).value_or(""));
    window()->present(std::move(alert));
}

void ViewController::askForReset()
{
    presentAlert(VC_RESET, VC_Q_RESET,
                 {localizedString("OK"),
                  [weak = weak_from_this()] {
                      LOG_DEBUG("ok chosen");
                      if (auto self = weak.lock())
                          self->resetToDefaultSettings();
                  }},
                 AlertButton{"Cancel", [] { LOG_DEBUG("cancel"); }});
    LOG_DEBUG("Will reset now!");
}

namespace {

// What a reset removes beside the web root once the installed content and its settings are in
// place, in the same turn of the web root's queue.
void removeWhatUpdatesAndSyncsLeft()
{
    Config& config = sharedConfig();
    config.registerDefaults("DefaultPreferences");
    // A missing one is no failure.
    if (!config.tmpDirURL.empty())
        config.fm.removeItem(config.tmpDirURL / "update.zip");
    config.fm.removeItem(config.SYNCURL);
    writeInternalJS(config.WEBROOT);
}

} // namespace

void ViewController::resetToDefaultSettings()
{
    LOG_DEBUG("Reset to default settings");
    // The installed content is unpacked aside and swapped in on the web root's queue, after an
    // install under way: a reset that can't install it changes nothing, so the old web root and
    // its settings keep working.
    sharedWebRoot().write([weak = weak_from_this()]() -> WebRoot::Answer {
        if (!sharedWebRoot().installBundled("ERROR: app.zip not found in Mainbundle)", WebRoot::BundledSettings::reset,
                                            removeWhatUpdatesAndSyncsLeft))
            return {};
        return [weak] {
            const auto self = weak.lock();
            if (!self)
                return;
            sharedPushNotificationUtils().registerForRemoteNotification();
            sharedConfig().stackOfJScript.lock()->push(
                "if (typeof window.postReset == 'function') {window.postReset();}");
            self->loadPage(self->getIndexPage("index"));
        };
    });
}
