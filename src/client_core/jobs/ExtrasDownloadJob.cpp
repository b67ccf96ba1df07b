#include "client_core/jobs/ExtrasDownloadJob.h"

#include "client_core/JobStatusLocalization.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/internals/ProductJobSupport.h"
#include "client_core/jobs/internals/TaskEventBinding.h"
#include "client_core/tasks/ExtrasDownloadTask.h"
#include "client_core/tasks/GetProductDetails.h"
#include "content_system/ContentPaths.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PathAlgorithms.h"
#include "localization/LocalizedMessage.h"
#include "preferences/Preferences.h"
#include "product_management/ProductOperationResult.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "website_data_legacy/ProductDetailsTraversal.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace TolvanClient {

using tolvan::fundamentals::ProductId;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;

tolvan::fundamentals::Optional<std::pair<std::string, std::string>>
determinePathsForExtrasDownload(const ProductId& productId,
                                const tolvan::website_data_legacy::ProductDetails& productDetails)
{
    try {
        const auto json = productDetails.asJson();
        const auto extrasFolder = tolvan::preferences::Preferences::Instance().extrasDirectoryPath();
        const std::string slug = json->has("slug") ? json->getValue<std::string>("slug") : std::string();
        if (slug.empty()) {
            throw tolvan::error_handling::TracedError("Slug is not present in product details of product " +
                                                      productId.str());
        }
        // The slug comes from the store: it must name one folder below the extras folder.
        const std::string target =
            tolvan::fundamentals::path_algorithms::appendUntrustedPath(extrasFolder.value(), slug);
        const std::string download = tolvan::fundamentals::path_algorithms::appendUntrustedPath(
            tolvan::content_system::downloadsDirForProduct(target, productId), slug);
        return std::pair<std::string, std::string>(target, download);
    } catch (const Poco::Exception& error) {
        Logger::Error("Failed to determine paths for extras download. {}", error.displayText());
    } catch (const std::exception& error) {
        Logger::Error("Failed to determine paths for extras download: {}", error.what());
    }
    return {};
}

ExtrasDownloadJob::ExtrasDownloadJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                     tolvan::fundamentals::ProductId dlcId, tolvan::client_base::ExtrasId extrasId,
                                     std::string downloadTitle, std::vector<std::string> files,
                                     tolvan::fundamentals::language::Language language,
                                     const JobRecentProgressTracker& tracker,
                                     tolvan::scheduling::ProductOperationPhase phase,
                                     tolvan::fundamentals::GameReleaseKey parentGameReleaseKey)
    : Job(jobId, extrasDownloadClassification(dlcId, extrasId, parentGameReleaseKey), phase),
      m_productId(std::move(productId)), m_dlcId(std::move(dlcId)), m_extrasId(std::move(extrasId)),
      m_downloadTitle(std::move(downloadTitle)), m_files(std::move(files)), m_language(language),
      m_parentGameReleaseKey(std::move(parentGameReleaseKey)),
      m_tracker(std::make_unique<JobRecentProgressTracker>(tracker))
{
}

ExtrasDownloadJob::ExtrasDownloadJob(const ExtrasDownloadJobData& data)
    : ExtrasDownloadJob(data.jobId(), data.productId(), data.dlcId(), data.extrasId(), data.downloadTitle(),
                        data.files(), data.language(), data.jobRecentProgressTracker(), data.phase(),
                        data.parentGameReleaseKey())
{
}

ExtrasDownloadJob::ExtrasDownloadJob(const JobData& data)
    : ExtrasDownloadJob(dynamic_cast<const ExtrasDownloadJobData&>(data))
{
}

ExtrasDownloadJob::~ExtrasDownloadJob() = default;

std::string ExtrasDownloadJob::gameName() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

std::uint64_t ExtrasDownloadJob::estimatedDownloadSize() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_estimatedDownloadSize;
}

std::pair<std::string, std::string> ExtrasDownloadJob::folders() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return {m_targetFolder, m_downloadFolder};
}

JobRecentProgressTracker ExtrasDownloadJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return *m_tracker;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData> ExtrasDownloadJob::generateJobPresentationData()
{
    tolvan::localization::LocalizedMessage message{std::string(tolvan::client::localization::job_status::Extras)};
    message.withArgument("action", m_downloadTitle);
    std::string target;
    std::uint64_t estimate = 0;
    JobRecentProgressTracker tracker;
    {
        const std::lock_guard lock(m_fieldsMutex);
        message.withArgument("gameName", m_gameName);
        target = m_targetFolder;
        estimate = m_estimatedDownloadSize;
        tracker = *m_tracker;
    }
    tolvan::scheduling::JobProgress progress{tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(),
                                             tracker.verificationSize(), tracker.phase()};
    if (tracker.recentProgress().phaseProgress == 0 && tracker.downloadSize() == 0) {
        progress = tolvan::scheduling::JobProgress{};
        progress.downloadSize = estimate;
    }
    return std::make_shared<tolvan::scheduling::JobPresentationData>(
        tolvan::scheduling::JobPresentationData{jobId(), jobClassification(), jobState(), message, target, progress});
}

std::uint64_t ExtrasDownloadJob::EstimateDownloadSizes(
    const ProductId& productId, const ProductId& dlcId, const tolvan::client_base::ExtrasId& extrasId,
    const std::vector<std::string>& files, const tolvan::website_data_legacy::ProductDetails& productDetails)
{
    const auto object = tolvan::website_data_legacy::product_details_traversal::findObjectForExtras(
        productDetails, productId, dlcId, extrasId);
    if (object.isNull()) {
        Logger::Warning("Could not estimate download size for extra '{}/{}': extras object not found in product "
                        "details. Returning size 0.",
                        productDetails.productId, extrasId.goodyId());
        return 0;
    }
    try {
        const auto array = object->getArray("files");
        if (array.isNull()) {
            throw Poco::NotFoundException("files");
        }
        std::uint64_t sum = 0;
        for (std::size_t index = 0; index < array->size(); ++index) {
            const auto element = array->getObject(static_cast<unsigned int>(index));
            if (element.isNull()) {
                throw Poco::InvalidArgumentException("element");
            }
            const std::string id = element->getValue<std::string>("id");
            if (std::find(files.begin(), files.end(), id) != files.end()) {
                sum += element->getValue<std::uint64_t>("size");
            }
        }
        return sum;
    } catch (const std::exception&) {
        Logger::Warning("Could not estimate download size for extra '{}/{}'. Returning size 0.",
                        productDetails.productId, extrasId.goodyId());
    }
    return 0;
}

void ExtrasDownloadJob::jobCreatedImpl()
{
    if (tolvan::website_data_legacy::hasProductDetails(m_productId, m_language)) {
        auto details = tolvan::website_data_legacy::storedProductDetails(m_productId, m_language,
                                                                         "ExtrasDownloadJob::jobCreatedImpl");
        const std::uint64_t estimate = EstimateDownloadSizes(m_productId, m_dlcId, m_extrasId, m_files, details);
        const std::lock_guard lock(m_fieldsMutex);
        if (!details.empty()) {
            m_gameName = details.title.value();
        }
        m_productDetails = std::move(details);
        m_estimatedDownloadSize = estimate;
    } else {
        Logger::Warning("Extras download job could not find product details for '{}' in the database.", m_productId);
    }
    bool complete = false;
    {
        const std::lock_guard lock(m_fieldsMutex);
        complete = m_productDetails && m_productDetails->hasExtendedProperties();
    }
    if (!complete) {
        Logger::Warning("Product details for ExtrasDownloadJob have missing properties. Fetching full product "
                        "details for '{}'.",
                        m_productId);
        if (!fetchProductDetails()) {
            Logger::Error("Couldn't create ExtrasDownloadJob: failed to download full product details for '{}'.",
                          m_productId);
            failCreation();
            return;
        }
    }
    tolvan::website_data_legacy::ProductDetails details = [this] {
        const std::lock_guard lock(m_fieldsMutex);
        return *m_productDetails;
    }();
    const auto folders = determinePathsForExtrasDownload(m_productId, details);
    if (!folders) {
        Logger::Error("Couldn't create ExtrasDownloadJob: failed to determine download paths for '{}'.", m_productId);
        failCreation();
        return;
    }
    const std::lock_guard lock(m_fieldsMutex);
    m_targetFolder = folders->first;
    m_downloadFolder = folders->second;
}

void ExtrasDownloadJob::failCreation()
{
    jobWillStop(JobStoppingReason::Failure);
    jobStopped();
}

bool ExtrasDownloadJob::fetchProductDetails()
{
    const tolvan::fundamentals::AbortSignal abort;
    auto fetched =
        ContentSystem::Tasks::GetProductDetails(environment()->requestSender, abort, m_productId, m_language, true);
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_productDetails = fetched;
    }
    if (!fetched || !fetched->hasExtendedProperties()) {
        return false;
    }
    try {
        tolvan::product_storage::tolvan_db::TolvanDb db("ExtrasDownloadJob::doWorkImpl store product details");
        db.session() << *fetched;
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("Failed to store fetched product details for '{}' in the database. {}", m_productId,
                        error.what());
    }
    return true;
}

bool ExtrasDownloadJob::awakeImpl()
{
    return scheduleExtrasDownloadTask();
}

bool ExtrasDownloadJob::scheduleExtrasDownloadTask()
{
    JobEnvironment& environment = *this->environment();
    tolvan::website_data_legacy::ProductDetails details(m_productId, m_language, {});
    std::string target;
    std::string download;
    {
        const std::lock_guard lock(m_fieldsMutex);
        details = m_productDetails.value();
        target = m_targetFolder;
        download = m_downloadFolder;
    }
    Poco::AutoPtr<ExtrasDownloadTask> task(
        new ExtrasDownloadTask(m_productId, m_dlcId, m_extrasId, m_files, details, environment.requestSender,
                               environment.subSystemController.paused(), target, download));
    connect(task.get(), &ExtrasDownloadTask::progressEvent, this, &ExtrasDownloadJob::handleProgressUpdate,
            Qt::DirectConnection);
    {
        const std::lock_guard lock(m_hooksMutex);
        using Binding = TaskEventBindingOf<decltype(task->resultEvent),
                                           Poco::Delegate<ExtrasDownloadJob, const JobResult<std::string>, false>>;
        m_taskHooks.push_back(std::make_unique<Binding>(task->resultEvent,
                                                        Poco::delegate(this, &ExtrasDownloadJob::handleInstallResult)));
    }
    // The task's own taskFinished is its result step; the event is the base's.
    Poco::AutoPtr<tolvan::scheduling::ClientTask> base(task, true);
    base->taskFinished += Poco::delegate(this, &ExtrasDownloadJob::handleTaskFinished);
    // Set first: the task may end on the installer thread before the push returns.
    m_taskInFlight = true;
    if (product_jobs::pushTask(environment, base)) {
        return true;
    }
    m_taskInFlight = false;
    base->taskFinished -= Poco::delegate(this, &ExtrasDownloadJob::handleTaskFinished);
    unhookFromTaskEvents();
    return false;
}

bool ExtrasDownloadJob::unhookFromTaskEvents()
{
    std::vector<std::unique_ptr<TaskEventBinding>> hooks;
    {
        const std::lock_guard lock(m_hooksMutex);
        hooks.swap(m_taskHooks);
    }
    // The bindings go outside the hooks mutex: unbinding waits for the event's own mutex.
    return !hooks.empty();
}

void ExtrasDownloadJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update)
{
    ProductOperationPhase previous = ProductOperationPhase::None;
    {
        const std::lock_guard lock(m_fieldsMutex);
        previous = m_tracker->phase();
        m_tracker->updateProgress(
            tolvan::scheduling::PhaseProgress{update.downloadProgress, 0, 0, update.downloadProgress}, update.phase);
    }
    JobEnvironment& environment = *this->environment();
    environment.jobListener->onJobProgressChanged(jobId());
    if (update.phase == previous) {
        return;
    }
    updatePhase(update.phase);
    const ProductId productId = m_productId;
    const ProductOperationPhase phase = update.phase;
    product_jobs::notifyProductSync(environment, [productId, phase](ProductSyncListener* listener) {
        listener->onSyncPhaseChange({productId, phase});
    });
}

void ExtrasDownloadJob::handleInstallResult(const JobResult<std::string>& result)
{
    // Copies taken now: the event's argument is gone when the core runs the call.
    const std::string name = gameName();
    const std::string title = m_downloadTitle;
    const auto code = result.result();
    product_jobs::reportToCore(*environment(), [name, title, code](JobEventHandler* handler) {
        handler->handleExtrasDownloadResult(name, title, code);
    });
    m_resultReported = true;
    jobWillStop(jobStoppingReasonFor(code));
}

void ExtrasDownloadJob::handleTaskFinished(Poco::EventArgs&)
{
    endRun();
}

void ExtrasDownloadJob::endRun()
{
    if (!m_taskInFlight.exchange(false)) {
        return;
    }
    unhookFromTaskEvents();
    if (!m_resultReported.exchange(false) && stoppingReason() == JobStoppingReason::Unknown) {
        // The task ended without a result (its work failed): the core hears of a failed download.
        const std::string name = gameName();
        const std::string title = m_downloadTitle;
        product_jobs::reportToCore(*environment(), [name, title](JobEventHandler* handler) {
            handler->handleExtrasDownloadResult(
                name, title, tolvan::product_management::ProductOperationResult::FailSanityCheckDownloaded);
        });
    }
    jobStopped();
}

void ExtrasDownloadJob::stopExecutionImpl()
{
    unhookFromTaskEvents();
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    if (!m_taskInFlight) {
        jobStopped();
        return;
    }
    environment()->subSystemController.abortGameTasks(tolvan::scheduling::SubSystemId::installer, m_productId,
                                                      tolvan::fundamentals::AbortReason::UserRequestedSuspend,
                                                      [this] { endRun(); });
}

void ExtrasDownloadJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    unhookFromTaskEvents();
    if (!m_taskInFlight) {
        jobStopped();
        return;
    }
    environment()->subSystemController.abortExtrasTasks(
        tolvan::scheduling::SubSystemId::installer, m_productId, m_extrasId,
        tolvan::fundamentals::AbortReason::UserRequestedDelete, [this] { endRun(); });
}

}  // namespace TolvanClient
