#pragma once
// The process's peak resident memory so far (VmHWM of /proc/self/status), in kB; -1 when it
// can't be read. What the measuring programs print as idle_kb and peak_kb.

#include <fstream>
#include <string>

inline long vmHighWaterKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    }
    return -1;
}
