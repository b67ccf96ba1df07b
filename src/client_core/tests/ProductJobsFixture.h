#pragma once

#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobFactory.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/jobs/JobStoppingReason.h"
#include "client_core/tests/ProductJobsTestSupport.h"
#include "client_core/tests/TasksTestSupport.h"
#include "fundamentals/Optional.h"
#include "product_management/ProductOperationResult.h"
#include "sql_fundamentals/WriteStatement.h"
#include "user_library/ProductOperationPhaseMonitor.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/Delegate.h>
#include <Poco/Path.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient::product_jobs_test {

// The product-task world (main database, local CDN, real sub-systems) with a job queue over it,
// the recording core subscribed to its job event, and a recording listener for jobs driven alone.
class ProductJobsTest : public tasks_test::ProductTaskTest {
protected:
    ProductJobsTest()
    {
        // A monitor is made on the main thread; the jobs read the user id from their threads.
        static_cast<void>(tolvan::website_data::UserDataMonitor::Instance());
        controller.allSubSystemsShutDown += Poco::delegate(&m_subSystemsDown, &SubSystemsDown::onDown);
        // The queue keeps its list in the fixture's own storage folder, which starts without one.
        StorageDBSerializer::Start();
        tolvan::user_library::ProductOperationPhaseMonitor::Instance().setPhase(
            tolvan::fundamentals::ProductId("1207"), tolvan::scheduling::ProductOperationPhase::None);
    }
    ~ProductJobsTest() override
    {
        if (blocker) {
            blocker->release();
        }
        if (queue) {
            queue->stop();
        }
        // The tasks' last calls into their jobs end before the jobs go.
        stopSubSystems();
        if (queue) {
            queue->jobEvent -= Poco::delegate(&core, &RecordingJobsCore::handleJobEvent);
            queue.reset();
        }
        StorageDBSerializer::Shutdown();
        tolvan::user_library::ProductOperationPhaseMonitor::Instance().setPhase(
            tolvan::fundamentals::ProductId("1207"), tolvan::scheduling::ProductOperationPhase::None);
    }

    struct SubSystemsDown {
        void onDown(const void*, Poco::EventArgs&)
        {
            const std::lock_guard lock(mutex);
            down = true;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool down = false;
    };

    // Also when a test has shut them down already: the event was heard since the fixture began.
    void stopSubSystems()
    {
        controller.requestShutdown();
        {
            std::unique_lock lock(m_subSystemsDown.mutex);
            m_subSystemsDown.changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_subSystemsDown.down; });
        }
        controller.allSubSystemsShutDown -= Poco::delegate(&m_subSystemsDown, &SubSystemsDown::onDown);
    }

    JobQueue& startQueue()
    {
        queue = std::make_unique<JobQueue>(controller, factory, sender, synchronizer);
        queue->jobEvent += Poco::delegate(&core, &RecordingJobsCore::handleJobEvent);
        queue->start(false);
        return *queue;
    }

    // Keeps the installer busy until the test releases it, so that pushed tasks stay queued.
    void blockInstaller()
    {
        blocker = std::make_shared<InstallerGate>();
        ASSERT_EQ(
            controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(new InstallerBlockerTask(blocker))),
            tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(blocker->waitUntilRunning());
    }

    // The state of the job in the latest list the pages got.
    tolvan::fundamentals::Optional<tolvan::scheduling::JobState> listedState(std::uint32_t jobId) const
    {
        if (core.pages.lists.empty()) {
            return {};
        }
        for (const auto& entry : core.pages.lists.back()) {
            if (entry->jobId == jobId) {
                return entry->state;
            }
        }
        return {};
    }

    bool waitForState(std::uint32_t jobId, tolvan::scheduling::JobState state)
    {
        return core.waitFor([this, jobId, state] {
            const auto listed = listedState(jobId);
            return listed && *listed == state;
        });
    }

    // Whether any list the pages got showed the job in the state.
    bool everListed(std::uint32_t jobId, tolvan::scheduling::JobState state) const
    {
        for (const auto& list : core.pages.lists) {
            for (const auto& entry : list) {
                if (entry->jobId == jobId && entry->state == state) {
                    return true;
                }
            }
        }
        return false;
    }

    // How often the lists the pages got show the job entering the state, and whether it left the
    // state again afterwards.
    int transitionsInto(std::uint32_t jobId, tolvan::scheduling::JobState state, bool& leftAgain) const
    {
        int entered = 0;
        leftAgain = false;
        bool inState = false;
        for (const auto& list : core.pages.lists) {
            for (const auto& entry : list) {
                if (entry->jobId != jobId) {
                    continue;
                }
                const bool now = entry->state == state;
                entered += now && !inState ? 1 : 0;
                leftAgain = leftAgain || (inState && !now);
                inState = now;
            }
        }
        return entered;
    }

    // Starts the queue with the job and deletes it while its task waits in its first object request
    // (the preparation's come before the job runs), which is answered once the job is Deleting;
    // true once the job is Removed.
    bool deleteWhileItsTaskDownloads(const std::shared_ptr<Job>& job)
    {
        auto downloading = std::make_shared<InstallerGate>();
        auto mayAnswer = std::make_shared<InstallerGate>();
        cdn.observeServed([job, downloading, mayAnswer](int) {
            if (job->jobState() != tolvan::scheduling::JobState::Scheduled && !downloading->released()) {
                downloading->release();
                mayAnswer->enterAndWait();
            }
        });
        struct ReleaseAtEnd {
            std::shared_ptr<InstallerGate> gate;
            ~ReleaseAtEnd() { gate->release(); }
        } releaseAtEnd{mayAnswer};
        startQueue();
        if (queue->addJobAsync(job).code != tolvan::scheduling::JobAddingCode::Success ||
            !core.waitFor([&downloading] { return downloading->released(); })) {
            return false;
        }
        queue->removeJobAsync(job->jobId());
        if (!core.waitFor([&] { return everListed(job->jobId(), tolvan::scheduling::JobState::Deleting); })) {
            return false;
        }
        mayAnswer->release();
        return waitForState(job->jobId(), tolvan::scheduling::JobState::Removed);
    }

    // Commits the test's transaction, so that it sees what the jobs stored.
    void refreshDatabase()
    {
        m_database->release();
        m_database->reacquire();
    }

    Poco::Path prefix() const { return Poco::Path((m_folder / "Games").string()); }

    // The client's stop begun as the client makes it (every request of the sender aborted), with
    // the table a step of a job's end uses gone, so that the step fails as one given up does.
    void beginTheStopWithoutTable(const std::string& table)
    {
        sender.abortAllRequests();
        {
            tolvan::sql_fundamentals::WriteStatement drop(session());
            drop << "DROP TABLE " + table, tolvan::sql_fundamentals::now;
        }
        refreshDatabase();
    }

    // The results a work ends with and the stopping reason each gives its job, at any time.
    struct ResultAndReason {
        tolvan::product_management::ProductOperationResult result;
        JobStoppingReason::JobStoppingReason reason;
    };
    static std::vector<ResultAndReason> resultsAndTheirReasons()
    {
        return {
            {tolvan::product_management::ProductOperationResult::FailDiskAccessProblem, JobStoppingReason::Failure},
            {tolvan::product_management::ProductOperationResult::Success, JobStoppingReason::Success},
        };
    }

    JobFactory factory;
    RecordingJobsCore core;
    RecordingJobListener listener{core};
    JobEnvironment environment{controller, sender, &listener, synchronizer};
    std::unique_ptr<JobQueue> queue;
    std::shared_ptr<InstallerGate> blocker;
    SubSystemsDown m_subSystemsDown;
};

}  // namespace TolvanClient::product_jobs_test
