#include "contentserver/PackageInstaller.h"

#include "base/SettingsImport.h"
#include "base/WebRoot.h"
#include "contentserver/ObsoleteFiles.h"
#include "logger/Logger.h"
#include "portable/Archive.h"
#include "portable/ContainedPath.h"
#include "portable/Dispatch.h"
#include "portable/FileTree.h"
#include "portable/FileURL.h"

#include <exception>

namespace fs = std::filesystem;

namespace {

void fail(PackageInstaller::Outcome& outcome, std::string error)
{
    outcome.result = PackageInstaller::Outcome::Result::failed;
    outcome.error = std::move(error);
}

} // namespace

PackageInstaller::PackageInstaller(WebRoot& webRoot, fs::path tmpDir)
    : webRoot_(webRoot), staging_(webRoot.stagingPath()), tmpDir_(std::move(tmpDir))
{
}

void PackageInstaller::install(Package package, LazyLoadMode lazyLoadMode, Completion completion)
{
    auto job = std::make_shared<Install>(Install{std::move(package), lazyLoadMode, InternalJSValues::current(), {}});
    // A turn of the web root's queue: what else changes the web root waits for the install.
    webRoot_.change(
        [self = shared_from_this(), job] {
            try {
                self->run(*job);
            } catch (const std::exception& error) {
                // The live web root is swapped last: whatever threw came before.
                fail(job->outcome, std::string("the install failed: ") + error.what());
            }
        },
        [job, completion = std::move(completion)] { completion(job->outcome); });
}

bool PackageInstaller::zipArchiveShouldUnzipNextEntry()
{
    return !webRoot_.installsAbandoned();
}

void PackageInstaller::run(Install& install)
{
    Outcome& outcome = install.outcome;
    if (webRoot_.installsAbandoned()) {
        fail(outcome, "The program quit before the package was installed.");
        return;
    }
    // The download becomes "update.zip" only now: a package that arrives while another one
    // installs waits under its own name.
    const auto archive = platform::ContainedPath::make(tmpDir_, "update.zip");
    if (install.package.file != archive->path()) {
        if (const auto error = archive->moveFrom(install.package.file)) {
            LOG_ERROR("Error moving file: " + error.message() + " at " + install.package.file.string());
            fail(outcome, "The package could not be put in place: " + error.message());
            return;
        }
    }
    LOG_DEBUG("UPDATE TYPE: " + std::string(install.package.kind == DownloadKind::full ? "full" : "incremental") + " ");

    fs::path file = archive->path();
    switch (decryptPackage(tmpDir_, install.package.key)) {
    case Decryption::notNeeded:
        break;
    case Decryption::decrypted:
        outcome.spentKey = install.package.key;
        file = tmpDir_ / "update_dec.zip";
        break;
    case Decryption::notOpened:
        fail(outcome, "The package could not be decrypted into place.");
        return;
    case Decryption::failed:
        outcome.spentKey = install.package.key;
        fail(outcome, "The package does not decrypt.");
        return;
    }

    // Opened before the package is unpacked: a full package's archive is deleted on the way.
    std::unique_ptr<platform::Archive> zipContent;
    if (install.package.pageOnShow)
        zipContent = platform::Archive::open(file);
    unpack(file, install);
    if (outcome.result == Outcome::Result::installed && zipContent &&
        zipContent->containsEntry(*install.package.pageOnShow))
        outcome.result = Outcome::Result::installedAndRefreshed;
}

void PackageInstaller::unpack(const fs::path& file, Install& install)
{
    Outcome& outcome = install.outcome;
    // Nothing of an earlier try may be merged into the new web root.
    std::error_code error = webRoot_.makeStaging(install.package.kind != DownloadKind::full);
    if (error) {
        LOG_ERROR("UNZIP Error: cannot make the folder (" + error.message() + ") unzipping file " + file.string() +
                  " to " + staging_.string());
        fail(outcome, "The package could not be unpacked: " + error.message());
    } else {
        fail(outcome, "The package was not installed.");
        platform::ZipError zipError;
        current_ = &install;
        // The package's version wins over what the copy of the live files holds.
        const bool unzipped = platform::ZipArchive::unzipFileAtPath(file, staging_, &zipError, this, {},
                                                                    platform::ZipExistingEntries::replaced);
        current_ = nullptr;
        if (unzipped) {
            LOG_DEBUG("URL " + platform::fileURLString(file));
        } else {
            LOG_ERROR("UNZIP Error: " + zipError.localizedDescription + " unzipping file " + file.string() + " to " +
                      staging_.string());
            fail(outcome, "The package could not be unpacked: " + zipError.localizedDescription);
            outcome.shortage = zipError.shortage;
        }
    }
    // What was not swapped in is of no further use; what can't be removed goes into the trash.
    if (fs::exists(fs::symlink_status(staging_, error)))
        webRoot_.discard(staging_);
}

void PackageInstaller::zipArchiveDidUnzipArchive(const fs::path& path, const platform::ZipInfo&,
                                                 const fs::path& unzippedPath)
{
    Install& install = *current_;
    Outcome& outcome = install.outcome;
    LOG_DEBUG("executing unzip delegate at " + platform::fileURLString(unzippedPath));

    const fs::path infoPlist = unzippedPath / "info.plist";
    if (!fs::exists(fs::symlink_status(infoPlist))) {
        LOG_ERROR("ALERT: plist is missing in update.zip!");
        outcome.result = Outcome::Result::withoutInfoPlist;
        outcome.error.clear();
        return;
    }
    // A list that cannot be read (not a property list, or nested or sized past the bounds of
    // any list read) fails the install like a package that does not unpack.
    auto readSettings = readSettingsList(infoPlist);
    if (!readSettings) {
        LOG_ERROR("info.plist of update.zip cannot be read; the package is not installed");
        fail(outcome, "The package's info.plist cannot be read.");
        return;
    }
    // Refused before anything is copied when the settings can't keep its texts beside what they
    // hold; else the room stays held until the install ends, so nothing set meanwhile takes it.
    const auto room = reserveSettings(*readSettings);
    if (!room) {
        LOG_ERROR("info.plist of update.zip holds more settings than can be kept; the package is not installed");
        fail(outcome, "The package's info.plist holds more settings than can be kept.");
        return;
    }
    WebRootVersion version;
    version.settings = std::move(*readSettings);
    version.spentKey = outcome.spentKey;
    writeInternalJS(unzippedPath, install.internalJS.with(version.settings));

    std::error_code error;
    if (install.package.kind == DownloadKind::full && fs::exists(path))
        fs::remove(path, error);
    if (!error && webRoot_.installsAbandoned())
        error = std::make_error_code(std::errc::operation_canceled);
    if (!error) {
        version.lazyLoadList = deleteObsoleteFiles(unzippedPath, install.lazyLoadMode);
        // The settings, the lazy-load list and the spent key go in with the files.
        error = webRoot_.commit(unzippedPath, version);
    }
    if (error) {
        LOG_ERROR("Error deleting upzipped dir in full mode: " + error.message());
        fail(outcome, "The package could not be swapped in: " + error.message());
        return;
    }
    outcome.result = Outcome::Result::installed;
    outcome.error.clear();
}
