#pragma once

#include "client_base/ExtrasId.h"
#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "scheduling/JobRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TolvanClient {

// The classification of an extras download: job type ExtrasDownload, the product that owns the
// extra (the game or one of its DLCs), the extra and the game's release key.
tolvan::scheduling::JobClassification
extrasDownloadClassification(const tolvan::fundamentals::ProductId& dlcId,
                             const tolvan::client_base::ExtrasId& extrasId,
                             const tolvan::fundamentals::GameReleaseKey& parentGameReleaseKey);

// The stored form of an extras download job. The game name is empty when the data is built; the
// job finds it again from the product details when it is created. A plain value.
class ExtrasDownloadJobData : public JobData {
public:
    ExtrasDownloadJobData(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                          tolvan::fundamentals::ProductId dlcId, tolvan::client_base::ExtrasId extrasId,
                          std::string downloadTitle, std::vector<std::string> files,
                          tolvan::fundamentals::language::Language language, JobRecentProgressTracker tracker,
                          tolvan::scheduling::ProductOperationPhase phase,
                          tolvan::fundamentals::GameReleaseKey parentGameReleaseKey);
    ExtrasDownloadJobData(const ExtrasDownloadJobData&) = default;
    ~ExtrasDownloadJobData() override;

    const std::string& gameName() const { return m_gameName; }
    void setGameName(std::string gameName) { m_gameName = std::move(gameName); }
    const tolvan::fundamentals::ProductId& productId() const { return m_productId; }
    const tolvan::fundamentals::ProductId& dlcId() const { return m_dlcId; }
    const tolvan::client_base::ExtrasId& extrasId() const { return m_extrasId; }
    const std::string& downloadTitle() const { return m_downloadTitle; }
    const std::vector<std::string>& files() const { return m_files; }
    const tolvan::fundamentals::language::Language& language() const { return m_language; }
    const JobRecentProgressTracker& jobRecentProgressTracker() const { return m_tracker; }
    tolvan::scheduling::ProductOperationPhase phase() const { return m_phase; }
    const tolvan::fundamentals::GameReleaseKey& parentGameReleaseKey() const { return m_parentGameReleaseKey; }

private:
    std::string m_gameName;
    tolvan::fundamentals::ProductId m_productId;
    tolvan::fundamentals::ProductId m_dlcId;
    tolvan::client_base::ExtrasId m_extrasId;
    std::string m_downloadTitle;
    std::vector<std::string> m_files;
    tolvan::fundamentals::language::Language m_language;
    JobRecentProgressTracker m_tracker;
    tolvan::scheduling::ProductOperationPhase m_phase;
    tolvan::fundamentals::GameReleaseKey m_parentGameReleaseKey;
};

}  // namespace TolvanClient
