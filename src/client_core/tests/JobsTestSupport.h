#pragma once

#include "client_core/CoreNotification.h"
#include "client_core/JobQueueListener.h"
#include "client_core/job_list/JobListSerializer.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobFactory.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "fundamentals/Optional.h"
#include "scheduling/JobRecords.h"
#include "test_support/TemporaryDirectory.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Jobs, a job factory and a client core for the job queue's tests. Every hook records the thread
// it ran on, by its name.
namespace TolvanClient::jobs_test {

using PresentationList = std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>;

std::string currentThreadName();

tolvan::scheduling::JobClassification installOf(const std::string& product);
tolvan::scheduling::JobClassification updateOf(const std::string& product);

// A job whose four hooks are scripted by the test; it records "<hook>@<thread>" for every call.
class ScriptedJob : public QObject, public Job {
    Q_OBJECT

public:
    ScriptedJob(std::uint32_t jobId, tolvan::scheduling::JobClassification classification,
                tolvan::scheduling::ProductOperationPhase phase = tolvan::scheduling::ProductOperationPhase::None);
    ~ScriptedJob() override;

    std::function<void()> onCreated;
    // Answers awakeImpl; true when unset.
    std::function<bool()> onAwake;
    std::function<void()> onStop;
    std::function<void()> onDelete;

    std::shared_ptr<tolvan::scheduling::JobPresentationData> generateJobPresentationData() override;
    JobRecentProgressTracker jobRecentProgressTracker() const override { return m_tracker; }

    std::vector<std::string> calls() const;
    int count(const std::string& hook) const;
    // The thread of the first call of the hook, or empty.
    std::string threadOf(const std::string& hook) const;
    // Plays the task: records the reason and reports the end of the work, from the calling thread.
    void finish(JobStoppingReason::JobStoppingReason reason);
    // Hands a call to the client core through the queue, as jobs do.
    void reportToCore(const std::function<void(JobEventHandler*)>& event);
    // Hands a notification for the user-interface side to the queue, as jobs do.
    void notifyCore(CoreNotificationBase notification);
    // Tells the queue that the job's progress changed.
    void reportProgress();

protected:
    void jobCreatedImpl() override;
    bool awakeImpl() override;
    void stopExecutionImpl() override;
    void deleteImpl() override;

private:
    void record(const std::string& hook);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    JobRecentProgressTracker m_tracker;
};

// Stored data of a scripted job; `rebuildFails` makes the factory throw for it, `creationFails`
// makes the rebuilt job's creation throw.
class ScriptedJobData : public JobData {
public:
    ScriptedJobData(std::uint32_t jobId, tolvan::scheduling::JobClassification classification,
                    bool rebuildFails = false, bool creationFails = false);
    ~ScriptedJobData() override;

    bool rebuildFails;
    bool creationFails;
};

// Rebuilds scripted jobs from their data and keeps each one it built for the test.
class ScriptedJobFactory : public JobFactory {
public:
    using JobFactory::create;
    std::shared_ptr<Job> create(const JobData& data) override;
    std::shared_ptr<ScriptedJob> built(std::uint32_t jobId) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::shared_ptr<ScriptedJob>> m_built;
};

// The job list store over a real "jobs.db" in a storage folder of the test's own, with its
// current-schema serializer replaced by one that keeps scripted jobs in memory: loading delivers
// the list set by the test, saving keeps the ids of the list saved. The real serializer comes back
// when the object goes.
class RecordingJobListStore {
public:
    RecordingJobListStore();
    ~RecordingJobListStore();
    RecordingJobListStore(const RecordingJobListStore&) = delete;
    RecordingJobListStore& operator=(const RecordingJobListStore&) = delete;

    void setStored(std::vector<std::shared_ptr<JobData>> jobs);
    std::size_t saves() const;
    // The job ids of the last list saved.
    std::vector<unsigned int> lastSaved() const;

    struct State {
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<JobData>> stored;
        std::size_t saves = 0;
        std::vector<unsigned int> lastSaved;
    };

private:
    tolvan::test_support::TemporaryDirectory m_folder;
    std::string m_previousStorage;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The client core as the queue sees it: it applies every job event to itself on the notifying
// thread, keeps every published job list and lets the test wait for a list that satisfies it.
class RecordingCore : public JobEventHandler {
public:
    RecordingCore();
    ~RecordingCore() override;

    void handleJobEvent(const void* sender, std::function<void(JobEventHandler*)>& event);

    void handleExtrasDownloadResult(const std::string&, const std::string&,
                                    tolvan::product_management::ProductOperationResult) override;
    void fetchGameViewInformation(const tolvan::fundamentals::ProductId&,
                                  const tolvan::fundamentals::language::Language&, bool, bool, bool) override;
    void handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>&) override;
    void handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>&) override;
    void handleNotificationFromJob(CoreNotificationBase notification) override;
    void handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration&) override;

    // Waits for a published list that satisfies `wanted`, looking at the list that satisfied the
    // previous wait and those published after it; false when none came within a minute, which only
    // a broken queue takes.
    bool waitForList(const std::function<bool(const PresentationList&)>& wanted);
    std::vector<PresentationList> lists() const;
    // The threads every job event and notification arrived on.
    std::vector<std::string> eventThreads() const;
    int installResults() const;
    // Notifications other than job lists that arrived, each released at once.
    int otherNotifications() const;
    // Waits until this many install results have arrived; false after a minute.
    bool waitForInstallResults(int count);

private:
    class ListReader : public JobQueueListener {
    public:
        explicit ListReader(RecordingCore& core) : m_core(core) {}
        void onJobQueueStateChanged(const PresentationList& jobs) override;
        void onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond&, bool) override {}

    private:
        RecordingCore& m_core;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PresentationList> m_lists;
    std::size_t m_firstUnmatched = 0;
    std::vector<std::string> m_eventThreads;
    int m_installResults = 0;
    int m_otherNotifications = 0;
    ListReader m_reader{*this};
};

// The state of the job in the list, if it is listed.
tolvan::fundamentals::Optional<tolvan::scheduling::JobState> stateIn(const PresentationList& list, std::uint32_t jobId);
// The job ids of the list in its order.
std::vector<std::uint32_t> idsIn(const PresentationList& list);

}  // namespace TolvanClient::jobs_test
