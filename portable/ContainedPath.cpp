/*
 * Confines file operations to one folder. A relative name is normalized once, and each operation
 * opens the folder afresh and resolves the name beneath it, so that no step, neither ".." nor a
 * symbolic link, leaves the folder; such a step is reported as EXDEV, which leadsOutside
 * recognizes. Resolution uses openat2 with RESOLVE_BENEATH until the kernel reports ENOSYS, then a
 * component-by-component walk for the rest of the process. Most operations act through the parent
 * folder's descriptor and the last name, so the entry itself is not followed unless meant to be.
 * Files are written under a temporary name and committed through ReplacementFile, and each new
 * link is checked by resolving it once it exists.
 */
#include "portable/ContainedPath.h"

#include "portable/DescriptorIO.h"
#include "portable/FileTree.h"
#include "portable/ScratchFolders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

// The kernel's own limit on links followed in one resolution.
constexpr int kMaxLinks = 40;

// Shared by every thread and instance: it starts at kernel and drops to walk for good once openat2
// is missing, or when a test sets it.
std::atomic<ContainedPath::Resolver> chosenResolver{ContainedPath::Resolver::kernel};

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Empty parts and "." are dropped while ".." is kept, so "a//./b/" gives a, b; scanning up to the
// end includes a last part with no slash after it.
std::deque<std::string> components(std::string_view text)
{
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> readLinkAt(int dir, const std::string& name)
{
    std::string target(256, '\0');
    // A full buffer may hold a cut-off target, so it is doubled (256, 512, ...) until the link's
    // text comes out shorter than the buffer.
    while (true) {
        const ssize_t length = ::readlinkat(dir, name.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

int openat2Beneath(int root, const std::string& path, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // With RESOLVE_BENEATH, any step above root, whether by ".." or by an absolute or escaping
    // link, fails with EXDEV; magic links such as those under /proc are refused.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    while (true) {
        const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
        // EAGAIN: a rename raced with the resolution; the kernel asks to try again.
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR))
            return static_cast<int>(fd);
    }
}

// The same resolution without openat2: one component at a time, never following a link by
// path; a link's text is spliced into the components still to walk.
int walkBeneath(int root, const std::string& path, int flags)
{
    std::vector<UniqueFd> folders; // the folders walked into; empty means `root`
    auto current = [&] { return folders.empty() ? root : folders.back().get(); };
    std::deque<std::string> pending = components(path);
    // A trailing slash asks for a folder: the last component is then followed if it is a link, and
    // is opened with O_DIRECTORY.
    const bool folderOnly = !path.empty() && path.back() == '/';
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        const bool last = pending.empty();
        if (part == "..") {
            // ".." returns to the folder actually walked from, not to the path's text, so it stays
            // correct after a link was spliced in; above root it fails with EXDEV, as openat2
            // does.
            if (folders.empty()) {
                errno = EXDEV;
                return -1;
            }
            folders.pop_back();
            continue;
        }
        struct stat entry {};
        if (::fstatat(current(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        // The last component is left unfollowed only when the caller passed O_NOFOLLOW and no
        // folder is required.
        if (S_ISLNK(entry.st_mode) && (!last || folderOnly || !(flags & O_NOFOLLOW))) {
            const auto target = readLinkAt(current(), part);
            if (!target)
                return -1;
            // Links are counted over the whole walk, so the forty-first fails with ELOOP.
            if (++links > kMaxLinks) {
                errno = ELOOP;
                return -1;
            }
            // An absolute target would start outside root, so it gets EXDEV, as openat2 gives.
            if (target->empty() || target->front() == '/') {
                errno = target->empty() ? ENOENT : EXDEV;
                return -1;
            }
            auto spliced = components(*target);
            // Spliced ahead of what remains, the target resolves from the folder that holds the
            // link: with c pending, a link b to x/y leaves x, y, c.
            pending.insert(pending.begin(), spliced.begin(), spliced.end());
            continue;
        }
        if (last)
            return ::openat(current(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | (folderOnly ? O_DIRECTORY : 0));
        // Each folder passed is held open without following, so ".." can return to it and nothing
        // renamed meanwhile redirects the walk.
        const int fd = ::openat(current(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return -1;
        folders.emplace_back(fd);
    }
    // Reached when the components run out on a folder (an empty path, a path ending in "..", or a
    // link whose text has no components), and opens that folder itself.
    return ::openat(current(), ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC);
}

// Streams what remains of `in` to `out`.
std::error_code copyBytes(int in, int out)
{
    if (!readBlocks(in, [out](std::string_view block) { return writeAll(out, block); }))
        return lastError();
    return {};
}

// Makes a new entry beside `entry` in `dir` under a hidden random name that is short enough for
// any name `entry` may have: `make(dir, name)` creates it exclusively (-1 and errno when it
// can't) and gives its descriptor. The name, or nothing with errno set.
std::optional<std::string> makeBeside(int dir, const std::string& entry, const std::function<int(int, const char*)>& make,
                                      UniqueFd& made)
{
    // Eight characters are drawn from these 36 letters and digits; sizeof less 2 skips the
    // terminating NUL, so indexes run from 0 to 35.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device()()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // At most 200 bytes of the name are kept, so the result is 211 bytes at most, below the
        // common 255-byte limit for a name.
        std::string temporary = ".~" + entry.substr(0, 200) + ".";
        for (int i = 0; i < 8; ++i)
            temporary += letters[std::uniform_int_distribution<std::size_t>(0, sizeof letters - 2)(random)];
        made.reset(make(dir, temporary.c_str()));
        if (made)
            return temporary;
        // Only a name already taken is worth another try; any other failure ends the attempts with
        // errno as make left it.
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

// Copies the folder `source` (of another file system) into `dir` as `name`: into a new folder
// in `temporaryDir` (beside `name`, or the scratch folder of its tree) first, renamed into place
// once complete, so a copy cut short never stands there.
std::error_code copyFolderInto(int dir, int temporaryDir, const std::string& name, const fs::path& source)
{
    // O_NOFOLLOW: a link at source is not followed into another tree.
    const UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat entry {};
    if (!from || ::fstat(from.get(), &entry) != 0)
        return lastError();
    UniqueFd to;
    const auto temporary = makeBeside(
        temporaryDir, name,
        [](int in, const char* made) {
            // The new folder stays private (0700) while it fills; it takes the source's
            // permissions only just before the rename.
            return ::mkdirat(in, made, 0700) == 0 ? ::openat(in, made, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                  : -1;
        },
        to);
    if (!temporary)
        return lastError();
    // Folders and regular files with their permission bits, links as they are; anything else
    // (a FIFO, a device, a socket) gives EINVAL.
    std::error_code error = copyTreeContents(from.get(), to.get(), TreeFileCopy::copies, {}, TreeSpecialFiles::refuse);
    if (!error && ::fchmod(to.get(), entry.st_mode & 07777) != 0)
        error = lastError();
    // The rename is the single step that makes the copy appear under name.
    if (!error && ::renameat(temporaryDir, temporary->c_str(), dir, name.c_str()) != 0)
        error = lastError();
    if (error)
        removeTreeAt(temporaryDir, *temporary);
    return error;
}

std::optional<std::string> readAll(int fd)
{
    std::string bytes;
    if (!readBlocks(fd, [&bytes](std::string_view block) {
            bytes += block;
            return true;
        }))
        return std::nullopt;
    return bytes;
}

// Where the folder behind `fd` really is, for the containment test of a new link's target.
std::optional<fs::path> realPathOf(int fd)
{
    std::error_code error;
    // On Linux, reading the link /proc/self/fd/N gives the path of the open file, here the folder
    // behind fd.
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace

ContainedPath::ContainedPath(fs::path folder, std::string relative, bool folderOnly)
    : folder_(std::move(folder)), relative_(std::move(relative)), folderOnly_(folderOnly)
{
}

std::optional<ContainedPath> ContainedPath::make(fs::path folder, std::string_view name)
{
    // Refuses empty or absolute names, names holding a NUL and, below, any ".." part, so the
    // relative text never names a step upward.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string relative;
    for (const auto& part : components(name)) {
        if (part == "..")
            return std::nullopt;
        // Parts are joined with single slashes, so "a//b/./c/" becomes a/b/c, marked folder-only
        // by its trailing slash.
        relative += (relative.empty() ? "" : "/") + part;
    }
    // A name of only slashes and dots, such as "./", names the folder itself and is refused.
    if (relative.empty())
        return std::nullopt;
    return ContainedPath(std::move(folder), std::move(relative), name.back() == '/');
}

bool ContainedPath::leadsOutside(const std::error_code& error)
{
    // Both resolvers report a step out of the folder as EXDEV.
    return error == std::errc::cross_device_link;
}

std::string ContainedPath::name() const
{
    const auto slash = relative_.rfind('/');
    return slash == std::string::npos ? relative_ : relative_.substr(slash + 1);
}

fs::path ContainedPath::path() const
{
    return folder_ / resolvedText();
}

std::optional<ContainedPath> ContainedPath::parent() const
{
    const auto slash = relative_.rfind('/');
    // A top-level name has no parent path; the folder itself is not a ContainedPath.
    if (slash == std::string::npos)
        return std::nullopt;
    // The parent is folder-only, so it resolves with a trailing slash and must be a folder.
    return ContainedPath(folder_, relative_.substr(0, slash), true);
}

std::optional<std::string> ContainedPath::realRelative(std::error_code& error) const
{
    // The parent is opened beneath the folder first, so a parent reached through links is measured
    // where it really lies.
    const UniqueFd parentFd = openParent(error);
    const UniqueFd root = parentFd ? openFolder(error) : UniqueFd();
    const auto realRoot = root ? realPathOf(root.get()) : std::nullopt;
    const auto realParent = realRoot ? realPathOf(parentFd.get()) : std::nullopt;
    if (!realParent) {
        // realPathOf sets no error code, so a failure there is reported as ENOENT.
        if (!error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    const fs::path below = realParent->lexically_relative(*realRoot);
    // With a real root /r and a real parent /r/x/y, name z gives x/y/z; a parent that is the root
    // gives z alone.
    return below == "." ? name() : (below / name()).generic_string();
}

std::string ContainedPath::resolvedText() const
{
    return folderOnly_ ? relative_ + "/" : relative_;
}

ContainedPath::Resolver ContainedPath::resolver()
{
    return chosenResolver.load();
}

void ContainedPath::setResolverForTesting(Resolver resolver)
{
    chosenResolver = resolver;
}

UniqueFd ContainedPath::openFolder(std::error_code& error) const
{
    UniqueFd fd(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        error = lastError();
    return fd;
}

UniqueFd ContainedPath::resolve(const std::string& relative, int flags, std::error_code& error) const
{
    // The folder is opened afresh on every call, so a folder replaced meanwhile is used as it now
    // stands.
    const UniqueFd root = openFolder(error);
    if (!root)
        return {};
    int fd = -1;
    if (resolver() == Resolver::kernel) {
        fd = openat2Beneath(root.get(), relative, flags);
        // A kernel (or a sandbox) without openat2: walk from now on.
        if (fd < 0 && errno == ENOSYS)
            chosenResolver = Resolver::walk;
    }
    // resolver() is checked again so that the call which saw ENOSYS walks at once.
    if (resolver() == Resolver::walk)
        fd = walkBeneath(root.get(), relative, flags);
    if (fd < 0)
        error = lastError();
    return UniqueFd(fd);
}

UniqueFd ContainedPath::openParent(std::error_code& error) const
{
    const auto slash = relative_.rfind('/');
    // The parent of a top-level name is the folder itself, ".".
    return resolve(slash == std::string::npos ? "." : relative_.substr(0, slash), O_PATH | O_DIRECTORY, error);
}

std::error_code ContainedPath::status(struct stat& out) const
{
    std::error_code error;
    // O_PATH without O_NOFOLLOW follows a final link, so this describes what the name leads to.
    const UniqueFd fd = resolve(resolvedText(), O_PATH, error);
    if (fd && ::fstat(fd.get(), &out) != 0)
        error = lastError();
    return error;
}

std::error_code ContainedPath::entryStatus(struct stat& out) const
{
    // A folder-only path is always followed; any other path has its entry itself examined, a link
    // as a link.
    if (folderOnly_)
        return status(out);
    std::error_code error;
    const UniqueFd parentFd = openParent(error);
    if (parentFd && ::fstatat(parentFd.get(), name().c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0)
        error = lastError();
    return error;
}

bool ContainedPath::exists() const
{
    struct stat entry {};
    return !status(entry);
}

bool ContainedPath::isDirectory() const
{
    struct stat entry {};
    return !status(entry) && S_ISDIR(entry.st_mode);
}

UniqueFd ContainedPath::open(int flags, std::error_code& error) const
{
    // O_CREAT and O_TRUNC are stripped, so open only reaches what exists; writes that create go
    // through createFile.
    return resolve(resolvedText(), flags & ~(O_CREAT | O_TRUNC), error);
}

std::optional<std::string> ContainedPath::readFile(std::error_code& error) const
{
    const UniqueFd fd = open(O_RDONLY, error);
    if (!fd)
        return std::nullopt;
    auto bytes = readAll(fd.get());
    if (!bytes)
        error = lastError();
    return bytes;
}

ReplacementFile ContainedPath::createFile(std::error_code& error, mode_t mode, bool replacingFolder) const
{
    // A folder-only path cannot name a file.
    if (folderOnly_) {
        error = std::make_error_code(std::errc::is_a_directory);
        return {};
    }
    UniqueFd parentFd = openParent(error);
    if (!parentFd)
        return {};
    const std::string entry = name();
    struct stat existing {};
    // An existing folder is kept unless the caller agreed to replace it; a link to a folder does
    // not count, since fstatat does not follow it.
    if (!replacingFolder && ::fstatat(parentFd.get(), entry.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return {};
    }
    // The temporary file goes to the tree's scratch folder when one is given, otherwise beside the
    // entry.
    UniqueFd scratch = ScratchFolders::openFor(folder_, parentFd.get());
    UniqueFd fd;
    auto temporary = makeBeside(
        scratch ? scratch.get() : parentFd.get(), entry,
        [mode](int dir, const char* name) {
            return ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        },
        fd);
    if (!temporary) {
        error = lastError();
        return {};
    }
    // writeFile and copyFrom write the bytes into the returned file first and call commit() last.
    return ReplacementFile(std::move(parentFd), entry, std::move(*temporary), std::move(fd), std::move(scratch),
                           replacingFolder);
}

std::error_code ContainedPath::writeFile(std::string_view bytes) const
{
    std::error_code error;
    ReplacementFile file = createFile(error);
    if (!file)
        return error;
    // A failed write returns before commit() is called.
    if (!writeAll(file.get(), bytes))
        return lastError();
    return file.commit();
}

std::error_code ContainedPath::createDirectory() const
{
    std::error_code error;
    const UniqueFd parentFd = openParent(error);
    // Only the last folder is made, with mode 0777 less the umask; its parent must already exist.
    if (parentFd && ::mkdirat(parentFd.get(), name().c_str(), 0777) != 0)
        error = lastError();
    return error;
}

std::error_code ContainedPath::createDirectories() const
{
    std::error_code error;
    UniqueFd folder = openFolder(error);
    std::string prefix;
    for (const auto& part : components(relative_)) {
        if (!folder)
            return error;
        prefix += (prefix.empty() ? "" : "/") + part;
        // A plain folder is entered from the one before; only a link needs the whole prefix
        // resolved beneath the folder again.
        struct stat entry {};
        if (::fstatat(folder.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only a missing entry is created; EEXIST is accepted because another process may make
            // the same folder in between.
            if (errno != ENOENT)
                return lastError();
            if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return lastError();
            // A folder just made is entered like one that was found.
            entry.st_mode = S_IFDIR;
        }
        if (S_ISDIR(entry.st_mode)) {
            // The next folder is opened from the one before without following, so each plain step
            // needs a single check.
            folder.reset(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder)
                error = lastError();
        } else {
            // A link, or any other non-folder, is handled by resolving the whole prefix beneath
            // the folder: a link is followed only while it stays inside, and a file fails as not
            // being a folder.
            folder = resolve(prefix, O_PATH | O_DIRECTORY, error);
        }
    }
    // The call succeeds only if the last component's folder opened.
    return folder ? std::error_code{} : error;
}

std::error_code ContainedPath::remove() const
{
    std::error_code error;
    const UniqueFd parentFd = openParent(error);
    if (!parentFd)
        return error;
    // A folder-only path removes only a folder.
    if (folderOnly_ && !isDirectory())
        return std::make_error_code(std::errc::not_a_directory);
    return removeTreeAt(parentFd.get(), name());
}

std::error_code ContainedPath::moveTo(const ContainedPath& target) const
{
    std::error_code error;
    const UniqueFd from = openParent(error);
    const UniqueFd to = from ? target.openParent(error) : UniqueFd();
    // Each parent is resolved beneath its own folder; the rename then moves the entry by name and
    // fails across file systems.
    if (to && ::renameat(from.get(), name().c_str(), to.get(), target.name().c_str()) != 0)
        error = lastError();
    return error;
}

std::error_code ContainedPath::moveFrom(const fs::path& source) const
{
    std::error_code error;
    const UniqueFd to = openParent(error);
    if (!to)
        return error;
    // source is an ordinary path and is not confined to the folder.
    if (::renameat(AT_FDCWD, source.c_str(), to.get(), name().c_str()) == 0)
        return {};
    // EXDEV from renameat here means another file system, not a step outside the folder.
    if (errno != EXDEV)
        return lastError();
    // Another file system: copy into place, then let the source go.
    struct stat entry {};
    if (::lstat(source.c_str(), &entry) != 0)
        return lastError();
    // A non-folder is copied as a file, and the source is unlinked only after the copy committed.
    if (!S_ISDIR(entry.st_mode)) {
        if (auto copied = copyFrom(source))
            return copied;
        return ::unlink(source.c_str()) == 0 ? std::error_code{} : lastError();
    }
    const UniqueFd scratch = ScratchFolders::openFor(folder_, to.get());
    // A folder is assembled in the scratch folder when there is one, otherwise beside the entry,
    // and the source is removed only once the copy stands in place.
    if (auto copied = copyFolderInto(to.get(), scratch ? scratch.get() : to.get(), name(), source))
        return copied;
    return removeTree(source);
}

std::error_code ContainedPath::copyFrom(const fs::path& source) const
{
    // O_NONBLOCK keeps open itself from waiting on a FIFO that has no writer, before the type is
    // checked.
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in)
        return lastError();
    // A FIFO or a device would block or never end: only regular files are copied.
    struct stat entry {};
    if (::fstat(in.get(), &entry) != 0)
        return lastError();
    if (!S_ISREG(entry.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    std::error_code error;
    ReplacementFile out = createFile(error);
    if (!out)
        return error;
    if (auto error = copyBytes(in.get(), out.get()))
        return error;
    return out.commit();
}

UniqueFd ContainedPath::openParentOfLink(const std::string& target, std::error_code& error) const
{
    UniqueFd parentFd = openParent(error);
    const UniqueFd root = parentFd ? openFolder(error) : UniqueFd();
    const auto realRoot = root ? realPathOf(root.get()) : std::nullopt;
    const auto realParent = realRoot ? realPathOf(parentFd.get()) : std::nullopt;
    if (!realParent) {
        if (!error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }

    // Where the link's text leads from the real folder it sits in, by its text.
    const fs::path below = realParent->lexically_relative(*realRoot);
    // The link's text is judged on its own: an empty or absolute target, or a parent not below the
    // root, is outside from the start.
    bool outside = target.empty() || target.front() == '/' || below.empty() || *below.begin() == "..";
    // depth counts folders below the root: it starts at the parent's depth, each part of the
    // target adds one or, for "..", takes one away, and below zero is outside. With the parent at
    // a (depth 1), ../b stays inside and ../../x leaves.
    long depth = 0;
    for (const auto& part : below)
        depth += part == "." ? 0 : 1;
    for (const auto& part : components(target)) {
        depth += part == ".." ? -1 : 1;
        outside = outside || depth < 0;
    }
    if (outside) {
        error = std::make_error_code(std::errc::cross_device_link);
        return {};
    }
    return parentFd;
}

std::error_code ContainedPath::createSymbolicLink(const std::string& target) const
{
    std::error_code error;
    const UniqueFd parentFd = openParentOfLink(target, error);
    if (!parentFd)
        return error;
    if (::symlinkat(target.c_str(), parentFd.get(), name().c_str()) != 0)
        return lastError();
    // A link through other links can still lead out although its text stays inside.
    std::error_code check;
    // Resolves the path to what the link leads to; only EXDEV matters here, so a link to something
    // that does not exist yet is kept.
    resolve(relative_, O_PATH, check);
    if (leadsOutside(check)) {
        ::unlinkat(parentFd.get(), name().c_str(), 0);
        return check;
    }
    return {};
}

std::error_code ContainedPath::replaceWithSymbolicLink(const std::string& target) const
{
    std::error_code error;
    const UniqueFd parentFd = openParentOfLink(target, error);
    if (!parentFd)
        return error;
    const std::string entry = name();
    UniqueFd made;
    const auto temporary = makeBeside(
        parentFd.get(), entry,
        [&target](int dir, const char* link) {
            return ::symlinkat(target.c_str(), dir, link) == 0 ? ::openat(dir, link, O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                                               : -1;
        },
        made);
    if (!temporary)
        return lastError();
    // Followed from beside the entry, as it will be from the entry's place: a link through
    // other links can still lead out although its text stays inside.
    const auto slash = relative_.rfind('/');
    // The temporary link sits in the same folder as the entry, so its resolution is the one the
    // entry will have.
    resolve(slash == std::string::npos ? *temporary : relative_.substr(0, slash + 1) + *temporary, O_PATH, error);
    // Any other error, such as a target that does not exist yet, still lets the link take the
    // entry's place.
    if (!leadsOutside(error)) {
        error.clear();
        int moved = ::renameat(parentFd.get(), temporary->c_str(), parentFd.get(), entry.c_str());
        // A folder takes no link's place by a rename: it goes first, now that the link passed.
        if (moved != 0 && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)) {
            // Removing the folder first leaves a moment with no entry at all, until the second
            // rename puts the link there.
            error = removeTreeAt(parentFd.get(), entry);
            moved = error ? -1 : ::renameat(parentFd.get(), temporary->c_str(), parentFd.get(), entry.c_str());
        }
        if (moved == 0)
            return {};
        // Takes errno from the failed rename, unless removing the folder already gave an error.
        if (!error)
            error = lastError();
    }
    ::unlinkat(parentFd.get(), temporary->c_str(), 0);
    return error;
}

} // namespace platform
