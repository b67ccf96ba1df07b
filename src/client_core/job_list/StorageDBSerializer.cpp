#include "client_core/job_list/StorageDBSerializer.h"

#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"

#include <mutex>
#include <utility>

namespace TolvanClient {

namespace {

// What the stand-in store remembers, for the tests that stand in for a stored list.
struct StorageStandInState {
    std::mutex mutex;
    std::vector<std::shared_ptr<JobData>> stored;
    std::size_t deserializeCalls = 0;
    std::size_t serializeCalls = 0;
    std::vector<unsigned int> lastSerialized;
};

StorageStandInState& storageStandIn()
{
    static StorageStandInState state;
    return state;
}

}  // namespace

bool StorageDBSerializer::DeserializeJobList(std::vector<std::shared_ptr<JobData>>& jobs)
{
    StorageStandInState& state = storageStandIn();
    const std::lock_guard lock(state.mutex);
    ++state.deserializeCalls;
    jobs.insert(jobs.end(), state.stored.begin(), state.stored.end());
    return false;
}

bool StorageDBSerializer::SerializeJobList(const std::vector<std::shared_ptr<Job>>& jobs)
{
    std::vector<unsigned int> ids;
    ids.reserve(jobs.size());
    for (const std::shared_ptr<Job>& job : jobs) {
        ids.push_back(job->jobId());
    }
    StorageStandInState& state = storageStandIn();
    const std::lock_guard lock(state.mutex);
    ++state.serializeCalls;
    state.lastSerialized = std::move(ids);
    return true;
}

void StorageDBSerializer::setStoredJobListForTesting(std::vector<std::shared_ptr<JobData>> jobs)
{
    StorageStandInState& state = storageStandIn();
    const std::lock_guard lock(state.mutex);
    state.stored = std::move(jobs);
}

std::size_t StorageDBSerializer::deserializeCallsForTesting()
{
    StorageStandInState& state = storageStandIn();
    const std::lock_guard lock(state.mutex);
    return state.deserializeCalls;
}

std::size_t StorageDBSerializer::serializeCallsForTesting()
{
    StorageStandInState& state = storageStandIn();
    const std::lock_guard lock(state.mutex);
    return state.serializeCalls;
}

std::vector<unsigned int> StorageDBSerializer::lastSerializedJobIdsForTesting()
{
    StorageStandInState& state = storageStandIn();
    const std::lock_guard lock(state.mutex);
    return state.lastSerialized;
}

}  // namespace TolvanClient
