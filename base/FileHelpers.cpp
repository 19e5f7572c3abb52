/*
 * Path helpers for the web root and the sync folder. They turn relative paths into contained paths
 * under those roots, and they make and remove folders as entries of their parents. They also list
 * the web root's files as percent-encoded relative paths and sum a folder's direct entries. Every
 * failure is logged and reported by the return value; none of it is thrown.
 */
#include "base/FileHelpers.h"

#include "base/Config.h"
#include "logger/Logger.h"
#include "portable/FileTree.h"
#include "portable/FileURL.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path webRoot()
{
    // A trailing separator is dropped ("/a/www/" gives "/a/www"), so the root always ends in a
    // named component for the relative-path comparisons below.
    fs::path root = fs::path(sharedConfig().WEBROOT).lexically_normal();
    if (!root.has_filename() && root.has_parent_path())
        root = root.parent_path();
    return root;
}

// A folder the system itself names, as an entry of its parent: made, moved and removed there
// without following a link in its place.
std::optional<platform::ContainedPath> inItsParent(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path())
        normal = normal.parent_path();
    // For "/a/b/" the parent is "/a" and the entry name is "b".
    return platform::ContainedPath::make(normal.parent_path(), normal.filename().string());
}

} // namespace

std::string formattedByteCount(std::uint64_t bytes)
{
    // GLib's default formatting uses decimal units: 1500 bytes gives "1.5 kB".
    gchar* text = g_format_size(bytes);
    std::string out = text;
    g_free(text);
    return out;
}

std::optional<platform::ContainedPath> createFullURL(const fs::path& folder, const std::string& relativePath)
{
    // Appended as components: leading separators name nothing of their own.
    const auto start = relativePath.find_first_not_of('/');
    // "//img/a.png" gives "img/a.png", and a text of only slashes gives "", which is the folder
    // itself.
    return platform::ContainedPath::make(folder, start == std::string::npos ? "" : relativePath.substr(start));
}

std::optional<platform::ContainedPath> createFullURL(const std::string& relativePath)
{
    static const std::string marker = "sync/";
    const auto found = relativePath.find(marker);
    // The first "sync/" anywhere in the text selects the sync folder, and whatever comes before it
    // is dropped: "files/sync/a.txt" gives SYNCURL with "a.txt".
    if (found != std::string::npos)
        return createFullURL(sharedConfig().SYNCURL, relativePath.substr(found + marker.size()));
    return createFullURL(sharedConfig().WEBROOT, relativePath);
}

bool saveCreateDir(const platform::ContainedPath& dirURL)
{
    const std::string urlText = platform::fileURLString(dirURL.path());
    if (dirURL.isDirectory()) {
        LOG_DEBUG(urlText + " exists");
        return true;
    }
    struct stat entry {};
    if (!dirURL.entryStatus(entry)) {
        LOG_ERROR(urlText + " is a file and not a directory!");
        if (const auto error = dirURL.remove()) {
            LOG_ERROR("Error creating dir " + urlText + ": " + error.message());
            return false;
        }
    }
    // A failed removal or creation is logged with the system's message and gives false, so callers
    // must check the result.
    if (const auto error = dirURL.createDirectory()) {
        LOG_ERROR("Error creating dir " + urlText + ": " + error.message());
        return false;
    }
    return true;
}

bool saveCreateDir(const fs::path& dirURL)
{
    if (const auto dir = inItsParent(dirURL))
        return saveCreateDir(*dir);
    // A path without a parent or a name cannot be split into parent and entry; it is reported as
    // an invalid argument.
    LOG_ERROR("Error creating dir " + platform::fileURLString(dirURL) + ": " +
              std::make_error_code(std::errc::invalid_argument).message());
    return false;
}

void deleteFolder(const fs::path& url)
{
    const auto item = inItsParent(url);
    const auto error = item ? item->remove() : std::make_error_code(std::errc::invalid_argument);
    // Failures are only logged; the caller cannot tell that the folder stayed.
    if (error)
        LOG_ERROR("Error deleting folder " + platform::fileURLString(url) + ": " + error.message());
}

std::optional<std::string> webRootRelativePath(const fs::path& file)
{
    const fs::path relative = file.lexically_normal().lexically_relative(webRoot());
    // The root itself (".") and anything outside it ("../x") give nothing; "/a/www/img/x.png"
    // gives "img/x.png", percent-encoded.
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return std::nullopt;
    return platform::percentEncodedPath(relative);
}

std::vector<std::string> getFilesOfWebDir()
{
    std::vector<std::string> files;
    std::error_code error;
    const auto status = fs::symlink_status(webRoot(), error);
    if (error && error != std::errc::no_such_file_or_directory)
        LOG_ERROR(error.message());
    // A missing web root gives an empty list without logging; any other status error is logged
    // first.
    if (error || !fs::exists(status))
        return files;
    // The entry itself decides: a link to a folder is an entry, not a folder to enter. A
    // folder that cannot be listed is logged and passed over; the rest still counts.
    error = platform::walkTree(
        webRoot(),
        [&files](const platform::TreeFolder& folder) {
            const std::string prefix = platform::percentEncodedPath(folder.relative);
            for (const auto& entry : folder.entries) {
                // Only real folders are skipped, so a link to a folder is listed as a file.
                if (entry.type == DT_DIR)
                    continue;
                std::string& file = files.emplace_back(prefix);
                platform::appendPercentEncodedPath(file, entry.name);
            }
            return true;
        },
        [](const std::string& relative, std::error_code error) { LOG_ERROR(relative + ": " + error.message()); });
    if (error)
        LOG_ERROR(error.message());
    return files;
}

std::uint64_t getFolderSize(const fs::path& folder)
{
    std::error_code error;
    const auto entries = sharedConfig().fm.contentsOfDirectory(folder, &error);
    if (!entries) {
        LOG_ERROR("Error: " + error.message());
        return 0;
    }
    std::uint64_t sum = 0;
    for (const auto& entry : *entries) {
        struct stat attributes {};
        // lstat counts a link's own size. Subfolders add only their entry's size, not their
        // contents. The first failure returns the partial sum, and a listing failure returns 0.
        if (::lstat(entry.c_str(), &attributes) != 0) {
            LOG_ERROR("Error: " + std::generic_category().message(errno));
            return sum;
        }
        sum += static_cast<std::uint64_t>(attributes.st_size);
    }
    LOG_DEBUG("Filesize found: " + std::to_string(sum) + " :: " + formattedByteCount(sum));
    return sum;
}
