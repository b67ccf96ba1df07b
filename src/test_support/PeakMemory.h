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

// What the peak grew by since `before` (a peakResidentBytes() reading). The kernel sums the
// threads' counts of resident pages lazily, so a peak read just after a reset, while another thread
// frees memory, may come out a few pages below the reading before: no growth, not a huge one.
inline std::uint64_t peakResidentGrowthSince(std::uint64_t before)
{
    const std::uint64_t now = peakResidentBytes();
    return now > before ? now - before : 0;
}

}  // namespace tolvan::test_support
