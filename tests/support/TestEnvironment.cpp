/*
 * Gives tests a private environment: a temporary home that HOME, the XDG folders and TMPDIR point
 * into, environment changes that are undone on destruction, file helpers, bundle copies with
 * replaced preferences or archives, and ways to make file modes bind a root process. TemporaryHome
 * owns a ScopedEnvironment, so its variables last exactly as long as the object.
 * makeTemporaryFolder reads TMPDIR, so under a TemporaryHome its folders land inside that home.
 * becomeUnprivilegedUser and whyNoUnprivilegedUser act only when the effective user is root, and
 * they expect $HOME's parent to be the temporary home.
 */
#include "tests/support/TestEnvironment.h"

#include "portable/Bundle.h"
#include "portable/FileTree.h"

#include <glib.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// An empty optional removes the variable; otherwise setenv overwrites any current value (third
// argument 1).
void setOrUnset(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

} // namespace

fs::path TemporaryHome::makeFolder()
{
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder for its
    // owner only; since C++17, pattern.data() is writable.
    std::string pattern = (fs::temp_directory_path() / "webcontainer-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary home");
    const fs::path folder = pattern;
    // The five subfolders match the variables that the constructor points at them.
    for (const char* sub : {"home", "data", "config", "cache", "tmp"})
        fs::create_directories(folder / sub);
    return folder;
}

// path_ is declared before environment_, so it is already set when these paths are built. The
// language variables and WEBCONTAINER_LOG are unset while the object lives, and ScopedEnvironment
// keeps their earlier values.
TemporaryHome::TemporaryHome()
    : path_(makeFolder())
    , environment_{{"HOME", (path_ / "home").string()},
                   {"XDG_DATA_HOME", (path_ / "data").string()},
                   {"XDG_CONFIG_HOME", (path_ / "config").string()},
                   {"XDG_CACHE_HOME", (path_ / "cache").string()},
                   {"TMPDIR", (path_ / "tmp").string()},
                   {"LANGUAGE", std::nullopt},
                   {"LC_ALL", std::nullopt},
                   {"LC_MESSAGES", std::nullopt},
                   {"LANG", std::nullopt},
                   {"WEBCONTAINER_LOG", std::nullopt}}
{
}

// The body runs before the members are destroyed, so the tree is removed while the variables still
// point into it; they are restored afterwards. Any value of WEBCONTAINER_KEEP_TEST_HOME keeps the
// folder, even an empty one.
TemporaryHome::~TemporaryHome()
{
    if (std::getenv("WEBCONTAINER_KEEP_TEST_HOME"))
        return;
    // Tests leave trees deeper than a path can name.
    platform::removeTree(path_);
}

ScopedEnvironment::ScopedEnvironment(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values)
{
    for (const auto& [name, value] : values) {
        // An unset variable is saved as an empty optional, so the destructor unsets it again
        // instead of setting it to an empty string.
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        setOrUnset(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Restores each saved variable in the map's name order; variables the constructor never named
    // are left alone.
    for (const auto& [name, value] : saved_)
        setOrUnset(name, value);
}

fs::path makeTemporaryFolder(const std::string& name)
{
    // Under a TemporaryHome, TMPDIR names its tmp folder, so the result lies inside that home;
    // otherwise /tmp is used. Because of remove_all, a second call with the same name starts from
    // an empty folder.
    const char* tmp = std::getenv("TMPDIR");
    fs::path folder = fs::path(tmp ? tmp : "/tmp") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    // A bare file name has no parent to create; an existing file is truncated.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const fs::path& path)
{
    // Reads the whole file byte for byte; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::map<std::string, std::string> folderContents(const fs::path& folder)
{
    std::map<std::string, std::string> items;
    std::error_code error;
    // With the error_code form, a missing or unreadable folder ends the walk instead of throwing;
    // an error met midway stops it with what was found so far.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // symlink_status looks at the link itself, so a link is recorded by its target text and
        // never followed. Keys are relative and slash-separated, for example "a/b.txt".
        const auto status = it->symlink_status();
        items[it->path().lexically_relative(folder).generic_string()] =
            fs::is_symlink(status)        ? "-> " + fs::read_symlink(it->path()).string()
            : fs::is_regular_file(status) ? readFile(it->path())
                                          : "<folder>";
    }
    return items;
}

const std::vector<BrokenPreferences>& brokenDefaultPreferences()
{
    // Built once, on the first call; the case with an empty optional leaves the copy with no
    // DefaultPreferences.plist at all.
    static const std::vector<BrokenPreferences> cases = {
        {"missing", std::nullopt},
        {"array", "<plist><array><string>not a dict</string></array></plist>"},
        {"no property list", "DefaultPreferences"},
    };
    return cases;
}

void copyBundleWithPreferences(const fs::path& folder, const std::optional<std::string>& contents)
{
    // Clearing the target first lets fs::copy create it fresh. The plist is removed before the
    // optional replacement, so the empty case leaves none.
    fs::remove_all(folder);
    fs::copy(WEBCONTAINER_TEST_BUNDLE_DIR, folder, fs::copy_options::recursive);
    fs::remove(folder / "DefaultPreferences.plist");
    if (contents)
        writeFile(folder / "DefaultPreferences.plist", *contents);
}

void useBundleWithArchive(const std::optional<std::string>& archive)
{
    // Each call replaces the previous copy, because makeTemporaryFolder empties "bundle" first.
    const fs::path bundle = makeTemporaryFolder("bundle");
    fs::copy(WEBCONTAINER_TEST_BUNDLE_DIR, bundle, fs::copy_options::recursive);
    fs::remove(bundle / "app.zip");
    if (archive)
        writeFile(bundle / "app.zip", *archive);
    platform::Bundle::setMainForTesting(bundle);
}

namespace {

// Gives the calling thread's effective capabilities that override file modes as `effective`
// says (added only where the thread is permitted them).
void setFilePermissionOverrides(bool effective)
{
    // The version 3 header exchanges two 32-bit words per set, and pid 0 means the calling thread;
    // the raw syscalls change only that thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        throw std::runtime_error("capget failed");
    // CAP_TO_INDEX picks the word that holds a capability and CAP_TO_MASK its bit. Only permitted
    // bits are added back, since capset refuses an effective set beyond the permitted one.
    // Clearing an effective bit keeps it permitted, so it can be restored later.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        auto& word = data[CAP_TO_INDEX(capability)];
        if (effective)
            word.effective |= word.permitted & CAP_TO_MASK(capability);
        else
            word.effective &= ~CAP_TO_MASK(capability);
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        throw std::runtime_error("capset failed");
}

} // namespace

void dropFilePermissionOverrides()
{
    setFilePermissionOverrides(false);
}

void restoreFilePermissionOverrides()
{
    setFilePermissionOverrides(true);
}

namespace {

// The user and group a test child becomes to meet modes as an unprivileged process ("nobody").
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

// Takes the unprivileged identity in every thread (glibc passes it on to each); errno when not.
bool takeUnprivilegedIdentity()
{
    // The order matters: groups must change while the process is still root, because once
    // setresuid drops root those calls are refused. && stops at the first failure, so errno comes
    // from that call.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kUnprivilegedGroup, kUnprivilegedGroup, kUnprivilegedGroup) == 0
        && ::setresuid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) == 0;
}

} // namespace

std::optional<std::string> becomeUnprivilegedUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const char* homeVariable = std::getenv("HOME");
    if (!homeVariable)
        return "no HOME";
    // $HOME is TemporaryHome's home subfolder, so its parent is the whole temporary tree.
    const fs::path home = fs::path(homeVariable).parent_path();
    std::error_code error;
    // lchown changes links, not their targets. Everything is handed over before the identity
    // changes, since afterwards chown would be refused; the top folder comes last.
    for (fs::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
        if (::lchown(it->path().c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0)
            return it->path().string() + ": " + std::strerror(errno);
    }
    if (error || ::lchown(home.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0)
        return home.string() + ": " + (error ? error.message() : std::strerror(errno));
    if (!takeUnprivilegedIdentity())
        return std::string("cannot become user ") + std::to_string(kUnprivilegedUser) + ": " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> whyNoUnprivilegedUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    // A child's home lies in this test's temporary folder, inside the test's own home: the way
    // there is opened to other users (to pass through, not to list).
    const fs::path tmp = fs::temp_directory_path();
    if (const char* homeVariable = std::getenv("HOME")) {
        const fs::path home = fs::path(homeVariable).parent_path();
        // This holds when TMPDIR is TemporaryHome's tmp folder. mkdtemp made the home owner-only,
        // so the home and tmp get others_exec: enough to pass through, not to list.
        if (tmp.parent_path() == home) {
            for (const auto& folder : {home, tmp})
                fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
        }
    }
    // Each ancestor of tmp, up to but not including the root, must let others pass, or a child
    // running as user 65534 could not reach its home.
    for (fs::path folder = tmp; folder != folder.root_path(); folder = folder.parent_path()) {
        std::error_code error;
        if ((fs::status(folder, error).permissions() & fs::perms::others_exec) == fs::perms::none)
            return folder.string() + " is closed to other users";
    }
    // The attempt runs in a forked child, so this process stays root. The child exits with errno
    // as its status, and strerror turns that back into text.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(takeUnprivilegedIdentity() ? 0 : errno);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "no child to try it in";
    if (WEXITSTATUS(status) != 0)
        return std::string("a child cannot become user ") + std::to_string(kUnprivilegedUser) + ": " +
               std::strerror(WEXITSTATUS(status));
    return std::nullopt;
}

fs::path toolPath(const std::string& name)
{
    return fs::path(WEBCONTAINER_TEST_TOOLS_DIR) / name;
}

ProcessResult runProcess(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    GError* error = nullptr;
    ProcessResult result;
    // Without G_SPAWN_SEARCH_PATH, argv[0] must be a path such as toolPath gives. On a failed
    // spawn, exitStatus stays -1 and err holds GLib's message.
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
        result.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
        return result;
    }
    result.out = out ? out : "";
    result.err = err ? err : "";
    g_free(out);
    g_free(err);
    // status is a wait status; a child ended by a signal reports -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::set<fs::path> runFolders(const fs::path& place)
{
    std::set<fs::path> found;
    std::error_code error;
    // Only direct entries whose names start with "tmp-" count; a missing place gives an empty set.
    for (const auto& entry : fs::directory_iterator(place, error))
        if (entry.path().filename().string().starts_with("tmp-"))
            found.insert(entry.path());
    return found;
}

int trialCount(int count)
{
#ifdef WEBCONTAINER_TEST_SANITIZED
    // A fifth, but never fewer than 20: 500 gives 100, and 60 gives 20.
    return std::max(20, count / 5);
#else
    return count;
#endif
}

} // namespace testsupport
