#pragma once
// Memory measured and bounded inside a test's child process (a death test's), so that a fault
// that would take gigabytes fails in the child instead of taking the machine's memory.

#include <cstddef>

namespace testsupport {

// Caps the address space of this process at what it maps now plus `headroom` bytes: an
// allocation beyond fails (or ends the process) rather than succeed.
void capAddressSpaceGrowth(std::size_t headroom);

// The most memory this process has held resident so far, in bytes (it never goes down).
std::size_t peakResidentBytes();

// Starts the kernel's count of this process's peak resident memory (VmHWM) anew from what is
// resident now; false where the kernel refuses, and then the peak is that of the whole run.
bool resetPeakResident();
// That peak (VmHWM of /proc/self/status), in bytes; 0 when it can't be read.
std::size_t peakResidentSinceResetBytes();

} // namespace testsupport
