/*
 * Wraps std::filesystem and POSIX calls for file operations by plain path: existence, folders,
 * removal, renaming, sorted listings, reading and writing. An atomic write makes a hidden
 * temporary file in the scratch folder ScratchFolders gives for the target's folder, or else
 * beside the target. It then writes the bytes, sets the mode, flushes, renames the file over the
 * target and flushes the target's folder. removeStrayTemporaryFiles removes leftovers of that name
 * pattern, but only in the target's own folder. defaultManager hands out one shared instance.
 */
#include "portable/FileManager.h"

#include "portable/DescriptorIO.h"
#include "portable/FileTree.h"
#include "portable/ScratchFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace platform {
namespace {

// The temporary file of an atomic write: ".<name>." and six characters that mkstemp picks.
constexpr std::size_t kTemporarySuffix = 6;

// For "dir/config.json" this gives ".config.json.", so temporaries are named ".config.json." plus
// the six characters mkstemp picks.
std::string temporaryPrefix(const fs::path& path)
{
    return "." + path.filename().string() + ".";
}

} // namespace

FileManager& FileManager::defaultManager()
{
    // Allocated once and never deleted, so the reference stays usable during static destruction at
    // exit.
    static auto* manager = new FileManager();
    return *manager;
}

bool FileManager::fileExists(const fs::path& path) const
{
    std::error_code error;
    // A final link is not followed, so a dangling link counts as existing; a status that can't be
    // read counts as absent.
    return fs::exists(fs::symlink_status(path, error));
}

bool FileManager::isDirectory(const fs::path& path) const
{
    std::error_code error;
    return fs::is_directory(path, error);
}

std::error_code FileManager::createDirectory(const fs::path& path, bool withIntermediates) const
{
    std::error_code error;
    if (withIntermediates)
        fs::create_directories(path, error);
    else
        fs::create_directory(path, error);
    // Something other than a folder under the name gives file_exists; an error from the check
    // itself is returned as it is.
    if (!error && !fs::is_directory(path, error) && !error)
        error = std::make_error_code(std::errc::file_exists);
    return error;
}

std::error_code FileManager::removeItem(const fs::path& path) const
{
    // Uses fileExists, so a dangling link is removed rather than reported missing.
    if (!fileExists(path))
        return std::make_error_code(std::errc::no_such_file_or_directory);
    return removeTree(path);
}

std::error_code FileManager::moveItem(const fs::path& from, const fs::path& to) const
{
    std::error_code error;
    fs::rename(from, to, error);
    return error;
}

std::optional<std::vector<fs::path>> FileManager::contentsOfDirectory(const fs::path& path,
                                                                      std::error_code* errorOut) const
{
    std::error_code error;
    std::vector<fs::path> entries;
    // Stops at the first error, whether opening or advancing, and drops the entries gathered so
    // far.
    for (fs::directory_iterator it(path, error); !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    if (error) {
        if (errorOut)
            *errorOut = error;
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::optional<std::string> FileManager::readFile(const fs::path& path) const
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    // Only a read error (badbit) fails; an empty file gives an empty string.
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buffer.str();
}

bool FileManager::writeFileAtomically(const fs::path& path, const std::string& bytes, unsigned mode) const
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path temporaryFolder = ScratchFolders::folderFor(folder).value_or(folder);
    std::string pattern = (temporaryFolder / (temporaryPrefix(path) + std::string(kTemporarySuffix, 'X'))).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    // mkstemp makes the file 0600, hence fchmod; fsync puts the bytes on disk before the rename
    // makes them visible.
    ok = ok && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && ::fsync(fd) == 0;
    // Close always runs, even after a failed write, and a failed close also fails the write.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    // The rename itself reaches the disk only with the folder. A file system that can't flush
    // a folder (EINVAL) keeps its names as it keeps its files.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    // errno is saved across close() so a caller that gets false can still read the cause of the
    // failed fsync.
    const bool flushed = ::fsync(dirFd) == 0 || errno == EINVAL;
    const int flushError = errno;
    ::close(dirFd);
    errno = flushError;
    return flushed;
}

bool FileManager::writeFileAtomicallyIfChanged(const fs::path& path, const std::string& bytes, unsigned mode) const
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // Compares every permission bit, set-id and sticky included: mode 0644 matches only a regular
    // file of exactly rw-r--r--.
    const bool asWritten = status.type() == fs::file_type::regular
        && (status.permissions() & fs::perms::mask) == static_cast<fs::perms>(mode);
    if (asWritten && readFile(path) == bytes)
        return true;
    return writeFileAtomically(path, bytes, mode);
}

std::size_t FileManager::removeStrayTemporaryFiles(const fs::path& path) const
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix = temporaryPrefix(path);
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Matches only the prefix plus exactly six characters, and only regular files; links and
        // folders of that name are left.
        if (name.size() == prefix.size() + kTemporarySuffix && name.starts_with(prefix)
            && it->symlink_status().type() == fs::file_type::regular && ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::error_code FileManager::setExcludedFromBackup(const fs::path& path, bool excluded) const
{
    // The freedesktop.org common extended attribute for backup programs.
    const char* value = excluded ? "false" : "true";
    if (::setxattr(path.c_str(), "user.xdg.robots.backup", value, std::strlen(value), 0) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

} // namespace platform
