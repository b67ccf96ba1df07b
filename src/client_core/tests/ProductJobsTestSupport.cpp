#include "client_core/tests/ProductJobsTestSupport.h"

#include "client_core/CoreNotification.h"
#include "client_core/tests/JobsTestSupport.h"
#include "fundamentals/EnumTraits.h"
#include "product_management/ProductOperationResult.h"

#include <Poco/AutoPtr.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace TolvanClient::product_jobs_test {

using jobs_test::currentThreadName;

void RecordingPagesListener::onPrepareProductInstallationSuccess(
    const std::shared_ptr<tolvan::ui::ProductPresentationData>& data)
{
    prepared = data;
    calls.push_back("prepared");
    threads.push_back(currentThreadName());
}

void RecordingPagesListener::onPrepareProductInstallationFailed(
    const ProductId& productId, const OptionalDetails& details, const std::string& gameTitle,
    tolvan::product_management::ProductOperationResult result)
{
    failedGameTitle = gameTitle;
    failedDetails = details;
    calls.push_back("prepareFailed:" + productId.str() + ":" +
                    std::string(tolvan::fundamentals::enum_traits::EnumTraits<
                                tolvan::product_management::ProductOperationResult>::toValueName(result)));
    threads.push_back(currentThreadName());
}

void RecordingPagesListener::onSyncPhaseChange(
    const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>& phase)
{
    calls.push_back(
        "phase:" + phase.first.str() + ":" +
        std::string(
            tolvan::fundamentals::enum_traits::EnumTraits<tolvan::scheduling::ProductOperationPhase>::toValueName(
                phase.second)));
    threads.push_back(currentThreadName());
}

void RecordingPagesListener::onGameRemovedDueToRollback(const ProductId& productId, const std::string&)
{
    calls.push_back("removed:" + productId.str());
    threads.push_back(currentThreadName());
}

void RecordingPagesListener::onRollbackCompleteGamePreserved(const ProductId& productId)
{
    calls.push_back("preserved:" + productId.str());
    threads.push_back(currentThreadName());
}

int RecordingPagesListener::count(const std::string& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

void RecordingJobsCore::handleJobEvent(const void*, std::function<void(JobEventHandler*)>& event)
{
    {
        const std::lock_guard lock(m_mutex);
        m_eventThreads.push_back(currentThreadName());
    }
    event(this);
}

void RecordingJobsCore::handleExtrasDownloadResult(const std::string& gameName, const std::string& downloadTitle,
                                                   tolvan::product_management::ProductOperationResult result)
{
    const std::lock_guard lock(m_mutex);
    m_calls.push_back("extras:" + gameName + ":" + downloadTitle + ":" +
                      std::string(tolvan::fundamentals::enum_traits::EnumTraits<
                                  tolvan::product_management::ProductOperationResult>::toValueName(result)));
    m_changed.notify_all();
}

void RecordingJobsCore::fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId,
                                                 const tolvan::fundamentals::language::Language&, bool, bool, bool)
{
    const std::lock_guard lock(m_mutex);
    m_calls.push_back("gameView:" + productId.str());
    m_changed.notify_all();
}

void RecordingJobsCore::handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>& result)
{
    const std::lock_guard lock(m_mutex);
    m_installResults.push_back(result);
    m_calls.push_back("install:" + result.subject().str());
    m_changed.notify_all();
}

void RecordingJobsCore::handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>& result)
{
    const std::lock_guard lock(m_mutex);
    m_updateResults.push_back(result);
    m_calls.push_back("update:" + result.subject().str());
    m_changed.notify_all();
}

void RecordingJobsCore::handleNotificationFromJob(CoreNotificationBase notification)
{
    m_notifications.enqueue(std::move(notification));
    const std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

void RecordingJobsCore::dispatch()
{
    if (!m_listenerAdded) {
        m_notifications.addListener(pages);
        m_listenerAdded = true;
    }
    m_notifications.dispatch();
}

bool RecordingJobsCore::waitFor(const std::function<bool()>& wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (true) {
        dispatch();
        if (wanted()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Woken by every arrival; the short bound only lets the test see arrivals that came
        // between its dispatch and this wait.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

std::vector<std::string> RecordingJobsCore::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingJobsCore::eventThreads() const
{
    const std::lock_guard lock(m_mutex);
    return m_eventThreads;
}

std::vector<JobResult<tolvan::fundamentals::ProductId>> RecordingJobsCore::installResults() const
{
    const std::lock_guard lock(m_mutex);
    return m_installResults;
}

std::vector<JobResult<tolvan::fundamentals::ProductId>> RecordingJobsCore::updateResults() const
{
    const std::lock_guard lock(m_mutex);
    return m_updateResults;
}

void RecordingJobListener::record(const std::string& report)
{
    const std::lock_guard lock(m_mutex);
    m_reports.push_back(report + "@" + currentThreadName());
}

void RecordingJobListener::onJobStateChanged(unsigned int)
{
    record("state");
}

void RecordingJobListener::onJobProgressChanged(unsigned int)
{
    record("progress");
}

void RecordingJobListener::onJobSerializationRequired(unsigned int)
{
    record("serialize");
}

void RecordingJobListener::dispatchJobEvent(const std::function<void(JobEventHandler*)>& event)
{
    record("event");
    event(&m_core);
}

void RecordingJobListener::dispatchNotification(CoreNotificationBase notification)
{
    record("notification");
    m_core.handleNotificationFromJob(std::move(notification));
}

int RecordingJobListener::count(const std::string& report) const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_reports.begin(), m_reports.end(), [&report](const std::string& entry) {
        return entry.rfind(report + "@", 0) == 0;
    }));
}

std::vector<std::string> RecordingJobListener::reports() const
{
    const std::lock_guard lock(m_mutex);
    return m_reports;
}

bool InstallerGate::waitUntilRunning()
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_running; });
}

bool InstallerGate::released()
{
    const std::lock_guard lock(m_mutex);
    return m_released;
}

void InstallerGate::release()
{
    const std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

void InstallerGate::enterAndWait()
{
    std::unique_lock lock(m_mutex);
    m_running = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
}

}  // namespace TolvanClient::product_jobs_test
