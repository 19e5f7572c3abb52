// A package whose info.plist holds many texts, for bench/package_settings.sh: our whole install of
// it (unpack, the list read and checked against what the settings can keep, the version record,
// the swap, the settings stored and written), or the property-list library's own read of the
// same list, the bare baseline. Prints the time taken and how far it raised the process's peak
// resident memory:
//   ms <elapsed>
//   grown_kb <VmHWM after, less VmHWM before>
//   outcome installed|refused                  (install only)
//
//   package_settings library <info.plist>
//   package_settings install <package.zip> [stored]    with "stored", one setting of another
//                                                        name is stored first
// Exits 1 when the list does not read or the install neither installs nor refuses it.

#include "base/Config.h"
#include "bench/BenchHome.h"
#include "bench/PeakMemory.h"
#include "contentserver/ServerCom.h"

#include <plist/plist.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int library(const fs::path& list)
{
    std::stringstream bytes;
    bytes << std::ifstream(list, std::ios::binary).rdbuf();
    const std::string text = bytes.str();
    const long before = vmHighWaterKb();
    const auto started = std::chrono::steady_clock::now();
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    const bool read = root != nullptr;
    plist_free(root);
    std::printf("ms %.1f\ngrown_kb %ld\n", msSince(started), vmHighWaterKb() - before);
    return read ? 0 : 1;
}

int install(const fs::path& package, bool stored)
{
    useTemporaryHome();
    Config& config = sharedConfig();
    fs::create_directories(config.WEBROOT);
    std::ofstream(fs::path(config.WEBROOT) / "index.html") << "<html>old</html>";
    if (stored)
        config.defaults.set("cli_other", "stored before");
    if (!config.defaults.flush())
        return 1;
    const fs::path download = config.tmpDirURL / "package.zip";
    fs::copy_file(package, download, fs::copy_options::overwrite_existing);

    const long before = vmHighWaterKb();
    const auto started = std::chrono::steady_clock::now();
    std::optional<PackageInstaller::Outcome> outcome;
    sharedServerCom().packageInstaller->install({download, DownloadKind::full, "", std::nullopt}, LazyLoadMode::none,
                                                [&](const PackageInstaller::Outcome& done) { outcome = done; });
    if (!platform::runMainLoopUntil([&] { return outcome.has_value(); }, std::chrono::minutes(10)))
        return 1;
    const double ms = msSince(started);
    const bool installed = outcome->result == PackageInstaller::Outcome::Result::installed;
    const bool refused = outcome->result == PackageInstaller::Outcome::Result::failed;
    std::printf("ms %.1f\ngrown_kb %ld\noutcome %s\n", ms, vmHighWaterKb() - before, installed ? "installed" : "refused");
    return installed || refused ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode == "library" && argc == 3)
        return library(argv[2]);
    if (mode == "install" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "stored")))
        return install(argv[2], argc == 4);
    return 2;
}
