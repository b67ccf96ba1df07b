#pragma once

#include "scheduling/JobRecords.h"

#include <cstdint>

namespace TolvanClient {

// The stored description of a job, from which the job factory rebuilds it at start-up. Each job
// type derives its own data with its own fields; the position in the queue is the list's order.
class JobData {
public:
    JobData(std::uint32_t jobId, tolvan::scheduling::JobClassification classification);
    virtual ~JobData() = 0;

    std::uint32_t jobId() const { return m_jobId; }
    const tolvan::scheduling::JobClassification& jobClassification() const { return m_classification; }

protected:
    JobData(const JobData&) = default;
    JobData& operator=(const JobData&) = default;

private:
    std::uint32_t m_jobId;
    tolvan::scheduling::JobClassification m_classification;
};

}  // namespace TolvanClient
