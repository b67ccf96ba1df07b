#pragma once

#include "client_core/CoreNotificationQueue.h"
#include "client_core/JobQueueListener.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/JobResult.h"
#include "scheduling/ClientTask.h"
#include "scheduling/JobRecords.h"
#include "website_data_legacy/ProductDetails.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::ui {
class ProductPresentationData;
}

// The client core and the pages as the product jobs meet them: job events applied on the notifying
// thread, notifications queued for the test thread, which dispatches them to a recording listener.
namespace TolvanClient::product_jobs_test {

using PresentationList = std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>;

// Every product-sync call the pages got, as "<call>:<product>[:<detail>]", and the job lists.
class RecordingPagesListener : public ProductSyncListener, public JobQueueListener {
public:
    void onPrepareProductInstallationSuccess(const std::shared_ptr<tolvan::ui::ProductPresentationData>& data) override;
    void onPrepareProductInstallationFailed(const ProductId& productId, const OptionalDetails& details,
                                            const std::string& gameTitle,
                                            tolvan::product_management::ProductOperationResult result) override;
    void onProductInstallSuccess(const ProductId&, const std::set<ProductId>&, const OptionalDetails&,
                                 tolvan::product_modification::ProductOperationState, unsigned long long) override
    {
    }
    void onProductInstallFailed(const ProductId&, const OptionalDetails&,
                                const tolvan::product_management::ProductOperationResultWithParam&,
                                tolvan::product_modification::ProductOperationState) override
    {
    }
    void onProductInstallAborted(const ProductId&, tolvan::product_modification::ProductOperationState) override {}
    void onProductStateChanged(const ProductId&) override {}
    void onSyncPhaseChange(const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>& phase) override;
    void onProductUninstallFinished(const ProductId&, const std::set<ProductId>&, const std::string&, bool) override {}
    void onGameRemovedDueToRollback(const ProductId& productId, const std::string& gameTitle) override;
    void onRollbackCompleteGamePreserved(const ProductId& productId) override;
    void onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest&, const OptionalDetails&,
                                                const tolvan::client_application::CommandDecisionSink&) override
    {
    }
    void onProductDetailsFetchedForProductOperationNotification(tolvan::product_modification::ProductOperationState,
                                                                const ProductId&, const std::string&,
                                                                const OptionalDetails&, bool) override
    {
    }
    void onProductDetailsForCloudStorageSyncResultNotification(const ProductId&, const std::string&,
                                                               const OptionalDetails&, bool) override
    {
    }
    void onCloudSyncConflict(
        const std::string&, const ProductId&, tolvan::service_message_interchange::CloudSyncContext,
        const OptionalDetails&,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>&) override
    {
    }
    void onCloudSyncQuotaExceeded(
        const std::string&, const ProductId&, const OptionalDetails&,
        tolvan::service_message_interchange::CloudSyncContext, tolvan::fundamentals::Optional<SecondsTimePoint>,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>&) override
    {
    }
    void onCloudSyncResult(const ProductId&, tolvan::protocols::communication_service::SynchronizationModifierFlag,
                           tolvan::service_message_interchange::CloudSyncResult) override
    {
    }
    void onBaseProductIdOrDetailsFetched(const tolvan::fundamentals::Optional<ProductId>&, const OptionalDetails&,
                                         tolvan::frontend_communication::GameViewTabId) override
    {
    }
    void onJobQueueStateChanged(const PresentationList& jobs) override { lists.push_back(jobs); }
    void onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond&, bool) override {}

    int count(const std::string& call) const;

    std::vector<std::string> calls;
    std::vector<std::string> threads;
    std::vector<PresentationList> lists;
    std::shared_ptr<tolvan::ui::ProductPresentationData> prepared;
    std::string failedGameTitle;
    tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> failedDetails;
};

// What the core received; the job events run on the notifying thread and are recorded with it.
class RecordingJobsCore : public JobEventHandler {
public:
    void handleJobEvent(const void* sender, std::function<void(JobEventHandler*)>& event);

    void handleExtrasDownloadResult(const std::string& gameName, const std::string& downloadTitle,
                                    tolvan::product_management::ProductOperationResult result) override;
    void fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId,
                                  const tolvan::fundamentals::language::Language&, bool, bool, bool) override;
    void handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>& result) override;
    void handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>& result) override;
    void handleNotificationFromJob(CoreNotificationBase notification) override;
    void handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration&) override {}

    // Dispatches the queued notifications to the pages on the calling thread until `wanted` holds;
    // false when it did not within two minutes, which only a broken job takes.
    bool waitFor(const std::function<bool()>& wanted);
    // Dispatches what is queued now.
    void dispatch();

    std::vector<std::string> calls() const;
    std::vector<std::string> eventThreads() const;
    std::vector<JobResult<tolvan::fundamentals::ProductId>> installResults() const;
    std::vector<JobResult<tolvan::fundamentals::ProductId>> updateResults() const;

    RecordingPagesListener pages;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_eventThreads;
    std::vector<JobResult<tolvan::fundamentals::ProductId>> m_installResults;
    std::vector<JobResult<tolvan::fundamentals::ProductId>> m_updateResults;
    CoreNotificationQueue m_notifications;
    bool m_listenerAdded = false;
};

// A queue as the jobs see it, for driving one job from the test: every report is recorded with the
// thread it came from; job events reach the core at once, notifications go to its queue.
class RecordingJobListener : public JobListener {
public:
    explicit RecordingJobListener(RecordingJobsCore& core) : m_core(core) {}

    void onJobStateChanged(unsigned int jobId) override;
    void onJobProgressChanged(unsigned int jobId) override;
    void onJobSerializationRequired(unsigned int jobId) override;
    void dispatchJobEvent(const std::function<void(JobEventHandler*)>& event) override;
    void dispatchNotification(CoreNotificationBase notification) override;

    int count(const std::string& report) const;
    // "<report>@<thread>" of every report.
    std::vector<std::string> reports() const;

private:
    void record(const std::string& report);

    RecordingJobsCore& m_core;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

// Holds the installer busy from the moment its task runs until the test releases it, so that the
// tasks pushed after it stay queued.
class InstallerGate {
public:
    // Waits until the task runs; false after two minutes.
    bool waitUntilRunning();
    void release();
    bool released();
    void enterAndWait();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_released = false;
};

// The installer task that waits at the gate.
class InstallerBlockerTask : public tolvan::scheduling::ClientTask {
public:
    explicit InstallerBlockerTask(std::shared_ptr<InstallerGate> gate) : m_gate(std::move(gate)) {}

    tolvan::fundamentals::ProductId productId() const override { return tolvan::fundamentals::ProductId("999"); }
    std::string idString() const override { return "InstallerBlockerTask"; }
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override
    {
        return tolvan::scheduling::AnonymousModeReaction::Continue;
    }
    tolvan::scheduling::SubSystemId subSystemId() const override { return tolvan::scheduling::SubSystemId::installer; }
    bool isPeriodicallyScheduled() const override { return false; }
    void onAuthLost() override {}
    void abort(tolvan::fundamentals::AbortReason) override { m_gate->release(); }

protected:
    ~InstallerBlockerTask() override = default;
    void doWorkImpl() override { m_gate->enterAndWait(); }

private:
    std::shared_ptr<InstallerGate> m_gate;
};

}  // namespace TolvanClient::product_jobs_test
