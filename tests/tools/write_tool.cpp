// Writes into the web root from a process of its own that ends in the middle of the write, as a
// kill would: every file it writes may hold 16 bytes at most, and the write that passes them ends
// the process (SIGXFSZ). Tests look at what the next start finds.
//   write_tool <bundle> internal.js
//       writes "internal.js" into the web root, as becoming active does
//   write_tool <bundle> copy <name> <source>
//       copies the file <source> to <name> in the web root, as a lazy or a received file arrives
//       from the temporary folder on another file system
// Exit status: 0 when the write ended after all, 1 when it failed, 2 for a wrong call.

#include "app/CompositionRoot.h"
#include "base/Config.h"
#include "base/InternalJS.h"
#include "portable/Bundle.h"
#include "portable/ContainedPath.h"
#include "portable/Dispatch.h"

#include <sys/resource.h>

#include <csignal>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::setMainThread();
    platform::Bundle::setMainForTesting(argv[1]);
    if (CompositionRoot::build())
        return 2;
    const std::string command = argv[2];
    const rlimit limit{16, RLIM_INFINITY};
    std::signal(SIGXFSZ, SIG_DFL);
    if (command == "internal.js" && argc == 3) {
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writeInternalJS(sharedConfig().WEBROOT);
        return 0;
    }
    if (command == "copy" && argc == 5) {
        const auto target = platform::ContainedPath::make(sharedConfig().WEBROOT, argv[3]);
        if (!target)
            return 2;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return target->copyFrom(argv[4]) ? 1 : 0;
    }
    return 2;
}
