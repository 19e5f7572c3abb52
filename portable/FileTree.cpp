#include "portable/FileTree.h"

#include "logger/Logger.h"
#include "portable/DescriptorIO.h"
#include "portable/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace platform {
namespace {

using Entry = TreeFolder::Entry;

// How many of the deepest levels keep their descriptor open. A web root is rarely deeper, so
// a walk of one reopens nothing; below that each level costs one openat of "..".
constexpr std::size_t kHeldLevels = 4;
// How often the removal of a folder lists it again when entries came meanwhile.
constexpr int kRemovalRereads = 3;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::error_code errorOf(int number)
{
    return {number, std::generic_category()};
}

std::mutex refusalMutex;
std::function<int(const std::string&)> linkRefusal;
std::atomic<bool> linksRefusedForTesting{false};

// The errno a test wants the link of `name` to fail with; 0 for none.
int injectedLinkFailure(const std::string& name)
{
    if (!linksRefusedForTesting.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard lock(refusalMutex);
    return linkRefusal ? linkRefusal(name) : 0;
}

// Reads the entries of the open folder `fd` from its start into `entries`. An entry whose type
// the file system doesn't tell is asked for it; one gone meanwhile is passed over.
std::error_code readEntries(int fd, std::vector<Entry>& entries)
{
    entries.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return lastError();
    alignas(dirent64) char buffer[32 * 1024];
    while (true) {
        const ssize_t length = ::getdents64(fd, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (length == 0)
            return {};
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT)
                        continue;
                    return lastError();
                }
                type = IFTODT(status.st_mode);
            }
            entries.push_back({std::string(name), type});
        }
    }
}

// The folders from a walk's base (a folder the caller holds open) down to where the walk is.
// The deepest kHeldLevels levels hold a descriptor; a level above them is reopened through
// the ".." of the one below when the walk gets back to it, and only if it is still the folder
// that was entered.
class FolderStack {
public:
    explicit FolderStack(int base) : base_(base) {}

    bool empty() const { return levels_.empty(); }
    std::size_t depth() const { return levels_.size(); }
    // The deepest folder (the base when the stack is empty); always open.
    int top() const { return levels_.empty() ? base_ : levels_.back().fd.get(); }
    const std::string& topName() const { return levels_.back().name; }
    // The folder that holds the deepest one, reopened when it was closed.
    std::error_code parent(int& fd)
    {
        if (levels_.size() >= 2) {
            if (auto error = reopen(levels_.size() - 2))
                return error;
        }
        fd = levels_.size() >= 2 ? levels_[levels_.size() - 2].fd.get() : base_;
        return {};
    }
    // The path of `name` in the deepest folder, relative to the base, for messages.
    std::string pathOf(const std::string& name) const
    {
        std::string path;
        for (const auto& level : levels_)
            path += level.name + "/";
        return path + name;
    }

    // Goes down into the folder `name` of the deepest one (never through a link). `mode`, when
    // given, receives its mode.
    std::error_code push(const std::string& name, mode_t* mode = nullptr)
    {
        UniqueFd fd(::openat(top(), name.c_str(), kFolderFlags));
        struct stat status {};
        if (!fd || ::fstat(fd.get(), &status) != 0)
            return lastError();
        if (mode)
            *mode = status.st_mode;
        levels_.push_back({std::move(fd), status.st_dev, status.st_ino, name});
        ++open_;
        if (open_ > kHeldLevels) {
            levels_[levels_.size() - open_].fd.reset();
            --open_;
        }
        return {};
    }

    // Goes back up to the folder that holds the deepest one.
    std::error_code pop()
    {
        if (levels_.size() >= 2) {
            if (auto error = reopen(levels_.size() - 2))
                return error;
        }
        levels_.pop_back();
        --open_;
        return {};
    }

private:
    struct Level {
        UniqueFd fd;
        dev_t device;
        ino_t inode;
        std::string name;
    };

    // Opens level `index` again from the level below it, which is open.
    std::error_code reopen(std::size_t index)
    {
        Level& level = levels_[index];
        if (level.fd)
            return {};
        UniqueFd fd(::openat(levels_[index + 1].fd.get(), "..", kFolderFlags));
        struct stat status {};
        if (!fd || ::fstat(fd.get(), &status) != 0)
            return lastError();
        // The folder was moved or replaced while the walk was below it: where ".." leads now
        // is no part of the tree.
        if (status.st_dev != level.device || status.st_ino != level.inode)
            return errorOf(ESTALE);
        level.fd = std::move(fd);
        ++open_;
        return {};
    }

    int base_;
    std::vector<Level> levels_;
    // How many of the deepest levels hold their descriptor.
    std::size_t open_ = 0;
};

// Streams what remains of `in` to `out`, in the kernel where it can.
std::error_code copyBytes(int in, int out)
{
    while (true) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return {};
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
            return lastError();
        break;
    }
    if (!readBlocks(in, [out](std::string_view block) { return writeAll(out, block); }))
        return lastError();
    return {};
}

// The permission bits a copy gives a folder of mode `mode`.
mode_t folderMode(mode_t mode, TreeFolderModes folders)
{
    return (mode & 07777) | (folders == TreeFolderModes::ownerWritable ? S_IRWXU : 0);
}

// What became of one entry of a copy.
enum class Copied { done, gone, special };

// One copy of a tree: the two stacks walked side by side and what the copy found out on the way.
class TreeCopy {
public:
    TreeCopy(int from, int to, TreeFileCopy how, const std::function<bool()>& shouldStop, TreeSpecialFiles special,
             TreeFolderModes folders)
        : from_(from), to_(to), how_(how), shouldStop_(shouldStop), special_(special), folders_(folders)
    {
    }

    std::error_code run()
    {
        pending_.emplace_back();
        if (auto error = readEntries(from_.top(), pending_.back().entries))
            return error;
        while (!pending_.empty()) {
            Pending& level = pending_.back();
            if (level.next == level.entries.size()) {
                if (auto error = leave())
                    return error;
                continue;
            }
            if (shouldStop_ && shouldStop_())
                return std::make_error_code(std::errc::operation_canceled);
            const Entry entry = std::move(level.entries[level.next++]);
            Copied copied = Copied::done;
            if (auto error = copy(entry, copied))
                return error;
            if (copied == Copied::special) {
                if (special_ == TreeSpecialFiles::refuse)
                    return std::make_error_code(std::errc::invalid_argument);
                LOG_INFO("left out of the copy, neither file, folder nor link: " + from_.pathOf(entry.name));
            }
        }
        return {};
    }

private:
    struct Pending {
        std::vector<Entry> entries;
        std::size_t next = 0;
        // The source folder's permission bits, given to the copy once it is filled (so that a
        // read-only folder can be filled first).
        mode_t mode = 0;
    };

    std::error_code copy(const Entry& entry, Copied& copied)
    {
        const char* name = entry.name.c_str();
        switch (entry.type) {
        case DT_DIR:
            return enter(entry.name, copied);
        case DT_LNK: {
            std::string target(256, '\0');
            while (true) {
                const ssize_t length = ::readlinkat(from_.top(), name, target.data(), target.size());
                if (length < 0)
                    return gone(lastError(), copied);
                if (static_cast<std::size_t>(length) < target.size()) {
                    target.resize(static_cast<std::size_t>(length));
                    break;
                }
                target.resize(target.size() * 2);
            }
            if (::symlinkat(target.c_str(), to_.top(), name) != 0)
                return lastError();
            return {};
        }
        case DT_REG:
            if (how_ == TreeFileCopy::hardLinks && !linksRefused_) {
                const int injected = injectedLinkFailure(entry.name);
                if (injected == 0 && ::linkat(from_.top(), name, to_.top(), name, 0) == 0)
                    return {};
                const int failure = injected != 0 ? injected : errno;
                if (failure == ENOENT)
                    return gone(errorOf(failure), copied);
                // The whole file system refuses links: copy every file from now on.
                if (failure == EXDEV || failure == EOPNOTSUPP || failure == ENOTSUP)
                    linksRefused_ = true;
                else if (failure != EMLINK && failure != EPERM && failure != EACCES)
                    return errorOf(failure);
                LOG_DEBUG("copied, as it can't be linked (" + errorOf(failure).message() + "): " +
                          from_.pathOf(entry.name));
            }
            return copyFile(name, copied);
        default:
            copied = Copied::special;
            return {};
        }
    }

    // An entry that went between its listing and its copy is passed over.
    static std::error_code gone(std::error_code error, Copied& copied)
    {
        if (error != std::errc::no_such_file_or_directory)
            return error;
        copied = Copied::gone;
        return {};
    }

    std::error_code copyFile(const char* name, Copied& copied)
    {
        // Non-blocking, so that a FIFO put in a file's place can't hold the copy up.
        const UniqueFd in(::openat(from_.top(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!in)
            return gone(lastError(), copied);
        if (::fstat(in.get(), &status) != 0)
            return lastError();
        if (!S_ISREG(status.st_mode)) {
            copied = Copied::special;
            return {};
        }
        const UniqueFd out(::openat(to_.top(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out)
            return lastError();
        if (auto error = copyBytes(in.get(), out.get()))
            return error;
        if (::fchmod(out.get(), status.st_mode & 07777) != 0)
            return lastError();
        return {};
    }

    std::error_code enter(const std::string& name, Copied& copied)
    {
        mode_t mode = 0;
        if (auto error = from_.push(name, &mode))
            return gone(error, copied);
        Pending level;
        level.mode = folderMode(mode, folders_);
        if (auto error = readEntries(from_.top(), level.entries))
            return error;
        if (::mkdirat(to_.top(), name.c_str(), 0700) != 0)
            return lastError();
        if (auto error = to_.push(name))
            return error;
        pending_.push_back(std::move(level));
        return {};
    }

    // The deepest folder is copied whole: it gets its permission bits, the walk goes up.
    std::error_code leave()
    {
        const mode_t mode = pending_.back().mode;
        pending_.pop_back();
        if (pending_.empty())
            return {};
        if (::fchmod(to_.top(), mode) != 0)
            return lastError();
        if (auto error = from_.pop())
            return error;
        return to_.pop();
    }

    FolderStack from_;
    FolderStack to_;
    const TreeFileCopy how_;
    const std::function<bool()>& shouldStop_;
    const TreeSpecialFiles special_;
    const TreeFolderModes folders_;
    std::vector<Pending> pending_;
    bool linksRefused_ = false;
};

// Gives the folder `folder` (or its entry `name`) to its owner whole: a folder of a tree being
// removed whose mode closes it (read-only, no access) goes anyway.
bool openUp(int folder, const char* name = nullptr)
{
    return (name ? ::fchmodat(folder, name, S_IRWXU, 0) : ::fchmod(folder, S_IRWXU)) == 0;
}

// The folder that holds `path` and the name of `path` in it; nothing for a path that names no
// entry of its own ("", "/", ending in "." or "..").
std::optional<std::pair<fs::path, std::string>> splitEntry(const fs::path& path)
{
    fs::path entry = path;
    if (!entry.has_filename() && entry.has_parent_path() && entry.parent_path() != entry)
        entry = entry.parent_path();
    const std::string name = entry.filename().string();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return std::make_pair(entry.has_parent_path() ? entry.parent_path() : fs::path("."), name);
}

} // namespace

void refuseHardLinksForTesting(std::function<int(const std::string& name)> refusal)
{
    std::lock_guard lock(refusalMutex);
    linksRefusedForTesting = static_cast<bool>(refusal);
    linkRefusal = std::move(refusal);
}

std::error_code copyTreeContents(int from, int to, TreeFileCopy how, const std::function<bool()>& shouldStop,
                                 TreeSpecialFiles special)
{
    return TreeCopy(from, to, how, shouldStop, special, TreeFolderModes::kept).run();
}

std::error_code copyTree(const fs::path& from, const fs::path& to, TreeFileCopy how,
                         const std::function<bool()>& shouldStop, TreeSpecialFiles special, TreeFolderModes folders)
{
    const UniqueFd source(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!source || ::fstat(source.get(), &status) != 0)
        return lastError();
    if (::mkdir(to.c_str(), 0700) != 0)
        return lastError();
    const UniqueFd copy(::open(to.c_str(), kFolderFlags));
    if (!copy)
        return lastError();
    if (auto error = TreeCopy(source.get(), copy.get(), how, shouldStop, special, folders).run())
        return error;
    if (::fchmod(copy.get(), folderMode(status.st_mode, folders)) != 0)
        return lastError();
    return {};
}

std::error_code removeTreeAt(int folder, const std::string& name)
{
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        return {};
    if (errno != EISDIR)
        return lastError();
    struct Pending {
        std::vector<Entry> entries;
        std::size_t next = 0;
        int rereads = 0;
    };
    FolderStack folders(folder);
    std::vector<Pending> pending;
    // Goes down into `child` of the deepest folder and lists it.
    auto enter = [&](const std::string& child) -> std::error_code {
        auto error = folders.push(child);
        if (error == std::errc::permission_denied) {
            if (!folders.empty())
                openUp(folders.top());
            openUp(folders.top(), child.c_str());
            error = folders.push(child);
        }
        if (error)
            return error;
        pending.emplace_back();
        return readEntries(folders.top(), pending.back().entries);
    };
    if (auto error = enter(name))
        return error;
    while (!pending.empty()) {
        Pending& level = pending.back();
        if (level.next < level.entries.size()) {
            const Entry& entry = level.entries[level.next++];
            if (entry.type != DT_DIR) {
                int removed = ::unlinkat(folders.top(), entry.name.c_str(), 0);
                if (removed != 0 && errno == EACCES && openUp(folders.top()))
                    removed = ::unlinkat(folders.top(), entry.name.c_str(), 0);
                if (removed == 0 || errno == ENOENT)
                    continue;
                if (errno != EISDIR)
                    return lastError();
            }
            const std::string child = entry.name;
            const std::size_t depth = folders.depth();
            if (auto error = enter(child)) {
                // Gone since its folder was listed: nothing to remove.
                if (folders.depth() == depth && error == std::errc::no_such_file_or_directory)
                    continue;
                return error;
            }
            continue;
        }
        // Emptied: the folder itself goes from its parent.
        int parent = -1;
        if (auto error = folders.parent(parent))
            return error;
        int removed = ::unlinkat(parent, folders.topName().c_str(), AT_REMOVEDIR);
        if (removed != 0 && errno == EACCES && folders.depth() >= 2 && openUp(parent))
            removed = ::unlinkat(parent, folders.topName().c_str(), AT_REMOVEDIR);
        if (removed != 0) {
            if (errno == ENOTEMPTY && level.rereads < kRemovalRereads) {
                // Entries came while it was emptied: list it again.
                ++level.rereads;
                level.next = 0;
                if (auto error = readEntries(folders.top(), level.entries))
                    return error;
                continue;
            }
            if (errno != ENOENT)
                return lastError();
        }
        pending.pop_back();
        if (auto error = folders.pop())
            return error;
    }
    return {};
}

std::error_code removeTree(const fs::path& path)
{
    const auto entry = splitEntry(path);
    if (!entry)
        return std::make_error_code(std::errc::invalid_argument);
    const UniqueFd parent(::open(entry->first.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return errno == ENOENT ? std::error_code{} : lastError();
    const auto error = removeTreeAt(parent.get(), entry->second);
    return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
}

std::error_code walkTree(const fs::path& root, const std::function<bool(const TreeFolder&)>& visit,
                         const std::function<void(const std::string&, std::error_code)>& unreadable)
{
    const UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd)
        return lastError();
    struct Pending {
        std::vector<Entry> entries;
        std::size_t next = 0;
        // The length of `relative` above this folder.
        std::size_t above = 0;
    };
    FolderStack folders(rootFd.get());
    std::vector<Pending> pending(1);
    std::string relative;
    // Lists the deepest folder and shows it to `visit`; false when the walk ends here.
    auto list = [&](std::error_code& error) {
        Pending& level = pending.back();
        error = readEntries(folders.top(), level.entries);
        if (error)
            return false;
        std::sort(level.entries.begin(), level.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return visit(TreeFolder{folders.top(), relative, level.entries});
    };
    std::error_code error;
    if (!list(error))
        return error;
    while (!pending.empty()) {
        Pending& level = pending.back();
        while (level.next < level.entries.size() && level.entries[level.next].type != DT_DIR)
            ++level.next;
        if (level.next == level.entries.size()) {
            relative.resize(level.above);
            pending.pop_back();
            if (!folders.empty()) {
                if (auto failure = folders.pop())
                    return failure;
            }
            continue;
        }
        const std::string name = level.entries[level.next++].name;
        const std::size_t above = relative.size();
        relative += name + "/";
        error = folders.push(name);
        if (!error) {
            pending.push_back({{}, 0, above});
            if (list(error))
                continue;
            if (!error)
                return {};
            pending.pop_back();
            if (auto failure = folders.pop())
                return failure;
        }
        if (error == std::errc::no_such_file_or_directory) {
            // Gone since its folder was listed.
        } else if (unreadable) {
            unreadable(relative, error);
        } else {
            return error;
        }
        relative.resize(above);
    }
    return {};
}

} // namespace platform
