/*
 * Keeps recorded progress from slipping back when reports arrive out of order: a report replaces
 * the stored values and phase together or changes nothing. Nothing here locks, so the owner has to
 * order updates and reads.
 */
#include "client_core/jobs/JobRecentProgressTracker.h"

#include <array>

namespace TolvanClient {

namespace {

// Field by field in the order download, patching, verification, overall: the first value that
// differs decides; all equal counts as not lower.
bool progressIsNotLower(const tolvan::scheduling::PhaseProgress& next,
                        const tolvan::scheduling::PhaseProgress& recorded)
{
    const std::array<float, 4> nextValues{next.phaseProgress, next.patchingProgress, next.verificationProgress,
                                          next.overallProgress};
    const std::array<float, 4> recordedValues{recorded.phaseProgress, recorded.patchingProgress,
                                              recorded.verificationProgress, recorded.overallProgress};
    // With 0.5, 0.2, 0, 0.3 against 0.5, 0.1, 0.9, 0.6 the second pair decides and the result is
    // true, although the last two values fell.
    for (std::size_t index = 0; index < nextValues.size(); ++index) {
        if (nextValues[index] != recordedValues[index]) {
            return nextValues[index] > recordedValues[index];
        }
    }
    return true;
}

}  // namespace

// Since the phase starts at None, the first report of a phase ranked above it replaces the given
// progress, even with lower values.
JobRecentProgressTracker::JobRecentProgressTracker(tolvan::fundamentals::Optional<std::uint64_t> downloadSize,
                                                   tolvan::fundamentals::Optional<std::uint64_t> patchingSize,
                                                   tolvan::fundamentals::Optional<std::uint64_t> verificationSize,
                                                   const tolvan::scheduling::PhaseProgress& progress)
    : m_recentProgress(progress), m_downloadSize(downloadSize.valueOr(0)), m_patchingSize(patchingSize.valueOr(0)),
      m_verificationSize(verificationSize.valueOr(0))
{
}

void JobRecentProgressTracker::updateProgress(const tolvan::scheduling::PhaseProgress& progress,
                                              tolvan::scheduling::ProductOperationPhase phase)
{
    // Rank is the enumerator's number, so reordering the enum changes which reports are accepted.
    const bool laterPhase = static_cast<std::int32_t>(phase) > static_cast<std::int32_t>(m_phase);
    if (laterPhase || (phase == m_phase && progressIsNotLower(progress, m_recentProgress))) {
        m_recentProgress = progress;
        m_phase = phase;
    }
}

}  // namespace TolvanClient
