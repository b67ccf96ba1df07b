#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace TolvanClient {

class Job;
class JobData;

// The job queue's access to its stored list. Until the job list store is built nothing is kept:
// loading delivers the list set for testing (none otherwise) and reports false, saving keeps the
// ids of the list it was given for testing and reports true. Any thread.
class StorageDBSerializer {
public:
    static bool DeserializeJobList(std::vector<std::shared_ptr<JobData>>& jobs);
    static bool SerializeJobList(const std::vector<std::shared_ptr<Job>>& jobs);

    static void setStoredJobListForTesting(std::vector<std::shared_ptr<JobData>> jobs);
    static std::size_t deserializeCallsForTesting();
    static std::size_t serializeCallsForTesting();
    // The job ids of the last list saved.
    static std::vector<unsigned int> lastSerializedJobIdsForTesting();
};

}  // namespace TolvanClient
