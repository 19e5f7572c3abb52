/*
 * Judges a folder by walking from "/" one component at a time, each opened by name beneath the
 * descriptor of the one before without following links, and tested by fstat of that very
 * descriptor. openTrustedFolder drives the walk and puts the first failure into reason; untrusted
 * holds the test.
 */
#include "portable/FolderTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string errnoText(int error)
{
    return std::generic_category().message(error);
}

// Why the folder `status` describes can't be trusted on the way to a place (or, when `place`,
// as the place itself); nothing when it can.
std::optional<std::string> untrusted(const struct stat& status, bool place, const FolderTrustRule& rule)
{
    if (!S_ISDIR(status.st_mode))
        return "is not a folder";
    const uid_t user = ::geteuid();
    // Root may own any folder on the way; it may own the place itself only when
    // placeMayBelongToRoot is set.
    if (status.st_uid != user && ((place && !rule.placeMayBelongToRoot) || status.st_uid != 0))
        return "belongs to another user (" + std::to_string(status.st_uid) + ")";
    const mode_t writers = rule.groupMayWrite ? S_IWOTH : (S_IWGRP | S_IWOTH);
    // The sticky bit excuses write access on the way only: it stops others renaming the next
    // folder but not adding to the place, so /tmp (root, 1777) passes as a step and fails as the
    // place.
    if ((status.st_mode & writers) != 0 && (place || (status.st_mode & S_ISVTX) == 0))
        return "may be written by others";
    return std::nullopt;
}

} // namespace

std::optional<TrustedFolder> openTrustedFolder(const fs::path& folder, const FolderTrustRule& rule,
                                               MissingFolders missing, std::string& reason)
{
    std::error_code error;
    // weakly_canonical resolves ".", ".." and links in the part that exists; a relative path is
    // refused outright.
    const fs::path canonical = folder.is_absolute() ? fs::weakly_canonical(folder, error) : fs::path();
    if (canonical.empty() || error) {
        reason = folder.string() + ": " + (error ? error.message() : "not an absolute path");
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& part : canonical.relative_path())
        names.push_back(part.string());

    // Folders on the way are only passed through (O_PATH): a folder others may enter but not
    // list is no obstacle. The place itself is opened for reading at the end.
    TrustedFolder place{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"};
    for (std::size_t depth = 0;; ++depth) {
        struct stat status {};
        if (!place.fd || ::fstat(place.fd.get(), &status) != 0) {
            reason = place.path.string() + ": " + errnoText(errno);
            return std::nullopt;
        }
        if (const auto why = untrusted(status, depth == names.size(), rule)) {
            reason = place.path.string() + " " + *why;
            return std::nullopt;
        }
        if (depth == names.size()) {
            // The folder is reopened through "." for reading, since the O_PATH descriptor used on
            // the way can't list it.
            place.fd.reset(::openat(place.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!place.fd) {
                reason = place.path.string() + ": " + errnoText(errno);
                return std::nullopt;
            }
            return place;
        }
        const char* name = names[depth].c_str();
        const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(place.fd.get(), name, flags));
        if (!next && errno == ENOENT && missing == MissingFolders::trusted)
            return TrustedFolder{UniqueFd(), canonical};
        if (!next && errno == ENOENT && missing == MissingFolders::made) {
            // EEXIST counts as success since the folder may have been made meanwhile; either way
            // the next pass fstats it and judges it like any other.
            if (::mkdirat(place.fd.get(), name, 0700) == 0 || errno == EEXIST)
                next.reset(::openat(place.fd.get(), name, flags));
        }
        if (!next) {
            reason = (place.path / name).string() + ": " + errnoText(errno);
            return std::nullopt;
        }
        place.fd = std::move(next);
        place.path /= name;
    }
}

} // namespace platform
