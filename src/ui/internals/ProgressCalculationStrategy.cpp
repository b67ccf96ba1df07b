/*
 * Computes the bytes left, the phase progress and the overall progress of a job from its phase
 * number and two recorded progress values. The factory picks a class by job type; the subclasses
 * override only the formulas that differ and read the job through the protected accessors of the
 * base. Phases are compared as numeric ranges, so the order of the phase constants matters. A
 * strategy holds a reference to the caller's shared pointer, not a copy, so that pointer must
 * outlive it.
 */
#include "ui/internals/ProgressCalculationStrategy.h"

#include "scheduling/JobType.h"

#include <cmath>

namespace tolvan::ui::internals {

namespace {

constexpr int phaseDownloading = 5;
constexpr int phaseVerifying = 7;
constexpr int phaseMovingFiles = 8;
constexpr int phaseFinalizing = 10;
constexpr int phaseSyncingCloudStorage = 11;
constexpr int phaseInstallComplete = 12;

}  // namespace

std::uint64_t remainingOfSize(std::uint64_t size, float progress)
{
    // A progress outside [0, 1] (or NaN) from a job must never give a negative size made unsigned.
    const double fraction = std::isnan(progress) ? 0.0 : std::fmin(std::fmax(static_cast<double>(progress), 0.0), 1.0);
    // For 1001 bytes at 0.5 the product is 500.5 and the result 500; at 1.5 the fraction is
    // clamped to 1 and the result is 0.
    return static_cast<std::uint64_t>(std::trunc(static_cast<double>(size) * (1.0 - fraction)));
}

ProgressCalculationStrategy::ProgressCalculationStrategy(
    const std::shared_ptr<const scheduling::JobPresentationData>& job)
    : m_job(job)
{
}

int ProgressCalculationStrategy::phaseNumber() const
{
    return static_cast<int>(m_job->progress.phase);
}

float ProgressCalculationStrategy::downloadProgress() const
{
    return m_job->progress.progress.phaseProgress;
}

float ProgressCalculationStrategy::overallFraction() const
{
    return m_job->progress.progress.overallProgress;
}

std::uint64_t ProgressCalculationStrategy::downloadSize() const
{
    return m_job->progress.downloadSize;
}

std::uint64_t ProgressCalculationStrategy::calculateRemainingDownloadSize() const
{
    const int phase = phaseNumber();
    // Below phase 5 the full size is left, and from phase 8 on nothing. In between it shrinks with
    // the phase progress: 4000 bytes at 0.25 leave 3000.
    if (phase < phaseDownloading) {
        return downloadSize();
    }
    if (phase <= phaseVerifying) {
        return remainingOfSize(downloadSize(), downloadProgress());
    }
    return 0;
}

float ProgressCalculationStrategy::calculatePhaseProgress() const
{
    // In phase 11 the recorded value is passed on as it is; in other phases it is scaled, so 0.4
    // becomes 40.
    return phaseNumber() == phaseSyncingCloudStorage ? downloadProgress() : downloadProgress() * 100;
}

float ProgressCalculationStrategy::calculateOverallProgress() const
{
    const int phase = phaseNumber();
    if (phase >= phaseDownloading && phase <= phaseVerifying) {
        return overallFraction() * 100;
    }
    // Phase 11 lies between these phases but is kept out of the test, because it reports its own
    // progress below. Phases under 5 or above 12 fall through to 0.
    if ((phase >= phaseMovingFiles && phase <= phaseFinalizing) || phase == phaseInstallComplete) {
        return 100;
    }
    if (phase == phaseSyncingCloudStorage) {
        return downloadProgress();
    }
    return 0;
}

// Outside phase 11 this takes the overall fraction where the base takes the phase's own; the other
// two values are inherited.
float LegacyProgressCalculationStrategy::calculatePhaseProgress() const
{
    return phaseNumber() == phaseSyncingCloudStorage ? downloadProgress() : overallFraction() * 100;
}

std::uint64_t CloudSavesBackupProgressCalculationStrategy::calculateRemainingDownloadSize() const
{
    return 0;
}

float CloudSavesBackupProgressCalculationStrategy::calculatePhaseProgress() const
{
    // Phase 5 is passed on unscaled here as well as phase 11, unlike in the base.
    const int phase = phaseNumber();
    return phase == phaseDownloading || phase == phaseSyncingCloudStorage ? downloadProgress()
                                                                          : downloadProgress() * 100;
}

float CloudSavesBackupProgressCalculationStrategy::calculateOverallProgress() const
{
    return calculatePhaseProgress();
}

float ExtrasDownloadProgressCalculationStrategy::calculatePhaseProgress() const
{
    return downloadProgress();
}

float ExtrasDownloadProgressCalculationStrategy::calculateOverallProgress() const
{
    // Phases 0, 3 and those above 12 count as no progress and 8 to 10 as complete; the others
    // scale the phase value, so 0.5 gives 50.
    const int phase = phaseNumber();
    if (phase == 0 || phase == 3 || phase > phaseInstallComplete) {
        return 0;
    }
    if (phase >= phaseMovingFiles && phase <= phaseFinalizing) {
        return 100;
    }
    return downloadProgress() * 100;
}

std::unique_ptr<ProgressCalculationStrategy>
makeProgressCalculationStrategy(const std::shared_ptr<const scheduling::JobPresentationData>& job)
{
    switch (job->classification.jobType()) {
    case scheduling::JobType::LegacyProductSync:
        return std::make_unique<LegacyProgressCalculationStrategy>(job);
    case scheduling::JobType::ExtrasDownload:
        return std::make_unique<ExtrasDownloadProgressCalculationStrategy>(job);
    case scheduling::JobType::CloudSavesBackup:
        return std::make_unique<CloudSavesBackupProgressCalculationStrategy>(job);
    // A job type without a case of its own gets the base formulas.
    default:
        return std::make_unique<ProgressCalculationStrategy>(job);
    }
}

}  // namespace tolvan::ui::internals
