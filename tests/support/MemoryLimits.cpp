/*
 * Reads and bounds this process's memory through Linux's /proc files and resource limits.
 */
#include "tests/support/MemoryLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

void capAddressSpaceGrowth(std::size_t headroom)
{
    // The first field of statm: pages mapped.
    std::size_t pages = 0;
    if (!(std::ifstream("/proc/self/statm") >> pages))
        throw std::runtime_error("cannot read /proc/self/statm");
    const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    // Setting the hard limit as well keeps the process from raising the cap again.
    const rlimit capped{limit, limit};
    if (::setrlimit(RLIMIT_AS, &capped) != 0)
        throw std::runtime_error("cannot limit the address space");
}

std::size_t peakResidentBytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux.
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    // The stream fails when the kernel rejects the write.
    return static_cast<bool>(clear);
}

std::size_t peakResidentSinceResetBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stoul(line.substr(6)) * 1024;
    return 0;
}

} // namespace testsupport
