#pragma once

#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "scheduling/JobRecords.h"

#include <cstdint>
#include <string>

namespace TolvanClient {

// The stored form of a cloud-saves backup download job (job type CloudSavesBackup, the product, no
// extra or release key). The game name is empty when the data is built. A plain value.
class CloudSavesBackupDownloadJobData : public JobData {
public:
    CloudSavesBackupDownloadJobData(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                    tolvan::fundamentals::language::Language language, JobRecentProgressTracker tracker,
                                    tolvan::scheduling::ProductOperationPhase phase);
    CloudSavesBackupDownloadJobData(const CloudSavesBackupDownloadJobData&) = default;
    ~CloudSavesBackupDownloadJobData() override;

    const std::string& gameName() const { return m_gameName; }
    void setGameName(std::string gameName) { m_gameName = std::move(gameName); }
    const tolvan::fundamentals::ProductId& productId() const { return m_productId; }
    const tolvan::fundamentals::language::Language& language() const { return m_language; }
    const JobRecentProgressTracker& jobRecentProgressTracker() const { return m_tracker; }
    tolvan::scheduling::ProductOperationPhase phase() const { return m_phase; }

private:
    std::string m_gameName;
    tolvan::fundamentals::ProductId m_productId;
    tolvan::fundamentals::language::Language m_language;
    JobRecentProgressTracker m_tracker;
    tolvan::scheduling::ProductOperationPhase m_phase;
};

}  // namespace TolvanClient
