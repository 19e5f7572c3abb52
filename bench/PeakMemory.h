#pragma once
// The process's peak resident memory so far (VmHWM), in kB; -1 when it can't be read.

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
