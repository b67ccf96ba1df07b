#pragma once

// Header only: the peak of the process's resident memory, as the kernel counts it (Linux).

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tolvan::test_support {

// The most resident memory the process held since its start or the last resetPeakResidentBytes().
inline std::uint64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    throw std::runtime_error("The kernel tells no peak of resident memory (VmHWM).");
}

// Makes the peak the resident memory held now, so that a later peakResidentBytes() shows what an
// operation in between added at its most.
inline void resetPeakResidentBytes()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    if (!clear) {
        throw std::runtime_error("The kernel refused to reset the peak of resident memory.");
    }
}

}  // namespace tolvan::test_support
