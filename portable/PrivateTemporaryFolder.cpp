#include "portable/PrivateTemporaryFolder.h"

#include "portable/FileTree.h"
#include "portable/FolderTrust.h"
#include "portable/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr const char* kNamePrefix = "tmp-";
// A run racing another's start-up for the same name tries again with a new one.
constexpr int kAttempts = 16;

std::string errnoText(int error)
{
    return std::generic_category().message(error);
}

// The entry `name` of `place`, a folder itself (never a link to one), open and locked; nothing
// when another run holds it or it can't be opened.
UniqueFd lockedFolder(int place, const char* name)
{
    UniqueFd fd(::openat(place, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return {};
    return fd;
}

// Removes the folders that runs which have ended left in `place`.
void removeStaleFolders(int place)
{
    std::vector<std::string> stale;
    if (DIR* listing = ::fdopendir(::fcntl(place, F_DUPFD_CLOEXEC, 0))) {
        ::rewinddir(listing);
        while (const dirent* entry = ::readdir(listing)) {
            if (std::strncmp(entry->d_name, kNamePrefix, std::strlen(kNamePrefix)) == 0)
                stale.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    for (const auto& name : stale) {
        // Removed while locked: a run that starts meanwhile can't take it for its own.
        if (const UniqueFd lock = lockedFolder(place, name.c_str()))
            removeTreeAt(place, name);
    }
}

// A new name for a folder of a run: the prefix and six random letters or digits.
std::string randomName()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string name = kNamePrefix;
    for (unsigned char byte : bytes)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

// The folders that live in this process, removed when it exits.
struct LiveFolders {
    std::mutex mutex;
    std::set<PrivateTemporaryFolder*> folders;
};

LiveFolders& liveFolders()
{
    // Never destroyed: the exit handler runs after static objects may have gone.
    static auto* live = [] {
        auto* made = new LiveFolders();
        std::atexit([] {
            // Held throughout: a folder whose object goes meanwhile waits, then finds it removed.
            std::lock_guard lock(liveFolders().mutex);
            for (auto* folder : liveFolders().folders)
                folder->remove();
        });
        return made;
    }();
    return *live;
}

} // namespace

std::unique_ptr<PrivateTemporaryFolder> PrivateTemporaryFolder::create(const std::string& bundleIdentifier,
                                                                       std::string* whyNone)
{
    std::vector<fs::path> bases = {paths::cacheHome()};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] != '\0')
        bases.emplace_back(runtime);
    std::unique_ptr<PrivateTemporaryFolder> made;
    std::string reasons;
    for (const auto& base : bases) {
        std::string reason;
        // A place that is not needed is cleaned up when it exists, never made.
        auto place = openTrustedFolder(base / bundleIdentifier, FolderTrustRule::privateFolder(),
                                       made ? MissingFolders::refused : MissingFolders::made, reason);
        if (!place) {
            if (!made)
                reasons += (reasons.empty() ? "" : "; ") + reason;
            continue;
        }
        removeStaleFolders(place->fd.get());
        for (int attempt = 0; !made && attempt < kAttempts; ++attempt) {
            const std::string name = randomName();
            if (::mkdirat(place->fd.get(), name.c_str(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                reasons += (reasons.empty() ? "" : "; ") + (place->path / name).string() + ": " + errnoText(errno);
                break;
            }
            // Another run cleaning up meanwhile may have taken the folder for a stale one before
            // the lock was on it; a folder that is gone by then is given up.
            UniqueFd folder = lockedFolder(place->fd.get(), name.c_str());
            struct stat status {};
            if (!folder || ::fstat(folder.get(), &status) != 0 || status.st_nlink == 0)
                continue;
            UniqueFd placeFd(::fcntl(place->fd.get(), F_DUPFD_CLOEXEC, 0));
            made.reset(new PrivateTemporaryFolder(place->path / name, std::move(placeFd), name, std::move(folder)));
        }
    }
    if (!made && whyNone)
        *whyNone = reasons;
    return made;
}

PrivateTemporaryFolder::PrivateTemporaryFolder(fs::path path, UniqueFd place, std::string name, UniqueFd folder)
    : path_(std::move(path)), place_(std::move(place)), name_(std::move(name)), folder_(std::move(folder)),
      owner_(::getpid())
{
    std::lock_guard lock(liveFolders().mutex);
    liveFolders().folders.insert(this);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    {
        std::lock_guard lock(liveFolders().mutex);
        liveFolders().folders.erase(this);
    }
    remove();
}

void PrivateTemporaryFolder::remove()
{
    std::lock_guard lock(mutex_);
    if (!folder_ || ::getpid() != owner_)
        return;
    // Removed beneath the open place while still locked, so no other run takes it meanwhile.
    removeTreeAt(place_.get(), name_);
    folder_.reset();
    place_.reset();
}

} // namespace platform
