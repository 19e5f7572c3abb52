// Installs an update package from a process of its own, so tests can kill it at any moment or
// have it quit halfway.
//   install_tool <bundle> install <package> [full|incremental [two-renames]]
//       copies the package into the temporary folder, prints "installing" and installs it the
//       way a finished download does (a full package when no kind is given; decrypted with the
//       key the settings hold in "ZIPSECRET", as a download's is); exits 0 once it is
//       installed, 1 when it is not; with "two-renames" the new root is put in place as on a
//       file system that can't exchange two folders in one step
//   install_tool <bundle> quit <package> [full|incremental [two-renames]]
//       starts the install as above and prints "installed" once it has ended; on SIGUSR1 quits
//       the way the program does once its window has closed (installs abandoned, background
//       work ended) and exits 0, whether the install had ended or not
//   install_tool <bundle> start
//       the next start's launch step on the web root (AppDelegate::copyFile)

#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "base/Config.h"
#include "base/WebRoot.h"
#include "base/WebRootSwap.h"
#include "contentserver/LazyLoad.h"
#include "contentserver/ServerCom.h"
#include "portable/Bundle.h"
#include "portable/Dispatch.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t quitAsked = 0;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::setMainThread();
    platform::Bundle::setMainForTesting(argv[1]);
    if (CompositionRoot::build())
        return 2;
    const std::string command = argv[2];
    if (command == "start" && argc == 3) {
        AppDelegate().copyFile();
        return 0;
    }
    if ((command != "install" && command != "quit") || argc < 4 || argc > 6)
        return 2;
    if (argc == 6) {
        if (std::string(argv[5]) != "two-renames")
            return 2;
        WebRootSwap::refuseExchangeForTesting(true);
    }
    const bool quits = command == "quit";
    if (quits) {
        struct sigaction action {};
        action.sa_handler = [](int) { quitAsked = 1; };
        ::sigaction(SIGUSR1, &action, nullptr);
    }
    const std::string kind = argc >= 5 ? argv[4] : "full";
    const fs::path package = sharedConfig().tmpDirURL / "package.zip";
    std::error_code error;
    fs::copy_file(argv[3], package, fs::copy_options::overwrite_existing, error);
    if (error)
        return 1;
    std::fputs("installing\n", stdout);
    std::fflush(stdout);
    ServerCom& serverCom = sharedServerCom();
    std::optional<PackageInstaller::Outcome> outcome;
    // As ServerCom::installPackage and didInstallPackage do it, less the page and lazy loading.
    serverCom.packageInstaller->install(
        {package, kind == "full" ? DownloadKind::full : DownloadKind::incremental,
         sharedConfig().defaults.string(serverCom.ZIPSECRET).value_or(""), std::nullopt},
        sharedLazyLoad().configuredLazyLoadMode, [&](const PackageInstaller::Outcome& done) {
            if (!done.spentKey.empty())
                sharedConfig().defaults.removeIfText(serverCom.ZIPSECRET, done.spentKey);
            outcome = done;
            if (quits) {
                std::fputs("installed\n", stdout);
                std::fflush(stdout);
            }
        });
    if (quits) {
        if (!platform::runMainLoopUntil([] { return quitAsked != 0; }, std::chrono::minutes(5)))
            return 1;
        // What main() does once the application's loop has returned.
        sharedWebRoot().abandonInstalls();
        CompositionRoot::endBackgroundWork();
        return 0;
    }
    if (!platform::runMainLoopUntil([&] { return outcome.has_value(); }, std::chrono::minutes(5)))
        return 1;
    return outcome->result == PackageInstaller::Outcome::Result::installed ? 0 : 1;
}
