/*
 * Measures how fast a running job queue takes in progress reports and how many job lists it hands
 * on meanwhile. Jobs that do no work report to the queue, whose events are run and counted by a
 * small receiver. The bench thread blocks on those counts, since the events arrive on another
 * thread. Each run fills the queue job by job, sends a burst of reports, sends further reports one
 * at a time, and last times a plain copying loop as the yardstick. The outcome is printed as a
 * table and stored as counters.
 */
#include "client_core/CoreNotification.h"
#include "client_core/JobQueueListener.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobFactory.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/PauseSignal.h"
#include "localization/LocalizedMessage.h"
#include "product_management/ProductOperationResult.h"
#include "product_modification/ProductOperationState.h"
#include "scheduling/JobRecords.h"
#include "scheduling/SubSystemController.h"
#include "test_support/UnusedRequestSender.h"

#include <Poco/Delegate.h>

#include <QObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The downloads list under a stream of progress reports: 10,000 reports of the running job with 20
// and with 200 jobs listed, beside copying as many shared pointers and building as many small
// records per report in the same run.
namespace {

using JobQueueBenchList = std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>;

constexpr int jobQueueBenchReports = 10'000;

// A job without any work of its own: its hooks do nothing, and it reports only when the bench
// calls reportProgress or reportMarker. Both use environment() unchecked, so the bench calls them
// only after the queue has listed the job.
class JobQueueBenchJob : public QObject, public TolvanClient::Job {
public:
    JobQueueBenchJob(std::uint32_t jobId, const std::string& product)
        : Job(jobId,
              tolvan::scheduling::JobClassification(tolvan::scheduling::JobType::ProductInstall,
                                                    tolvan::fundamentals::ProductId(product)),
              tolvan::scheduling::ProductOperationPhase::None)
    {
    }

    // Builds a new record at every call from the job's current state, with a fixed text. The
    // baseline loop calls it too, once per job and report.
    std::shared_ptr<tolvan::scheduling::JobPresentationData> generateJobPresentationData() override
    {
        return std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
            jobId(), jobClassification(), jobState(), tolvan::localization::LocalizedMessage("job"), "", {}});
    }
    TolvanClient::JobRecentProgressTracker jobRecentProgressTracker() const override { return m_tracker; }
    void reportProgress() { environment()->jobListener->onJobProgressChanged(jobId()); }
    // A call for the core that arrives after everything the job reported before it.
    void reportMarker()
    {
        // The contents of the result do not matter, as the receiving handler only counts the call.
        environment()->jobListener->dispatchJobEvent([](TolvanClient::JobEventHandler* handler) {
            handler->handleInstallResult(TolvanClient::JobResult<tolvan::fundamentals::ProductId>(
                tolvan::fundamentals::ProductId(), {}, tolvan::product_management::ProductOperationResult::Success,
                tolvan::product_modification::ProductOperationState::Nothing));
        });
    }

protected:
    void jobCreatedImpl() override {}
    bool awakeImpl() override { return true; }
    void stopExecutionImpl() override {}
    void deleteImpl() override {}

private:
    TolvanClient::JobRecentProgressTracker m_tracker;
};

// Counts the published lists that reach the core and lets the bench wait for one with a marker.
class JobQueueBenchCore : public TolvanClient::JobEventHandler, public TolvanClient::JobQueueListener {
public:
    // Connected to the queue's event. The callback runs right here, on the thread that raised the
    // event, with this object as the handler.
    void handleJobEvent(const void*, std::function<void(TolvanClient::JobEventHandler*)>& event) { event(this); }

    void handleExtrasDownloadResult(const std::string&, const std::string&,
                                    tolvan::product_management::ProductOperationResult) override
    {
    }
    void fetchGameViewInformation(const tolvan::fundamentals::ProductId&,
                                  const tolvan::fundamentals::language::Language&, bool, bool, bool) override
    {
    }
    void handleInstallResult(const TolvanClient::JobResult<tolvan::fundamentals::ProductId>&) override
    {
        const std::lock_guard lock(m_mutex);
        ++m_markers;
        m_changed.notify_all();
    }
    void handleUpdateResult(const TolvanClient::JobResult<tolvan::fundamentals::ProductId>&) override {}
    void handleNotificationFromJob(TolvanClient::CoreNotificationBase notification) override
    {
        notification.dispatchIfApplicable(*this);
    }
    void handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration&) override {}

    void onJobQueueStateChanged(const JobQueueBenchList& jobs) override
    {
        const std::lock_guard lock(m_mutex);
        ++m_lists;
        // Only the size of the latest list is kept, while the count of lists goes on growing.
        m_listed = jobs.size();
        m_changed.notify_all();
    }
    void onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond&, bool) override {}

    // Waits until the latest list has exactly this size. A larger list would not satisfy it, so
    // the caller adds one job and waits before adding the next.
    void waitForListOf(std::size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this, size] { return m_listed == size; });
    }
    // The count is a total since construction, not the number still to come, so the caller adds to
    // an earlier lists() value.
    void waitForLists(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this, count] { return m_lists >= count; });
    }
    void waitForMarkers(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this, count] { return m_markers >= count; });
    }
    int lists() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lists;
    }

private:
    // Guards the three counts, which the event thread writes and the bench thread reads. Waiters
    // test their condition under the lock, so a change made before the wait began is not missed.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_lists = 0;
    std::size_t m_listed = 0;
    int m_markers = 0;
};

struct JobQueueBenchFigures {
    double eventsPerSecond = 0;
    double baselinePerSecond = 0;
    std::size_t largestDepth = 0;
    int published = 0;
    // Every report awaited until its list reached the core.
    double awaitedPerSecond = 0;
};

// One full run with the given number of jobs, which must be at least one because the first job
// sends all the reports. The objects handed to the queue are declared outside its block so that
// they outlive it, and the controller is shut down only after the queue is gone.
JobQueueBenchFigures jobQueueBenchRun(std::size_t listed)
{
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller(pauseSignal);
    tolvan::test_support::UnusedRequestSender sender;
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    TolvanClient::JobFactory factory;
    JobQueueBenchCore core;
    JobQueueBenchFigures figures;
    {
        TolvanClient::JobQueue queue(controller, factory, sender, synchronizer);
        queue.jobEvent += Poco::delegate(&core, &JobQueueBenchCore::handleJobEvent);
        queue.start(false);
        std::vector<std::shared_ptr<JobQueueBenchJob>> jobs;
        for (std::size_t index = 0; index < listed; ++index) {
            jobs.push_back(std::make_shared<JobQueueBenchJob>(static_cast<std::uint32_t>(index + 1),
                                                              std::to_string(1000 + index)));
            queue.addJobAsync(jobs.back());
            // One at a time, so that the depth measured is that of the progress reports.
            core.waitForListOf(index + 1);
        }
        // Filling the queue has already published lists, at least one for each job, and those must
        // not count as part of the burst.
        const int listsBefore = core.lists();

        const auto start = std::chrono::steady_clock::now();
        for (int report = 0; report < jobQueueBenchReports; ++report) {
            jobs.front()->reportProgress();
        }
        // Requests are served in order; the second marker comes after the list notification of
        // the last publication, which that publication posted when it ran.
        jobs.front()->reportMarker();
        core.waitForMarkers(1);
        jobs.front()->reportMarker();
        core.waitForMarkers(2);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // The time runs until the second marker, so it covers the handling and not just the
        // sending. 10,000 reports in 0.5 s come out as 20,000 per second.
        figures.eventsPerSecond = jobQueueBenchReports / elapsed.count();
        figures.published = core.lists() - listsBefore;
        figures.largestDepth = queue.largestRequestDepth();

        constexpr int awaitedReports = 1000;
        const auto awaitedStart = std::chrono::steady_clock::now();
        for (int report = 0; report < awaitedReports; ++report) {
            // The count is taken before the report. Taken afterwards it might already include the
            // new list, and the wait for one more could then last for ever.
            const int before = core.lists();
            jobs.front()->reportProgress();
            core.waitForLists(before + 1);
        }
        const std::chrono::duration<double> awaitedElapsed = std::chrono::steady_clock::now() - awaitedStart;
        figures.awaitedPerSecond = awaitedReports / awaitedElapsed.count();

        // The baseline: per report, copy the list's shared pointers and build as many small records.
        JobQueueBenchList list;
        for (const auto& job : jobs) {
            list.push_back(job->generateJobPresentationData());
        }
        const auto baselineStart = std::chrono::steady_clock::now();
        for (int report = 0; report < jobQueueBenchReports; ++report) {
            // DoNotOptimize keeps the compiler from dropping the copy and the records, which
            // nothing else reads. With 200 jobs each round copies 200 pointers and builds 200
            // records.
            JobQueueBenchList copy = list;
            benchmark::DoNotOptimize(copy.data());
            for (const auto& job : jobs) {
                auto built = job->generateJobPresentationData();
                benchmark::DoNotOptimize(built.get());
            }
        }
        const std::chrono::duration<double> baselineElapsed = std::chrono::steady_clock::now() - baselineStart;
        figures.baselinePerSecond = jobQueueBenchReports / baselineElapsed.count();
        queue.stop();
        // Poco finds the delegate to remove by comparing object and method, so a newly made one
        // matches the one added above.
        queue.jobEvent -= Poco::delegate(&core, &JobQueueBenchCore::handleJobEvent);
    }
    controller.requestShutdown();
    return figures;
}

void jobQueueProgressReports(benchmark::State& state)
{
    JobQueueBenchFigures twenty;
    JobQueueBenchFigures twoHundred;
    // The figures are overwritten and not summed, so the table shows the last iteration, here the
    // only one.
    for (auto _ : state) {
        twenty = jobQueueBenchRun(20);
        twoHundred = jobQueueBenchRun(200);
    }
    std::printf("\n%-28s %14s %16s %8s %14s %18s %16s %8s\n", "10000 onJobProgressChanged", "events per s",
                "baseline per s", "ratio", "lists shown", "largest req. depth", "each shown, /s", "ratio");
    // Both ratios divide by the baseline, so 30,000 events per second against 60,000 give 0.50.
    // The goal printed below is for the reader; no code here enforces it.
    auto row = [](const char* name, const JobQueueBenchFigures& figures) {
        std::printf("%-28s %14.0f %16.0f %8.2f %14d %18zu %16.0f %8.2f\n", name, figures.eventsPerSecond,
                    figures.baselinePerSecond, figures.eventsPerSecond / figures.baselinePerSecond, figures.published,
                    figures.largestDepth, figures.awaitedPerSecond,
                    figures.awaitedPerSecond / figures.baselinePerSecond);
    };
    row("20 listed jobs", twenty);
    row("200 listed jobs", twoHundred);
    std::printf("goal: ratio >= 0.3, request depth bounded\n");
    state.counters["ratio_20"] = twenty.eventsPerSecond / twenty.baselinePerSecond;
    state.counters["ratio_200"] = twoHundred.eventsPerSecond / twoHundred.baselinePerSecond;
    state.counters["depth_200"] = static_cast<double>(twoHundred.largestDepth);
}
// Wall time is asked for because the bench thread spends part of the run waiting, and its own CPU
// time would leave out the work done on other threads.
BENCHMARK(jobQueueProgressReports)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
