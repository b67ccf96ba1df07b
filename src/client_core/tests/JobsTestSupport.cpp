/*
 * Supplies the scripted pieces around the job queue under test: jobs that log their hooks and end
 * on command, a job list store kept in memory, a factory that rebuilds stored jobs, and a core
 * that records what it is told. The dispatcher writes these records while the test thread reads
 * them, so they are guarded by mutexes and handed out as copies. Job lists reach the core as
 * notifications inside job events, and each new one wakes the test waiting for it.
 */
#include "client_core/tests/JobsTestSupport.h"

#include "client_core/job_list/DBSerializerRegistry.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "localization/LocalizedMessage.h"
#include "preferences/StoragePath.h"

#include <Poco/Thread.h>

#include <pthread.h>

#include <stdexcept>
#include <utility>

namespace TolvanClient::jobs_test {

using tolvan::scheduling::JobClassification;
using tolvan::scheduling::JobState;
using tolvan::scheduling::JobType;

// Poco::Thread::current returns null on a thread that Poco did not start, such as the test's own;
// the system's name for the thread is used then.
std::string currentThreadName()
{
    // Threads of the client carry their name on their Poco thread object.
    if (const Poco::Thread* const current = Poco::Thread::current()) {
        return current->getName();
    }
    // Zeroed so that a failed lookup gives an empty name.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

JobClassification installOf(const std::string& product)
{
    return JobClassification(JobType::ProductInstall, tolvan::fundamentals::ProductId(product));
}

JobClassification updateOf(const std::string& product)
{
    return JobClassification(JobType::ProductUpdate, tolvan::fundamentals::ProductId(product));
}

ScriptedJob::ScriptedJob(std::uint32_t jobId, JobClassification classification,
                         tolvan::scheduling::ProductOperationPhase phase)
    : Job(jobId, std::move(classification), phase)
{
}

ScriptedJob::~ScriptedJob() = default;

std::shared_ptr<tolvan::scheduling::JobPresentationData> ScriptedJob::generateJobPresentationData()
{
    // A new object is built on each call, so a list published earlier keeps the state the job had
    // at that time.
    return std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
        jobId(), jobClassification(), jobState(), tolvan::localization::LocalizedMessage("job"), "", {}});
}

void ScriptedJob::record(const std::string& hook)
{
    const std::lock_guard lock(m_mutex);
    // Gives entries such as "awake@JobQueueImpl", which count and threadOf take apart again.
    m_calls.push_back(hook + "@" + currentThreadName());
}

std::vector<std::string> ScriptedJob::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

int ScriptedJob::count(const std::string& hook) const
{
    int found = 0;
    for (const std::string& call : calls()) {
        // rfind from position 0 tests for a prefix. Including the "@" keeps a hook from matching
        // another whose name merely begins the same way.
        found += call.rfind(hook + "@", 0) == 0 ? 1 : 0;
    }
    return found;
}

std::string ScriptedJob::threadOf(const std::string& hook) const
{
    for (const std::string& call : calls()) {
        if (call.rfind(hook + "@", 0) == 0) {
            // Returns the thread of the first call only. For "awake" it skips 5 + 1 characters, so
            // "awake@JobQueueImpl" gives "JobQueueImpl".
            return call.substr(hook.size() + 1);
        }
    }
    return {};
}

// Plays the end of the job's task, on whichever thread calls it. The reason has to be announced
// before the stop is reported, since the reason decides the final state.
void ScriptedJob::finish(JobStoppingReason::JobStoppingReason reason)
{
    jobWillStop(reason);
    jobStopped();
}

void ScriptedJob::reportToCore(const std::function<void(JobEventHandler*)>& event)
{
    environment()->jobListener->dispatchJobEvent(event);
}

void ScriptedJob::notifyCore(CoreNotificationBase notification)
{
    environment()->jobListener->dispatchNotification(std::move(notification));
}

void ScriptedJob::reportProgress()
{
    environment()->jobListener->onJobProgressChanged(jobId());
}

void ScriptedJob::jobCreatedImpl()
{
    // Recorded before the hook runs, so the call is logged even if the hook throws.
    record("created");
    if (onCreated) {
        onCreated();
    }
}

bool ScriptedJob::awakeImpl()
{
    record("awake");
    // Without a hook the job counts as started and runs until someone calls finish.
    return onAwake ? onAwake() : true;
}

void ScriptedJob::stopExecutionImpl()
{
    record("stop");
    // Only announces the stop; the job stays Stopping until finish is called. The announcement
    // comes before the hook, so a hook may itself call finish.
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    if (onStop) {
        onStop();
    }
}

void ScriptedJob::deleteImpl()
{
    record("delete");
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    if (onDelete) {
        onDelete();
    }
}

namespace {

// Stands in for the current schema's serializer: scripted jobs have no tables.
class RecordingJobListSerializer : public JobListSerializer {
public:
    explicit RecordingJobListSerializer(std::shared_ptr<RecordingJobListStore::State> state) : m_state(std::move(state))
    {
    }

    bool deleteJobList(Poco::Data::Session&) override { return true; }
    bool createEmptyJobList(Poco::Data::Session&) override { return true; }

    bool deserializeJobList(Poco::Data::Session&, std::vector<std::shared_ptr<JobData>>& jobs) override
    {
        const std::lock_guard lock(m_state->mutex);
        // Appends shared pointers and leaves the stored list as it is, so several queues in turn
        // can load the same jobs.
        jobs.insert(jobs.end(), m_state->stored.begin(), m_state->stored.end());
        return true;
    }

    bool serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<Job>>& jobs) override
    {
        std::vector<unsigned int> ids;
        for (const std::shared_ptr<Job>& job : jobs) {
            ids.push_back(job->jobId());
        }
        const std::lock_guard lock(m_state->mutex);
        ++m_state->saves;
        m_state->lastSaved = std::move(ids);
        return true;
    }

    // Saving from stored data is not played: it reports failure and counts no save.
    bool serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<JobData>>&) override { return false; }

private:
    // Shared with the store, because the registry owns this serializer and either of the two may
    // be destroyed first.
    std::shared_ptr<RecordingJobListStore::State> m_state;
};

}  // namespace

// The old path is read in the initializer list, before the body replaces it, so that the
// destructor can put it back.
RecordingJobListStore::RecordingJobListStore() : m_previousStorage(tolvan::preferences::StoragePath::storagePath())
{
    tolvan::preferences::StoragePath::setStoragePath(m_folder.string());
    StorageDBSerializer::Start();
    DBSerializerRegistry::Register(13, std::make_unique<RecordingJobListSerializer>(m_state));
    // The file exists from here on, so that loads reach the serializer.
    StorageDBSerializer::SerializeJobList({});
    const std::lock_guard lock(m_state->mutex);
    // The save made just above is setup, so the count goes back to zero before a test reads it.
    m_state->saves = 0;
}

RecordingJobListStore::~RecordingJobListStore()
{
    DBSerializerRegistry::Start();
    StorageDBSerializer::Shutdown();
    // Restored last, so the shutdown still runs with the test's own folder as the storage path.
    tolvan::preferences::StoragePath::setStoragePath(m_previousStorage);
}

void RecordingJobListStore::setStored(std::vector<std::shared_ptr<JobData>> jobs)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stored = std::move(jobs);
}

std::size_t RecordingJobListStore::saves() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->saves;
}

std::vector<unsigned int> RecordingJobListStore::lastSaved() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->lastSaved;
}

ScriptedJobData::ScriptedJobData(std::uint32_t jobId, JobClassification classification, bool rebuildFails,
                                 bool creationFails)
    : JobData(jobId, std::move(classification)), rebuildFails(rebuildFails), creationFails(creationFails)
{
}

ScriptedJobData::~ScriptedJobData() = default;

std::shared_ptr<Job> ScriptedJobFactory::create(const JobData& data)
{
    // Casting to a reference throws std::bad_cast if the data is not scripted.
    const auto& scripted = dynamic_cast<const ScriptedJobData&>(data);
    if (scripted.rebuildFails) {
        // Thrown before the job is noted, so built returns null for this id.
        throw std::runtime_error("its stored fields do not parse");
    }
    auto job = std::make_shared<ScriptedJob>(data.jobId(), data.jobClassification());
    if (scripted.creationFails) {
        // The job is built normally here and fails only later, when the queue creates it.
        job->onCreated = [] { throw std::runtime_error("its product is gone"); };
    }
    const std::lock_guard lock(m_mutex);
    // A second reference keeps the job readable after the queue has let go of it.
    m_built[data.jobId()] = job;
    return job;
}

std::shared_ptr<ScriptedJob> ScriptedJobFactory::built(std::uint32_t jobId) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_built.find(jobId);
    return found == m_built.end() ? nullptr : found->second;
}

RecordingCore::RecordingCore() = default;

RecordingCore::~RecordingCore() = default;

void RecordingCore::handleJobEvent(const void*, std::function<void(JobEventHandler*)>& event)
{
    {
        const std::lock_guard lock(m_mutex);
        m_eventThreads.push_back(currentThreadName());
    }
    // Called without the lock, because the handlers the event reaches lock m_mutex themselves.
    event(this);
}

void RecordingCore::handleExtrasDownloadResult(const std::string&, const std::string&,
                                               tolvan::product_management::ProductOperationResult)
{
}

void RecordingCore::fetchGameViewInformation(const tolvan::fundamentals::ProductId&,
                                             const tolvan::fundamentals::language::Language&, bool, bool, bool)
{
}

void RecordingCore::handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>&)
{
    const std::lock_guard lock(m_mutex);
    ++m_installResults;
    m_changed.notify_all();
}

void RecordingCore::handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>&) {}

// Tells a job list from other notifications by whether dispatching it added a list. Other
// notifications are counted without waking waiters, so a test has to wait for something sent
// later.
void RecordingCore::handleNotificationFromJob(CoreNotificationBase notification)
{
    const std::size_t before = lists().size();
    notification.dispatchIfApplicable(m_reader);
    if (lists().size() == before) {
        const std::lock_guard lock(m_mutex);
        ++m_otherNotifications;
    }
}

void RecordingCore::handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration&) {}

void RecordingCore::ListReader::onJobQueueStateChanged(const PresentationList& jobs)
{
    const std::lock_guard lock(m_core.m_mutex);
    m_core.m_lists.push_back(jobs);
    m_core.m_changed.notify_all();
}

// Scans the lists in order of arrival, starting at the one that matched last, so quick changes are
// not missed and one list can satisfy two waits in a row. If list 4 matched before, the next call
// begins at 4 and never looks at 0 to 3. Gives up after a minute and returns false. The predicate
// runs under m_mutex, so it must not call the core's own getters.
bool RecordingCore::waitForList(const std::function<bool(const PresentationList&)>& wanted)
{
    std::unique_lock lock(m_mutex);
    std::size_t checked = m_firstUnmatched;
    return m_changed.wait_for(lock, std::chrono::minutes(1), [&] {
        for (; checked < m_lists.size(); ++checked) {
            if (wanted(m_lists[checked])) {
                m_firstUnmatched = checked;
                return true;
            }
        }
        return false;
    });
}

std::vector<PresentationList> RecordingCore::lists() const
{
    const std::lock_guard lock(m_mutex);
    return m_lists;
}

std::vector<std::string> RecordingCore::eventThreads() const
{
    const std::lock_guard lock(m_mutex);
    return m_eventThreads;
}

int RecordingCore::installResults() const
{
    const std::lock_guard lock(m_mutex);
    return m_installResults;
}

int RecordingCore::otherNotifications() const
{
    const std::lock_guard lock(m_mutex);
    return m_otherNotifications;
}

bool RecordingCore::waitForInstallResults(int count)
{
    std::unique_lock lock(m_mutex);
    // The count is the total since the core was built, not since this call, so results that
    // arrived earlier satisfy it at once.
    return m_changed.wait_for(lock, std::chrono::minutes(1), [this, count] { return m_installResults >= count; });
}

tolvan::fundamentals::Optional<JobState> stateIn(const PresentationList& list, std::uint32_t jobId)
{
    for (const auto& entry : list) {
        if (entry->jobId == jobId) {
            return entry->state;
        }
    }
    // An empty result means that the job is not on the list.
    return {};
}

std::vector<std::uint32_t> idsIn(const PresentationList& list)
{
    std::vector<std::uint32_t> ids;
    for (const auto& entry : list) {
        ids.push_back(entry->jobId);
    }
    return ids;
}

}  // namespace TolvanClient::jobs_test
