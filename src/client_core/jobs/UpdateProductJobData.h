/*
 * Holds what an update job needs to be recreated, as a copyable record with read-only accessors.
 * UpdateProductJob reads the job id, identification, tracker, verifying flag and phase from it to
 * build a live job.
 */
#pragma once

#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "product_management/ProductBuildIdentification.h"
#include "scheduling/JobRecords.h"

#include <cstdint>
#include <set>
#include <string>

namespace TolvanClient {

// The stored form of an update or a verification-and-repair job (job type ProductUpdate, the
// identification's product, no release key). A plain value.
class UpdateProductJobData : public JobData {
public:
    UpdateProductJobData(std::uint32_t jobId, std::string gameName,
                         tolvan::product_management::ProductBuildIdentification buildIdentification,
                         JobRecentProgressTracker tracker, bool verifying,
                         tolvan::scheduling::ProductOperationPhase phase);
    UpdateProductJobData(const UpdateProductJobData&) = default;
    ~UpdateProductJobData() override;

    const std::string& gameName() const { return m_gameName; }
    // Returned by reference, as are the parts below, so the result is valid just as long as this
    // object.
    const tolvan::product_management::ProductBuildIdentification& buildIdentification() const
    {
        return m_buildIdentification;
    }
    // Read from the identification and not from a field of its own, so the product and the build
    // cannot disagree.
    const tolvan::fundamentals::ProductId& productId() const { return m_buildIdentification.productId; }
    const tolvan::fundamentals::Optional<unsigned long long>& buildId() const { return m_buildIdentification.buildId; }
    const std::set<tolvan::fundamentals::ProductId>& dlcs() const { return m_buildIdentification.dlcs; }
    const tolvan::fundamentals::language::Language& language() const { return m_buildIdentification.language; }
    const tolvan::fundamentals::Optional<std::string>& branch() const { return m_buildIdentification.branch; }
    const JobRecentProgressTracker& jobRecentProgressTracker() const { return m_tracker; }
    bool isVerifying() const { return m_verifying; }
    tolvan::scheduling::ProductOperationPhase phase() const { return m_phase; }

private:
    std::string m_gameName;
    tolvan::product_management::ProductBuildIdentification m_buildIdentification;
    JobRecentProgressTracker m_tracker;
    // Tells a verification from a plain update; the job type is ProductUpdate for both.
    bool m_verifying;
    // The phase the job had reached; a late one makes the recreated job verify.
    tolvan::scheduling::ProductOperationPhase m_phase;
};

}  // namespace TolvanClient
