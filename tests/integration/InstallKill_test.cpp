// An update is one transaction whatever moment its process ends at. Updates are killed with
// SIGKILL at random moments of their installation, or quit the way the program quits: after the
// next start's launch step the web root is the complete old one or the complete new one, and
// the settings the package brings, the lazy-load list its manifest leaves and the key it spent
// ("ZIPSECRET") belong to the same version as the files; for a full package and for an
// incremental one, and for a full one put in place by two renames. Each installation runs in a process of its own (install_tool), in a home of
// its own, and the next start too; the settings are read from the file that start left.

#include "base/Config.h"
#include "portable/PlistSerialization.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestCipher.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <thread>
#include <utility>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Tree = std::map<std::string, std::string>;

namespace {

// Kills per kind of package (fewer in the sanitizer build).
const int kTrials = testsupport::trialCount(100);
// The homes the trials of one kind run in side by side.
constexpr int kHomes = 4;
// The key the new packages are encrypted with; the settings hold it as a download left it.
const std::string kKey = "0123456789abcdef";
// The settings file below XDG_CONFIG_HOME.
const fs::path kSettingsFile = "org.webcontainer.app/org.webcontainer.app.plist";

enum class Kind { full, incremental };

std::string kindName(Kind kind)
{
    return kind == Kind::full ? "full" : "incremental";
}

// How the new root is put in place: exchanged with the live one in one step, or by two renames
// as on a file system that can't exchange.
enum class Swap { exchange, twoRenames };

struct Case {
    Kind kind;
    Swap swap;
};

std::string caseName(const Case& c)
{
    return kindName(c.kind) + (c.swap == Swap::twoRenames ? "_two_renames" : "");
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << caseName(c);
}

// Every regular file below `folder` with its content.
Tree tree(const fs::path& folder)
{
    Tree files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = testsupport::readFile(entry.path());
    }
    return files;
}

std::string infoPlist(const std::string& version)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           "<key>cli_version</key><string>" +
           version + "</string></dict></plist>";
}

// A manifest of `names` and of "<version>/lazy.png", which no package holds: with lazy loading
// on, that file becomes the lazy-load list of the version.
std::string manifest(std::vector<std::string> names, const std::string& version)
{
    names.push_back(version + "/lazy.png");
    std::string text;
    for (const auto& name : names)
        text += name + "\tx\n";
    return text + "===TOTAL===\t" + std::to_string(names.size()) + "\n";
}

// `plain` encrypted with kKey, as the content server sends an encrypted package.
void writeEncrypted(const fs::path& path, const testsupport::ZipBuilder& builder)
{
    const fs::path plain = path.string() + ".plain";
    builder.write(plain);
    testsupport::writeFile(path, testsupport::encryptedPackage(testsupport::readFile(plain), kKey,
                                                               testsupport::pseudoRandomBytes(16, 3)));
}

// A full package: index.html and `files` files of `size` bytes and then `growth` more each.
testsupport::ZipBuilder fullPackage(const std::string& version, int files, std::size_t size, std::size_t growth)
{
    testsupport::ZipBuilder builder;
    std::vector<std::string> names = {"info.plist", "index.html", "files.txt", "internal.js"};
    builder.file("info.plist", infoPlist(version));
    builder.file("index.html", "<html>" + version + "</html>");
    for (int i = 0; i < files; ++i) {
        names.push_back(version + "/f" + std::to_string(i) + ".js");
        builder.file(names.back(), testsupport::pseudoRandomBytes(size + growth * static_cast<std::size_t>(i), i + 1));
    }
    builder.file("files.txt", manifest(names, version));
    return builder;
}

// An incremental package over a web root of fullPackage("v1", files, …): index.html and the
// first half of the v1 files change, as many new files come, and its manifest lists what stays,
// so that the clean-up deletes the second half of the v1 files.
testsupport::ZipBuilder incrementalPackage(int files)
{
    testsupport::ZipBuilder builder;
    std::vector<std::string> names = {"info.plist", "index.html", "files.txt", "internal.js"};
    builder.file("info.plist", infoPlist("v2"));
    builder.file("index.html", "<html>v2</html>");
    for (int i = 0; i < files / 2; ++i) {
        names.push_back("v1/f" + std::to_string(i) + ".js");
        builder.file(names.back(), testsupport::pseudoRandomBytes(300 + 7 * static_cast<std::size_t>(i), i + 5000));
        names.push_back("v2/g" + std::to_string(i) + ".js");
        builder.file(names.back(), testsupport::pseudoRandomBytes(300 + 5 * static_cast<std::size_t>(i), i + 9000));
    }
    builder.file("files.txt", manifest(names, "v2"));
    return builder;
}

// What belongs to a version besides its files, as the settings file holds it.
struct Version {
    std::optional<std::string> cliVersion;
    std::optional<std::vector<std::string>> lazyLoadList;
    std::optional<std::string> key;
    bool readable = true;
    bool operator==(const Version&) const = default;
};

std::string describe(const Version& version)
{
    if (!version.readable)
        return "no readable settings";
    std::string text = "cli_version " + version.cliVersion.value_or("(none)") + ", lazy-load list ";
    if (!version.lazyLoadList) {
        text += "(none)";
    } else {
        for (const auto& name : *version.lazyLoadList)
            text += name + " ";
    }
    return text + ", ZIPSECRET " + version.key.value_or("(none)");
}

void PrintTo(const Version& version, std::ostream* out)
{
    *out << describe(version);
}

// Where the homes lie: in memory (/dev/shm) where the machine has it, since creating thousands
// of files a trial on a busy disk's file system takes seconds each.
fs::path homesFolder()
{
    struct statfs shm {};
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

// A home of its own for a child process: its XDG folders and temporary folder, its web root and
// settings file. Removed with the object.
struct Home {
    explicit Home(const std::string& name)
    {
        root = homesFolder() / ("webcontainer-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        const fs::path ownData = std::getenv("XDG_DATA_HOME");
        webRoot = root / "data" / fs::relative(sharedConfig().WEBROOT, ownData);
        settings = root / "config" / kSettingsFile;
        const std::map<std::string, fs::path> folders = {
            {"HOME", root / "home"},           {"XDG_DATA_HOME", root / "data"}, {"XDG_CONFIG_HOME", root / "config"},
            {"XDG_CACHE_HOME", root / "cache"}, {"TMPDIR", root / "tmp"}};
        for (const auto& [variable, folder] : folders) {
            fs::create_directories(folder);
            environment.push_back(variable + "=" + folder.string());
        }
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view text = *entry;
            if (!folders.count(std::string(text.substr(0, text.find('=')))))
                environment.emplace_back(text);
        }
    }
    Home(Home&& other) noexcept
        : root(std::exchange(other.root, {})), webRoot(std::move(other.webRoot)), settings(std::move(other.settings)),
          environment(std::move(other.environment))
    {
    }
    Home(const Home&) = delete;
    ~Home()
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }

    // The version the settings file holds now.
    Version version() const
    {
        const auto value = platform::readPlistFile(settings);
        const auto* fields = value ? value->asDict() : nullptr;
        if (!fields) {
            Version unreadable;
            unreadable.readable = false;
            return unreadable;
        }
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto found = fields->find(key);
            if (found == fields->end() || !found->second.asString())
                return std::nullopt;
            return *found->second.asString();
        };
        Version result{text("cli_version"), std::nullopt, text("ZIPSECRET")};
        if (const auto found = fields->find("LazyLoadList"); found != fields->end())
            result.lazyLoadList = found->second.stringArray();
        return result;
    }
    // True when nothing of an install is left beside the web root.
    bool hasLeftovers() const
    {
        for (const auto& suffix : {"-old", "-1", ".install", ".trash", ".version"}) {
            if (fs::exists(fs::symlink_status(webRoot.string() + suffix)))
                return true;
        }
        // A version record cut short in its writing.
        const std::string halfWritten = "." + webRoot.filename().string() + ".version.";
        for (const auto& entry : fs::directory_iterator(webRoot.parent_path())) {
            if (entry.path().filename().string().starts_with(halfWritten))
                return true;
        }
        return false;
    }

    fs::path root;
    fs::path webRoot;
    fs::path settings;
    std::vector<std::string> environment;
};

// A test program, started with its output on a pipe (and `home`'s environment, when given).
class Child {
public:
    explicit Child(const std::vector<std::string>& args, const Home* home = nullptr)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        if (home) {
            for (const auto& entry : home->environment)
                envp.push_back(const_cast<char*>(entry.c_str()));
            envp.push_back(nullptr);
        }
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), home ? envp.data() : environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (spawned != 0)
            throw std::runtime_error("spawn");
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(out_);
    }

    // Waits until the child has printed `marker` (or ended); false when it ended first.
    bool waitForOutput(const std::string& marker)
    {
        std::string seen;
        char c;
        while (seen.find(marker) == std::string::npos) {
            if (::read(out_, &c, 1) != 1)
                return false;
            seen += c;
        }
        return true;
    }
    void signal(int number) { ::kill(pid_, number); }
    // The wait status.
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Homes that each hold the old version: the plain full package "v1" installed with lazy loading
// on, and the key of the new package stored as its download stores it. Each trial starts from
// there again.
class InstallTransaction : public testing::TestWithParam<Case> {
protected:
    // Writes the packages (`files` files each) and makes `homeCount` homes, side by side.
    void prepare(int files, std::size_t size, std::size_t growth, int homeCount)
    {
        packages = std::make_unique<Home>("packages-" + caseName(GetParam()));
        oldPackage = (packages->root / "old.zip").string();
        newPackage = (packages->root / "new.zip").string();
        fullPackage("v1", files, size, growth).write(oldPackage);
        writeEncrypted(newPackage, GetParam().kind == Kind::full ? fullPackage("v2", files, size, growth)
                                                            : incrementalPackage(files));
        for (int i = 0; i < homeCount; ++i)
            homes.emplace_back(caseName(GetParam()) + "-home-" + std::to_string(i));
        std::vector<std::thread> workers;
        std::vector<int> failures(homes.size());
        for (std::size_t i = 0; i < homes.size(); ++i) {
            workers.emplace_back([&, i] {
                const Home& home = homes[i];
                failures[i] = run(home, settingsTool, {"set", "lazyload", "all"}) ||
                              run(home, installTool, {"install", oldPackage}) ||
                              run(home, settingsTool, {"set", "ZIPSECRET", kKey});
                if (!failures[i]) {
                    fs::copy(home.webRoot, home.root / "old-root", fs::copy_options::recursive);
                    fs::copy_file(home.settings, home.root / "old-settings");
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        ASSERT_EQ(failures, std::vector<int>(homes.size(), 0));
        oldTree = tree(homes[0].webRoot);
        ASSERT_EQ(oldTree.at("index.html"), "<html>v1</html>");
        for (const Home& home : homes) {
            ASSERT_EQ(tree(home.webRoot), oldTree);
            ASSERT_EQ(home.version(), oldVersion);
        }
    }

    // Puts the old version back in `home`.
    static void restore(const Home& home)
    {
        for (const auto& suffix : {"", "-old", "-1", ".install", ".trash", ".version"})
            fs::remove_all(home.webRoot.string() + suffix);
        // Linked: an install never writes a file of the web root it replaces, and the trees to
        // compare with are held apart.
        fs::copy(home.root / "old-root", home.webRoot, fs::copy_options::recursive | fs::copy_options::create_hard_links);
        fs::copy_file(home.root / "old-settings", home.settings, fs::copy_options::overwrite_existing);
    }

    static int run(const Home& home, const std::string& tool, std::vector<std::string> args)
    {
        args.insert(args.begin(), {tool, bundle});
        Child child(args, &home);
        return child.wait();
    }

    // Installs the new package whole in `home` and gives the time the install took.
    Clock::duration installNew(const Home& home)
    {
        Child child(installArgs("install"), &home);
        EXPECT_TRUE(child.waitForOutput("installing\n"));
        const auto started = Clock::now();
        EXPECT_EQ(child.wait(), 0);
        return Clock::now() - started;
    }

    std::vector<std::string> installArgs(const std::string& command) const
    {
        std::vector<std::string> args = {installTool, bundle, command, newPackage, kindName(GetParam().kind)};
        if (GetParam().swap == Swap::twoRenames)
            args.push_back("two-renames");
        return args;
    }

    static inline const std::string installTool = testsupport::toolPath("install_tool").string();
    static inline const std::string settingsTool = testsupport::toolPath("settings_tool").string();
    static inline const std::string bundle = WEBCONTAINER_TEST_BUNDLE_DIR;
    const Version oldVersion{"v1", std::vector<std::string>{"v1/lazy.png"}, kKey};
    const Version newVersion{"v2", std::vector<std::string>{"v2/lazy.png"}, std::nullopt};
    std::unique_ptr<Home> packages;
    std::string oldPackage;
    std::string newPackage;
    std::vector<Home> homes;
    Tree oldTree;
};

// What the next start showed after an install that ended early.
struct Trial {
    bool isOld = false;
    bool isNew = false;
    Version version;
    bool leftovers = false;
    int startStatus = -1;
    std::size_t files = 0;
};

} // namespace

using InstallKill = InstallTransaction;

// The full package: 120 files of 2 to 6 kB over a web root of as many; the incremental one: 2,000
// files changed, added and deleted over a web root of 2,000 (files of a few hundred bytes, to keep
// a hundred trials short). A version's settings used to be imported after its files were in place,
// so a kill between the two left the new files with the old settings, lazy-load list and key.
TEST_P(InstallKill, WebRootAndItsVersionAreTheWholeOldOrTheWholeNewOneAfterAKillAtAnyMoment)
{
    if (GetParam().kind == Kind::full)
        prepare(120, 2000, 37, kHomes);
    else
        prepare(2000, 300, 3, kHomes);
    if (HasFatalFailure())
        return;
    const auto installTime = installNew(homes[0]);
    const Tree newTree = tree(homes[0].webRoot);
    ASSERT_EQ(newTree.at("index.html"), "<html>v2</html>");
    ASSERT_EQ(homes[0].version(), newVersion);
    ASSERT_FALSE(homes[0].hasLeftovers());

    const auto seed = static_cast<unsigned>(std::random_device()());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::vector<Trial>> results(kHomes);
    std::vector<std::thread> workers;
    for (int h = 0; h < kHomes; ++h) {
        workers.emplace_back([&, h] {
            const Home& home = homes[h];
            std::mt19937 random(seed + static_cast<unsigned>(h));
            // Kills fall anywhere from the start of the installation to a little after its end:
            // each trial in a part of its own of that window, the parts in random order, so that
            // a few trials (the sanitizer build's) spread over it too. The window follows the
            // machine's load: when several trials in a row all end on the same side of the swap,
            // it grows or shrinks.
            const int trials = kTrials / kHomes;
            const int adaptAfter = std::clamp(trials / 3, 2, 10);
            std::vector<int> parts(static_cast<std::size_t>(trials));
            std::iota(parts.begin(), parts.end(), 0);
            std::shuffle(parts.begin(), parts.end(), random);
            long window = std::chrono::duration_cast<std::chrono::microseconds>(installTime).count() * 11 / 10;
            int oldInARow = 0;
            int newInARow = 0;
            for (int trial = 0; trial < trials; ++trial) {
                restore(home);
                {
                    Child child(installArgs("install"), &home);
                    if (!child.waitForOutput("installing\n"))
                        break;
                    const long part = parts[static_cast<std::size_t>(trial)];
                    std::this_thread::sleep_for(std::chrono::microseconds(
                        std::uniform_int_distribution<long>(window * part / trials, window * (part + 1) / trials)(random)));
                    child.signal(SIGKILL);
                }
                Trial result;
                result.startStatus = run(home, installTool, {"start"});
                const Tree after = tree(home.webRoot);
                result.files = after.size();
                result.isOld = after == oldTree;
                result.isNew = after == newTree;
                result.version = home.version();
                result.leftovers = home.hasLeftovers();
                oldInARow = result.isOld ? oldInARow + 1 : 0;
                newInARow = result.isNew ? newInARow + 1 : 0;
                if (oldInARow == adaptAfter || newInARow == adaptAfter) {
                    window = result.isOld ? window * 2 : window / 2;
                    oldInARow = newInARow = 0;
                }
                results[h].push_back(result);
            }
        });
    }
    for (auto& worker : workers)
        worker.join();

    int oldSeen = 0;
    int newSeen = 0;
    for (int h = 0; h < kHomes; ++h) {
        ASSERT_EQ(results[h].size(), static_cast<std::size_t>(kTrials / kHomes));
        for (std::size_t t = 0; t < results[h].size(); ++t) {
            const Trial& trial = results[h][t];
            SCOPED_TRACE("home " + std::to_string(h) + ", trial " + std::to_string(t));
            EXPECT_TRUE(trial.isOld || trial.isNew) << trial.files << " files";
            EXPECT_EQ(trial.version, trial.isNew ? newVersion : oldVersion)
                << (trial.isNew ? "new" : "old") << " files, " << describe(trial.version);
            EXPECT_FALSE(trial.leftovers);
            EXPECT_EQ(trial.startStatus, 0);
            oldSeen += trial.isOld;
            newSeen += trial.isNew;
        }
    }
    // The kills fell before and after the swap.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    RecordProperty("old", oldSeen);
    RecordProperty("new", newSeen);
    std::printf("%s kills: %d left the old version, %d the new one\n", caseName(GetParam()).c_str(), oldSeen,
                newSeen);

    // An update after all that still installs.
    restore(homes[1]);
    installNew(homes[1]);
    EXPECT_EQ(tree(homes[1].webRoot), newTree);
    EXPECT_EQ(homes[1].version(), newVersion);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InstallKill,
                         testing::Values(Case{Kind::full, Swap::exchange}, Case{Kind::incremental, Swap::exchange},
                                         Case{Kind::full, Swap::twoRenames}),
                         [](const auto& info) { return caseName(info.param); });

using InstallQuit = InstallTransaction;

// The program quits (its window closed) at several moments of an install of a 2,000-file package:
// the process ends within 2 s of the quit, and the next start shows one version, files and
// settings. An install that has not reached its swap stops between two entries and leaves the
// old version; one that has is finished whole.
TEST_P(InstallQuit, ProcessEndsWithinTwoSecondsAndTheNextStartShowsOneVersion)
{
    constexpr auto kBound = std::chrono::seconds(2);
    prepare(2000, 300, 3, 2);
    if (HasFatalFailure())
        return;
    const auto installTime = installNew(homes[0]);
    const Tree newTree = tree(homes[0].webRoot);
    ASSERT_EQ(homes[0].version(), newVersion);

    struct Moment {
        const char* name;
        // Of the install's time; none: once the install has ended.
        std::optional<double> fraction;
    };
    const std::vector<Moment> moments = {
        {"at once", 0.0},          {"a tenth in", 0.1},        {"a third in", 0.33}, {"halfway", 0.5},
        {"two thirds in", 0.66},   {"near the end", 0.9},      {"just past the end", 1.05},
        {"once installed", std::nullopt},
    };
    Clock::duration longest{};
    const Home& home = homes[1];
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        restore(home);
        Clock::duration quitTime{};
        {
            Child child(installArgs("quit"), &home);
            ASSERT_TRUE(child.waitForOutput("installing\n"));
            if (moment.fraction)
                std::this_thread::sleep_for(installTime * *moment.fraction);
            else
                ASSERT_TRUE(child.waitForOutput("installed\n"));
            const auto quit = Clock::now();
            child.signal(SIGUSR1);
            const int status = child.wait();
            quitTime = Clock::now() - quit;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        }
        longest = std::max(longest, quitTime);
        EXPECT_LT(quitTime, kBound) << std::chrono::duration_cast<std::chrono::milliseconds>(quitTime).count() << " ms";

        EXPECT_EQ(run(home, installTool, {"start"}), 0);
        const Tree after = tree(home.webRoot);
        const bool isOld = after == oldTree;
        const bool isNew = after == newTree;
        EXPECT_TRUE(isOld || isNew) << after.size() << " files";
        EXPECT_EQ(home.version(), isNew ? newVersion : oldVersion) << (isNew ? "new" : "old") << " files";
        EXPECT_FALSE(home.hasLeftovers());
        // Too early for any swap, and too late to undo one.
        if (moment.fraction == 0.0) {
            EXPECT_TRUE(isOld);
        }
        if (!moment.fraction) {
            EXPECT_TRUE(isNew);
        }
    }
    RecordProperty("longest_quit_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    std::printf("%s install of %lld ms: the longest quit took %lld ms\n", caseName(GetParam()).c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(installTime).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InstallQuit,
                         testing::Values(Case{Kind::full, Swap::exchange}, Case{Kind::incremental, Swap::exchange}),
                         [](const auto& info) { return caseName(info.param); });
