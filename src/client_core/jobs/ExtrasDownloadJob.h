#pragma once

#include "client_base/ExtrasId.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "client_core/jobs/JobResult.h"
#include "content_system/ProgressUpdate.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/EventArgs.h>

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient {

class ExtrasDownloadJobData;
class JobData;
class TaskEventBinding;

// Where an extra of the product goes: first the target folder (the extras folder setting joined
// with the product's slug), then the download folder ("!Temp", the product id and the slug under
// the user root folder). Empty, with an error logged, when the details have no slug or the folders
// cannot be made out.
tolvan::fundamentals::Optional<std::pair<std::string, std::string>>
determinePathsForExtrasDownload(const tolvan::fundamentals::ProductId& productId,
                                const tolvan::website_data_legacy::ProductDetails& productDetails);

// Downloads one extra (goody) of a product, or of one of its DLCs, into the user's extras folder
// by one extras task on the installer sub-system. Creation finds the product details (fetching
// them when the stored ones lack their extended sections), estimates the size and makes out the
// folders; a failure there ends the job Failed. Every run ends the job exactly once.
//
// Threads: the queue's hooks run on its dispatcher thread, the task handlers on the installer
// thread. The fields creation fills and the tracker are guarded by the fields mutex.
class ExtrasDownloadJob : public QObject, public Job {
    Q_OBJECT

public:
    ExtrasDownloadJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                      tolvan::fundamentals::ProductId dlcId, tolvan::client_base::ExtrasId extrasId,
                      std::string downloadTitle, std::vector<std::string> files,
                      tolvan::fundamentals::language::Language language, const JobRecentProgressTracker& tracker,
                      tolvan::scheduling::ProductOperationPhase phase,
                      tolvan::fundamentals::GameReleaseKey parentGameReleaseKey);
    explicit ExtrasDownloadJob(const ExtrasDownloadJobData& data);
    // The data must be an ExtrasDownloadJobData.
    explicit ExtrasDownloadJob(const JobData& data);
    ~ExtrasDownloadJob() override;

    std::string gameName() const;
    const std::string& productId() const { return m_productId.str(); }
    const std::string& dlcId() const { return m_dlcId.str(); }
    const std::string& goodyId() const { return m_extrasId.goodyId(); }
    const tolvan::client_base::ExtrasId& extrasId() const { return m_extrasId; }
    const std::string& downloadTitle() const { return m_downloadTitle; }
    const std::vector<std::string>& files() const { return m_files; }
    const tolvan::fundamentals::language::Language& language() const { return m_language; }
    const tolvan::fundamentals::GameReleaseKey& parentGameReleaseKey() const { return m_parentGameReleaseKey; }
    std::uint64_t estimatedDownloadSize() const;
    // First the target folder, then the download folder; empty until creation made them out.
    std::pair<std::string, std::string> folders() const;

    std::shared_ptr<tolvan::scheduling::JobPresentationData> generateJobPresentationData() override;
    JobRecentProgressTracker jobRecentProgressTracker() const override;

    // The bytes of the chosen files as the details list them; 0, with a warning, when the extra or
    // its files cannot be read.
    static std::uint64_t EstimateDownloadSizes(const tolvan::fundamentals::ProductId& productId,
                                               const tolvan::fundamentals::ProductId& dlcId,
                                               const tolvan::client_base::ExtrasId& extrasId,
                                               const std::vector<std::string>& files,
                                               const tolvan::website_data_legacy::ProductDetails& productDetails);
    // Fetches the details with their extended sections and stores them; false when none came or
    // they lack those sections.
    bool fetchProductDetails();

public slots:
    void handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update);

protected:
    void jobCreatedImpl() override;
    bool awakeImpl() override;
    void stopExecutionImpl() override;
    void deleteImpl() override;

private:
    bool scheduleExtrasDownloadTask();
    // Unbinds the task's result event; true when a binding was there.
    bool unhookFromTaskEvents();
    void handleInstallResult(const JobResult<std::string>& result);
    void handleTaskFinished(Poco::EventArgs& args);
    // The end of a run, from the finished event or an abort's completion: the first one stops the job.
    void endRun();
    void failCreation();

    tolvan::fundamentals::ProductId m_productId;
    tolvan::fundamentals::ProductId m_dlcId;
    tolvan::client_base::ExtrasId m_extrasId;
    std::string m_downloadTitle;
    std::vector<std::string> m_files;
    tolvan::fundamentals::language::Language m_language;
    tolvan::fundamentals::GameReleaseKey m_parentGameReleaseKey;
    mutable std::mutex m_fieldsMutex;
    std::string m_gameName;
    tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> m_productDetails;
    std::uint64_t m_estimatedDownloadSize = 0;
    std::string m_downloadFolder;
    std::string m_targetFolder;
    std::unique_ptr<JobRecentProgressTracker> m_tracker;
    mutable std::mutex m_hooksMutex;
    std::vector<std::unique_ptr<TaskEventBinding>> m_taskHooks;
    // Whether a pushed task's run has not ended yet; the first end of a run clears it.
    std::atomic<bool> m_taskInFlight{false};
    // Whether the running task has posted its result.
    std::atomic<bool> m_resultReported{false};
};

}  // namespace TolvanClient
