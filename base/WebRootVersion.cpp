#include "base/WebRootVersion.h"

#include "base/Config.h"
#include "logger/Logger.h"
#include "portable/FileManager.h"
#include "portable/FileRead.h"
#include "portable/PlistSerialization.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace {

// The setting the content-server client keeps a package's key in until it is spent.
const std::string kPackageKey = "ZIPSECRET";
// The setting that holds the token of the last version record applied.
const std::string kAppliedRecordKey = "WebRootVersionRecord";
// A record holds a package's settings: far below the bound of any property list read.
constexpr std::size_t kRecordMaxBytes = 64 * 1024 * 1024;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// "device:inode" of the folder at `path`; nothing when it can't be looked at.
std::optional<std::string> folderIdentity(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

} // namespace

bool WebRootVersion::apply() const
{
    auto& defaults = sharedConfig().defaults;
    if (clearsSettings)
        defaults.removeAll();
    // All of them or none: the install made room for them (reserveSettings).
    if (!defaults.setAll(settings))
        LOG_ERROR("the settings of the installed version could not be stored");
    if (lazyLoadList)
        defaults.set(sharedConfig().LAZYLOAD_STORE_KEY, platform::PlistValue::stringArray(*lazyLoadList));
    // A newer download may have stored its own key meanwhile: that one stays.
    if (!spentKey.empty())
        defaults.removeIfText(kPackageKey, spentKey);
    // Last: a write that holds it holds everything before it.
    if (!recordToken.empty())
        defaults.set(kAppliedRecordKey, recordToken);
    if (defaults.flush())
        return true;
    LOG_ERROR("the settings of the installed version could not be written");
    return false;
}

std::error_code writeVersionRecord(const fs::path& record, const fs::path& root, const WebRootVersion& version)
{
    const auto identity = folderIdentity(root);
    if (!identity)
        return std::make_error_code(std::errc::not_a_directory);
    platform::PlistDict fields{{"root", *identity}, {"settings", version.settings}};
    if (!version.recordToken.empty())
        fields["token"] = version.recordToken;
    if (version.lazyLoadList)
        fields["lazyLoadList"] = platform::PlistValue::stringArray(*version.lazyLoadList);
    if (!version.spentKey.empty())
        fields["spentKey"] = version.spentKey;
    if (version.clearsSettings)
        fields["clearsSettings"] = true;
    const std::string bytes = platform::plistToBytes(platform::PlistValue(std::move(fields)),
                                                     platform::PlistFormat::Binary);
    // Readable by the user alone: it may hold a package's key.
    if (!platform::FileManager::defaultManager().writeFileAtomically(record, bytes, 0600)) {
        const int code = errno;
        return {code != 0 ? code : EIO, std::generic_category()};
    }
    return {};
}

void recoverVersionRecord(const fs::path& record, const fs::path& webRoot)
{
    platform::FileManager::defaultManager().removeStrayTemporaryFiles(record);
    auto file = platform::FileRead::regularFile(record, kRecordMaxBytes, platform::FinalLink::refused);
    if (file.outcome == platform::FileRead::Outcome::missing)
        return;
    // Kept for the next start: it may still be the version of the live root.
    if (file.outcome == platform::FileRead::Outcome::failed) {
        LOG_ERROR("cannot read " + record.string() + ": " + std::error_code(file.error, std::generic_category()).message());
        return;
    }
    const auto value = file.outcome == platform::FileRead::Outcome::read
                           ? platform::plistFromBytes(file.bytes)
                           : std::optional<platform::PlistValue>();
    const auto* fields = value ? value->asDict() : nullptr;
    const auto field = [&](const char* name) -> const platform::PlistValue* {
        if (!fields)
            return nullptr;
        const auto found = fields->find(name);
        return found == fields->end() ? nullptr : &found->second;
    };
    const auto* root = field("root");
    const auto* token = field("token");
    if (!root || !root->asString()) {
        LOG_ERROR("dropping the unreadable record of an installed version at " + record.string());
    } else if (*root->asString() != folderIdentity(webRoot)) {
        LOG_INFO("dropping the version of an update that was not put in place");
    } else if (token && token->asString() && sharedConfig().defaults.string(kAppliedRecordKey) == *token->asString()) {
        LOG_INFO("the settings of the version in place reached the disk after all");
    } else {
        LOG_INFO("applying the version of the update that was put in place before the last run ended");
        WebRootVersion version;
        if (const auto* settings = field("settings"); settings && settings->asDict())
            version.settings = *settings->asDict();
        if (const auto* list = field("lazyLoadList"))
            version.lazyLoadList = list->stringArray();
        if (const auto* key = field("spentKey"); key && key->asString())
            version.spentKey = *key->asString();
        if (const auto* clears = field("clearsSettings"); clears && clears->asBoolean())
            version.clearsSettings = *clears->asBoolean();
        if (token && token->asString())
            version.recordToken = *token->asString();
        // Kept for the next start, which applies it again.
        if (!version.apply()) {
            LOG_ERROR("keeping " + record.string() + " until the settings of its version are on disk");
            return;
        }
    }
    if (::unlink(record.c_str()) != 0 && errno != ENOENT)
        LOG_ERROR("cannot remove " + record.string() + ": " + lastError().message());
}
