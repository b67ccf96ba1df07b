/*
 * Holds the constructor arguments of an installation job as plain members behind read-only
 * accessors, so that InstallProductJob can be built again from them.
 */
#pragma once

#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "scheduling/JobRecords.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/Path.h>

#include <cstdint>
#include <set>
#include <string>

namespace TolvanClient {

// The stored form of an installation job (job type ProductInstall, the product, no release key):
// what the job list keeps so that the installation is rebuilt at the next start. A plain value.
class InstallProductJobData : public JobData {
public:
    // The parameters follow the order of the InstallProductJob constructor that receives them. The
    // two flags stand side by side, so swapping them would still compile.
    InstallProductJobData(std::uint32_t jobId, tolvan::fundamentals::ProductId productId, std::string gameName,
                          std::set<tolvan::fundamentals::ProductId> dlcs,
                          tolvan::fundamentals::language::Language language, bool desktopShortcut,
                          bool autoUpdateEnabled, tolvan::fundamentals::Optional<std::string> branch,
                          Poco::Path installationPrefix, tolvan::website_data_legacy::ProductDetails productDetails,
                          JobRecentProgressTracker tracker, tolvan::scheduling::ProductOperationPhase phase);
    // Declaring the copy constructor and the destructor suppresses the implicit move constructor,
    // so moving this object copies its strings and sets.
    InstallProductJobData(const InstallProductJobData&) = default;
    ~InstallProductJobData() override;

    // Returns a reference without a lock, unlike the job's accessor of the same name; it is valid
    // only as long as this object lives.
    const std::string& gameName() const { return m_gameName; }
    const tolvan::fundamentals::ProductId& productId() const { return m_productId; }
    const std::set<tolvan::fundamentals::ProductId>& dlcs() const { return m_dlcs; }
    const tolvan::fundamentals::language::Language& language() const { return m_language; }
    bool desktopShortcut() const { return m_desktopShortcut; }
    bool autoUpdateEnabled() const { return m_autoUpdateEnabled; }
    const tolvan::fundamentals::Optional<std::string>& branch() const { return m_branch; }
    // The job built from this data throws if the path is relative.
    const Poco::Path& installationPrefix() const { return m_installationPrefix; }
    const tolvan::website_data_legacy::ProductDetails& productDetails() const { return m_productDetails; }
    const JobRecentProgressTracker& jobRecentProgressTracker() const { return m_tracker; }
    // On awakening, the job uses this phase to choose between installing afresh and continuing as
    // an update.
    tolvan::scheduling::ProductOperationPhase phase() const { return m_phase; }

private:
    std::string m_gameName;
    tolvan::fundamentals::ProductId m_productId;
    std::set<tolvan::fundamentals::ProductId> m_dlcs;
    tolvan::fundamentals::language::Language m_language;
    bool m_desktopShortcut;
    bool m_autoUpdateEnabled;
    tolvan::fundamentals::Optional<std::string> m_branch;
    Poco::Path m_installationPrefix;
    tolvan::website_data_legacy::ProductDetails m_productDetails;
    // Carries a phase of its own beside m_phase; the job is handed both.
    JobRecentProgressTracker m_tracker;
    tolvan::scheduling::ProductOperationPhase m_phase;
};

}  // namespace TolvanClient
