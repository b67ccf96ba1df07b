#pragma once

#include "content_system/ProgressUpdate.h"
#include "content_system/internals/downloader/RequestedFileAction.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>

namespace tolvan::content_system_base {
class DiffPatchFile;
class PhysicalFile;
}  // namespace tolvan::content_system_base

namespace tolvan::content_system::internals {

// The byte counters of one product download (compressed sizes, except the uncompressed total) and
// the progress computed from them. Done counters never pass their totals and decreases never go
// below 0, so every fraction stays within 0..1. One mutex guards every field: the downloader
// thread and the patching workers change it at once.
class FileDownloaderProgress {
public:
    using Lock = std::unique_lock<std::mutex>;

    // `hashingWeight`: the share of the download-and-hash progress given to hashing.
    explicit FileDownloaderProgress(float hashingWeight);

    Lock lock() const { return Lock(m_mutex); }

    // Adds the file to the totals as its action says; throws std::logic_error for an action above 10.
    void addFile(const content_system_base::PhysicalFile& file, RequestedFileAction action);
    void addRequestedFile(const content_system_base::PhysicalFile& file, const Lock& lock);
    void addDiffPatchFile(const content_system_base::DiffPatchFile& file, const Lock& lock);
    void addCompletedFile(const content_system_base::PhysicalFile& file, const Lock& lock);
    void addAppliedDiffPatchFile(const content_system_base::DiffPatchFile& file, const Lock& lock);

    void successfulDownload(std::uint64_t bytes);
    void successfulHashing(std::uint64_t bytes);
    void successfulPatching(std::uint64_t bytes);
    void successfulVerification(std::uint64_t bytes);
    void failedDownload(std::uint64_t bytes);
    void failedPatching(std::uint64_t patchedBytes, std::uint64_t patchSize);

    std::uint64_t totalUncompressedSize() const;
    std::uint64_t totalDownloadSize() const;
    std::uint64_t totalDiffPatchSize() const;

    float calculateDownloadProgress(const Lock& lock) const;
    float calculateHashingProgress(const Lock& lock) const;
    float calculateDownloadAndHashingProgress(const Lock& lock) const;
    float calculatePatchingProgress(const Lock& lock) const;
    float calculatePostPatchVerificationProgress(const Lock& lock) const;

    // The phase and the three fractions of the moment, logged on the downloader's channel.
    ProgressUpdate calculate() const;
    scheduling::ProductOperationPhase phase() const;

    friend std::ostream& operator<<(std::ostream& stream, const FileDownloaderProgress& progress);

private:
    ProgressUpdate calculateLocked(const Lock& lock) const;

    mutable std::mutex m_mutex;
    float m_hashingWeight;
    std::uint64_t m_totalDownloadSize = 0;
    std::uint64_t m_totalUncompressedSize = 0;
    std::uint64_t m_totalDiffPatchSize = 0;
    std::uint64_t m_downloaded = 0;
    std::uint64_t m_hashed = 0;
    std::uint64_t m_patched = 0;
    std::uint64_t m_verified = 0;
};

// Lets a progress update through only when `interval` has passed on the clock since the last one
// let through (or since construction); the rest are dropped. One thread uses it.
class ProgressThrottle {
public:
    static constexpr std::chrono::milliseconds defaultInterval{300};

    explicit ProgressThrottle(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                              std::chrono::milliseconds interval = defaultInterval);

    // True, and the time noted, when the update may be emitted now.
    bool admit();
    // An update emitted past the throttle: the interval starts again from now.
    void noteEmission();

private:
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_lastEmission;
};

}  // namespace tolvan::content_system::internals
