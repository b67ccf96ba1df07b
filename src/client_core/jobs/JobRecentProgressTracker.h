#pragma once

#include "fundamentals/Optional.h"
#include "scheduling/JobRecords.h"

#include <cstdint>
#include <string>
#include <utility>

namespace TolvanClient {

// The most advanced progress a job has reported, with its sizes: what the downloads list shows
// and the job list keeps. A value type; its job updates and reads it (see Job for the threads).
class JobRecentProgressTracker {
public:
    JobRecentProgressTracker() = default;
    // Absent sizes count as 0; the phase is None.
    JobRecentProgressTracker(tolvan::fundamentals::Optional<std::uint64_t> downloadSize,
                             tolvan::fundamentals::Optional<std::uint64_t> patchingSize,
                             tolvan::fundamentals::Optional<std::uint64_t> verificationSize,
                             const tolvan::scheduling::PhaseProgress& progress);

    const tolvan::scheduling::PhaseProgress& recentProgress() const { return m_recentProgress; }
    std::uint64_t downloadSize() const { return m_downloadSize; }
    std::uint64_t patchingSize() const { return m_patchingSize; }
    std::uint64_t verificationSize() const { return m_verificationSize; }
    // Not kept in the job list: a resumed job learns it again when its download starts.
    std::uint64_t uncompressedSize() const { return m_uncompressedSize; }
    tolvan::scheduling::ProductOperationPhase phase() const { return m_phase; }
    // As the latest report said, whatever its progress.
    bool retrying() const { return m_retrying; }
    void updateRetrying(bool retrying) { m_retrying = retrying; }
    // As the latest report said: whether the download waits for the network, and how long no CDN
    // has answered.
    bool waitingForNetwork() const { return m_waitingForNetwork; }
    std::uint32_t secondsWithoutAnswer() const { return m_secondsWithoutAnswer; }
    void updateNetworkWait(bool waiting, std::uint32_t secondsWithoutAnswer)
    {
        m_waitingForNetwork = waiting;
        m_secondsWithoutAnswer = waiting ? secondsWithoutAnswer : 0;
    }
    // As the latest report said: how long the finished download has waited for the content
    // service; empty while it does not.
    const tolvan::fundamentals::Optional<std::uint32_t>& secondsWaitingForContentService() const
    {
        return m_secondsWaitingForContentService;
    }
    void updateContentServiceWait(tolvan::fundamentals::Optional<std::uint32_t> seconds)
    {
        m_secondsWaitingForContentService = seconds;
    }
    // What holds the game's folder while the job waits for it; empty when nothing does. Not kept in
    // the job list: a resumed job looks again.
    const std::string& heldBy() const { return m_heldBy; }
    void updateHeldBy(std::string holder) { m_heldBy = std::move(holder); }

    // Takes the progress when its phase comes later, or in the same phase when it is not lower;
    // an earlier phase or a lower progress of the same phase is ignored.
    void updateProgress(const tolvan::scheduling::PhaseProgress& progress,
                        tolvan::scheduling::ProductOperationPhase phase);
    void updateDownloadSize(unsigned long long size) { m_downloadSize = size; }
    void updatePatchingSize(unsigned long long size) { m_patchingSize = size; }
    void updateVerificationSize(unsigned long long size) { m_verificationSize = size; }
    void updateUncompressedSize(unsigned long long size) { m_uncompressedSize = size; }

    friend bool operator==(const JobRecentProgressTracker&, const JobRecentProgressTracker&) = default;

private:
    tolvan::scheduling::PhaseProgress m_recentProgress;
    std::uint64_t m_downloadSize = 0;
    std::uint64_t m_patchingSize = 0;
    std::uint64_t m_verificationSize = 0;
    std::uint64_t m_uncompressedSize = 0;
    tolvan::scheduling::ProductOperationPhase m_phase = tolvan::scheduling::ProductOperationPhase::None;
    bool m_retrying = false;
    bool m_waitingForNetwork = false;
    std::uint32_t m_secondsWithoutAnswer = 0;
    std::string m_heldBy;
    tolvan::fundamentals::Optional<std::uint32_t> m_secondsWaitingForContentService;
};

}  // namespace TolvanClient
