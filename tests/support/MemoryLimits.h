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

} // namespace testsupport
