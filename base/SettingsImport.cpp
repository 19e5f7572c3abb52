#include "base/SettingsImport.h"

#include "base/Config.h"
#include "logger/Logger.h"
#include "portable/FileRead.h"
#include "portable/PlistSerialization.h"
#include "portable/URLComponents.h"

bool readPListToDefaultPref(const std::filesystem::path& plistPath)
{
    const auto settings = readSettingsList(plistPath);
    return settings && importSettings(*settings);
}

std::optional<platform::PlistDict> readSettingsList(const std::filesystem::path& plistPath)
{
    // A package may leave a link in the list's place (to a device that never ends, to a file
    // outside): the list is read only when it is itself a regular file within the bounds.
    using platform::FileRead;
    const auto file = FileRead::regularFile(plistPath, platform::kPlistMaxBytes, platform::FinalLink::refused);
    auto list = file.outcome == FileRead::Outcome::read ? platform::plistFromBytes(file.bytes) : std::nullopt;
    if (!list || !list->isDict()) {
        LOG_ERROR("defaultPrefs from plist is nil!");
        if (file.outcome == FileRead::Outcome::notRegular || file.outcome == FileRead::Outcome::tooLarge)
            LOG_ERROR(plistPath.string() + " is a link, no regular file or longer than "
                      + std::to_string(platform::kPlistMaxBytes) + " bytes: not read");
        return std::nullopt;
    }
    // The list's own entries become the settings: nothing of it is copied.
    auto& settings = *list->asDict();
    std::erase_if(settings, [](const auto& entry) { return !entry.second.isString(); });
    LOG_DEBUG("Updating default prefs: " + std::to_string(settings.size()) + " texts");
    for (const auto& [key, value] : settings)
        LOG_DEBUG("Storing " + key + " -> " + value.description());
    return std::move(settings);
}

std::optional<platform::SettingsStore::Reservation> reserveSettings(const platform::PlistDict& settings)
{
    auto& defaults = sharedConfig().defaults;
    auto room = defaults.reserve(settings);
    // The file catches up with the values the room was counted beside: should the process end
    // before the settings are stored, the next start stores them beside what the file holds.
    if (room && !defaults.flush())
        LOG_ERROR("the settings could not be written before the room for an update's settings was held");
    return room;
}

bool importSettings(const platform::PlistDict& settings)
{
    auto& defaults = sharedConfig().defaults;
    const bool stored = defaults.setAll(settings);
    defaults.synchronize();
    return stored;
}

void saveQueryParams(const std::string& url)
{
    const auto components = platform::URLComponents::parse(url);
    if (!components)
        return;
    auto& defaults = sharedConfig().defaults;
    for (const auto& item : components->queryItems()) {
        const std::string key = "cli_" + item.name;
        if (item.value)
            defaults.set(key, *item.value);
        else
            defaults.remove(key);
        defaults.synchronize();
        LOG_DEBUG("saving " + item.name + " with value: " + item.value.value_or(""));
    }
}
