#include "client_core/tasks/ExtrasDownloadTask.h"

#include "client_core/jobs/JobEventHandler.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RetrievedContents.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/Waiting.h"
#include "operating_system/OperatingSystemErrors.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_management/ProductOperationResults.h"
#include "product_modification/ManageProduct.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "website_data_legacy/ProductDetailsTraversal.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/Path.h>

#include <algorithm>
#include <thread>

namespace TolvanClient {

using tolvan::product_management::ProductOperationResult;
using tolvan::service_library::Logger;

std::chrono::milliseconds extrasRetryDelay(unsigned attempt)
{
    std::chrono::milliseconds delay(250);
    for (unsigned step = 0; step < attempt && delay < std::chrono::seconds(30); ++step) {
        delay *= 4;
    }
    return std::min<std::chrono::milliseconds>(delay, std::chrono::seconds(30));
}

ExtrasDownloadTask::ExtrasDownloadTask(tolvan::fundamentals::ProductId productId, tolvan::fundamentals::ProductId dlcId,
                                       tolvan::client_base::ExtrasId extrasId, std::vector<std::string> files,
                                       tolvan::website_data_legacy::ProductDetails details,
                                       tolvan::http::AuthenticatedRequestSender& requestSender,
                                       const tolvan::fundamentals::PauseSignal& pauseSignal, std::string targetFolder,
                                       std::string downloadFolder)
    : QObject(nullptr), m_productId(std::move(productId)), m_dlcId(std::move(dlcId)), m_extrasId(std::move(extrasId)),
      m_files(std::move(files)), m_details(std::move(details)), m_requestSender(requestSender),
      m_pauseSignal(pauseSignal), m_targetFolder(std::move(targetFolder)), m_downloadFolder(std::move(downloadFolder))
{
}

ExtrasDownloadTask::~ExtrasDownloadTask() = default;

tolvan::fundamentals::ProductId ExtrasDownloadTask::productId() const
{
    return m_productId;
}

tolvan::client_base::ExtrasId ExtrasDownloadTask::extrasId() const
{
    return m_extrasId;
}

std::string ExtrasDownloadTask::idString() const
{
    return "ExtrasDownloadTask";
}

tolvan::scheduling::AnonymousModeReaction ExtrasDownloadTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Pause;
}

tolvan::scheduling::SubSystemId ExtrasDownloadTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::installer;
}

bool ExtrasDownloadTask::isPeriodicallyScheduled() const
{
    return false;
}

void ExtrasDownloadTask::onAuthLost() {}

void ExtrasDownloadTask::abort(tolvan::fundamentals::AbortReason reason)
{
    if (reason == tolvan::fundamentals::AbortReason::UserRequestedDelete) {
        markTaskForCleanup();
    }
    m_abortSignal.signal(reason);
}

void ExtrasDownloadTask::markTaskForCleanup()
{
    m_cleanup = true;
}

void ExtrasDownloadTask::doWorkImpl()
{
    const Poco::JSON::Object::Ptr object = readProductObjectForExtras(m_extrasId);
    if (object.isNull()) {
        Logger::Error("Aborting ExtrasDownloadTask, as extras '{}' could not be located in product details.",
                      m_extrasId);
        taskFinished(ProductOperationResult::FailProductNotFound);
        return;
    }
    std::vector<std::string> links;
    if (readProductFilesFromObject(object, links) != 0) {
        Logger::Error("Aborting ExtrasDownloadTask, as product files for extras '{}' could not be obtained.",
                      m_extrasId);
        taskFinished(ProductOperationResult::ServerProblem);
        return;
    }
    for (unsigned attempt = 0;; ++attempt) {
        tolvan::fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
        if (m_abortSignal) {
            taskFinished(tolvan::product_management::productOperationResultFromAbortReason(m_abortSignal.reason()));
            return;
        }
        if (retrieveAndInstallExtra(links)) {
            return;
        }
        Logger::Debug("The connection dropped, will pause and resume later.");
        backOff(attempt);
    }
}

void ExtrasDownloadTask::backOff(unsigned attempt)
{
    const auto until = std::chrono::steady_clock::now() + extrasRetryDelay(attempt);
    while (!m_abortSignal && std::chrono::steady_clock::now() < until) {
        tolvan::fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
    }
}

Poco::JSON::Object::Ptr ExtrasDownloadTask::readProductObjectForExtras(const tolvan::client_base::ExtrasId& extrasId)
{
    try {
        return tolvan::website_data_legacy::product_details_traversal::findObjectForExtras(m_details, m_productId,
                                                                                           m_dlcId, extrasId);
    } catch (const Poco::Exception&) {
        Logger::Warning("Could not find product object for extras '{}'", extrasId.goodyId());
        return {};
    }
}

int ExtrasDownloadTask::readProductFilesFromObject(const Poco::JSON::Object::Ptr& object,
                                                   std::vector<std::string>& links)
{
    try {
        if (!object->has("files")) {
            Logger::Warning("Product object does not have 'files' array.");
        }
        const Poco::JSON::Array::Ptr files = object->getArray("files");
        if (files.isNull()) {
            Logger::Error("ExtrasDownloadTask: Could not fetch extras files");
            return 2;
        }
        for (std::size_t index = 0; index < files->size(); ++index) {
            tolvan::fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
            if (files->isNull(static_cast<unsigned>(index))) {
                continue;
            }
            const Poco::JSON::Object::Ptr file = files->getObject(static_cast<unsigned>(index));
            if (file.isNull()) {
                throw Poco::InvalidArgumentException("An element of 'files' is not an object.");
            }
            const std::string id = file->getValue<std::string>("id");
            if (std::find(m_files.begin(), m_files.end(), id) == m_files.end()) {
                continue;
            }
            if (!file->has("downlink")) {
                Logger::Error("Product object's field 'downlink' for extras '{}' is missing.", m_extrasId);
                return 2;
            }
            links.push_back(file->getValue<std::string>("downlink"));
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "ExtrasDownloadTask: Could not fetch extras files");
        return 2;
    }
    Logger::Info("Initialized the extra download links, found {} links.", links.size());
    return 0;
}

bool ExtrasDownloadTask::retrieveAndInstallExtra(std::vector<std::string>& links)
{
    try {
        // The retrieval records what it downloads inside the folder, which a first run has yet to make.
        tolvan::file_system::createDirectory(tolvan::file_system::Path(m_downloadFolder));
        tolvan::content_system::ProductRetrieval retrieval;
        connect(&retrieval, &tolvan::content_system::ProductRetrieval::progressEvent, this,
                &ExtrasDownloadTask::progressEvent, Qt::DirectConnection);
        const tolvan::content_system::ProductContents fetched = retrieval.fetchExtra(
            m_productId, m_extrasId, links, m_downloadFolder, m_abortSignal, m_pauseSignal, m_requestSender);
        tolvan::fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
        if (m_abortSignal) {
            taskFinished(tolvan::product_management::productOperationResultFromAbortReason(m_abortSignal.reason()));
            return true;
        }
        if (fetched.empty()) {
            Logger::Error("Failed to download extra any files under '{}-{}'.", m_productId.str(), m_extrasId);
            taskFinished(ProductOperationResult::ServerProblem);
            return true;
        }
        tolvan::product_modification::ManageProduct manager;
        connect(&manager, &tolvan::product_modification::ManageProduct::progressEvent, this,
                &ExtrasDownloadTask::progressEvent, Qt::DirectConnection);
        Logger::Info("Installing extra {}.", m_extrasId);
        tolvan::service_message_interchange::ClientServiceInterface clientService;
        manager.install(Poco::Path(m_downloadFolder), Poco::Path(), Poco::Path(), Poco::Path(m_targetFolder),
                        Poco::Path(m_targetFolder), false,
                        tolvan::content_system::RetrievedContents{fetched, fetched, {}}, false, m_pauseSignal,
                        clientService);
        Logger::Info("Extra download task complete - all files moved to '{}'.", m_targetFolder);
        markTaskForCleanup();
        taskFinished(ProductOperationResult::Success);
        return true;
    } catch (const tolvan::content_system_base::ContentSystemError& error) {
        Logger::Error("Content system failure downloading extra '{}-{}'. {}", m_productId.str(), m_extrasId,
                      error.message());
        const ProductOperationResult result = translateCurrentExceptionToProductOperationResult();
        if (result == ProductOperationResult::FailConnectionProblem) {
            return false;
        }
        taskFinished(result);
    } catch (const tolvan::operating_system::FileLockError& error) {
        Logger::Error("Could not lock files before extra move '{}-{}'. {}", m_productId.str(), m_extrasId,
                      error.message());
        taskFinished(ProductOperationResult::FailDiskAccessProblem);
    } catch (const std::exception& error) {
        Logger::Error("Failed to download extra '{}-{}'. {}", m_productId.str(), m_extrasId,
                      tolvan::error_handling::shortErrorMessage(error));
        taskFinished(ProductOperationResult::ServerProblem);
    }
    return true;
}

void ExtrasDownloadTask::taskFinished(ProductOperationResult result)
{
    // After a success only an emptied folder goes; after a deleted job's abort it goes with what it holds.
    if (m_cleanup && m_downloadFolder != m_targetFolder && !m_downloadFolder.empty()) {
        try {
            tolvan::file_system::deleteDirectory(tolvan::file_system::Path(m_downloadFolder),
                                                 result != ProductOperationResult::AbortOnUserRequest);
        } catch (const tolvan::file_system::DirectoryError& error) {
            Logger::Debug("Could not remove pending download extras '{}'. {}", m_downloadFolder, error.message());
        }
    }
    postNotificationFinished(result);
}

void ExtrasDownloadTask::postNotificationFinished(ProductOperationResult result)
{
    resultEvent.notify(this, JobResult<std::string>(m_targetFolder, {},
                                                    tolvan::product_management::ProductOperationResultWithParam(result),
                                                    tolvan::product_modification::ProductOperationState::Nothing, 0));
}

}  // namespace TolvanClient
