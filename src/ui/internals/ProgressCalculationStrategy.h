#pragma once

#include "scheduling/JobRecords.h"

#include <cstdint>
#include <memory>

namespace tolvan::ui::internals {

// How the downloads list turns one job's recorded progress into the bytes still to download, the
// progress of the current phase and the overall progress; the base serves installs and updates.
// Stateless, made per job while one message is built.
class ProgressCalculationStrategy {
public:
    explicit ProgressCalculationStrategy(const std::shared_ptr<const scheduling::JobPresentationData>& job);
    virtual ~ProgressCalculationStrategy() = default;

    virtual std::uint64_t calculateRemainingDownloadSize() const;
    virtual float calculatePhaseProgress() const;
    virtual float calculateOverallProgress() const;

protected:
    int phaseNumber() const;
    float downloadProgress() const;
    float overallFraction() const;
    std::uint64_t downloadSize() const;

private:
    const std::shared_ptr<const scheduling::JobPresentationData>& m_job;
};

class LegacyProgressCalculationStrategy : public ProgressCalculationStrategy {
public:
    using ProgressCalculationStrategy::ProgressCalculationStrategy;
    float calculatePhaseProgress() const override;
};

class CloudSavesBackupProgressCalculationStrategy : public ProgressCalculationStrategy {
public:
    using ProgressCalculationStrategy::ProgressCalculationStrategy;
    std::uint64_t calculateRemainingDownloadSize() const override;
    float calculatePhaseProgress() const override;
    float calculateOverallProgress() const override;
};

class ExtrasDownloadProgressCalculationStrategy : public ProgressCalculationStrategy {
public:
    using ProgressCalculationStrategy::ProgressCalculationStrategy;
    float calculatePhaseProgress() const override;
    float calculateOverallProgress() const override;
};

// The strategy of the job's type.
std::unique_ptr<ProgressCalculationStrategy>
makeProgressCalculationStrategy(const std::shared_ptr<const scheduling::JobPresentationData>& job);

// `size` × (1 − `progress`), the progress clamped to [0, 1] (NaN as 0), truncated toward zero.
std::uint64_t remainingOfSize(std::uint64_t size, float progress);

}  // namespace tolvan::ui::internals
