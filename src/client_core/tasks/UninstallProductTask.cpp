#include "client_core/tasks/UninstallProductTask.h"

#include "client_core/tasks/internals/TaskSteps.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "content_system/ContentPaths.h"
#include "error_handling/TracedError.h"
#include "file_system/TreeRemoval.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Waiting.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductModificationTarget.h"
#include "product_modification/GameFolderOwnership.h"
#include "product_modification/ManageProduct.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "website_data/ProductAuthorization.h"
#include "website_data/UserDataMonitor.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <Poco/JSON/Object.h>
#include <Poco/Path.h>
#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <memory>

namespace TolvanClient {

using tolvan::product_management::ProductOperationResult;
using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;
using tolvan::service_message_interchange::CloudSyncResult;

namespace {

// The preconditions of the last synchronisation before an uninstallation, as the service takes them.
constexpr std::uint32_t uninstallSyncAttributes = 0xCF;
constexpr int uninstallSyncModifiers = 5;
// How long one try for the product's lock waits before the task looks at its abort signal again.
constexpr std::chrono::milliseconds uninstallLockTry{1000};

}  // namespace

UninstallProductTask::UninstallProductTask(
    tolvan::fundamentals::ProductId productId, tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer,
    bool removeSaves, tolvan::http::AuthenticatedRequestSender& requestSender,
    std::unique_ptr<tolvan::service_message_interchange::ClientServiceInterface> clientService)
    : m_productId(std::move(productId)), m_removeSaves(removeSaves), m_synchronizer(synchronizer),
      m_requestSender(requestSender), m_clientService(std::move(clientService))
{
}

UninstallProductTask::~UninstallProductTask() = default;

tolvan::fundamentals::ProductId UninstallProductTask::productId() const
{
    return m_productId;
}

std::string UninstallProductTask::idString() const
{
    return "UninstallProductTask";
}

tolvan::scheduling::AnonymousModeReaction UninstallProductTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId UninstallProductTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::uninstaller;
}

bool UninstallProductTask::isPeriodicallyScheduled() const
{
    return false;
}

void UninstallProductTask::onAuthLost() {}

void UninstallProductTask::abort(tolvan::fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
}

void UninstallProductTask::unpause()
{
    m_pauseSignal.unpause();
}

bool UninstallProductTask::isPaused() const
{
    return m_pauseSignal;
}

void UninstallProductTask::holdGameFiles(std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files)
{
    m_files = std::move(files);
}

std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> UninstallProductTask::releaseGameFiles()
{
    return std::move(m_files);
}

ProductOperationResult UninstallProductTask::resultOfAbort() const
{
    if (m_abortSignal) {
        switch (m_abortSignal.reason()) {
        case tolvan::fundamentals::AbortReason::UserRequestedDelete:
            return ProductOperationResult::AbortOnUserRequest;
        case tolvan::fundamentals::AbortReason::ClientShutdown:
            return ProductOperationResult::ClientShutdown;
        default:
            break;
        }
    }
    return ProductOperationResult::FailProductUninstalling;
}

void UninstallProductTask::refuseNotInstalled() const
{
    // A request of the page the client cannot follow: a plain refusal the page shows, not a failure
    // of the task.
    Logger::Warning("Refused uninstalling product '{}': it is not installed.", m_productId.str());
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    // Actions are published on the main thread; the task runs on one of its own.
    const std::string key = tolvan::fundamentals::GameReleaseKey(m_productId).str();
    QMetaObject::invokeMethod(
        application,
        [key] {
            Poco::JSON::Object arguments;
            arguments.set("GameReleaseKey", key);
            tolvan::communication::ActionPublisher().publishAction(
                std::make_unique<tolvan::communication::SendCommandErrorMessageAction>(
                    "UninstallGame", arguments, "The game is not installed.",
                    tolvan::fundamentals::Optional<tolvan::communication::JsonObjectValue>()));
        },
        Qt::QueuedConnection);
}

void UninstallProductTask::doWorkImpl()
{
    std::string workingFolder;
    try {
        if (prepare(workingFolder)) {
            if (m_abortSignal) {
                emit gameUninstallFailure(m_productId, resultOfAbort());
            } else {
                uninstallLocked(workingFolder);
            }
        }
    } catch (const tolvan::product_management::ProductNotFoundError&) {
        Logger::Warning("Product '{}' was not found, when performing UninstallGameTask.", m_productId.str());
    }
    // A hold the removal from the library did not take ends with the task: the game stays
    // installed, or its uninstall goes on at the next start.
    m_files.reset();
}

bool UninstallProductTask::prepare(std::string& workingFolder)
{
    namespace pm = tolvan::product_management;
    tolvan::website_data::ProductAuthorization authorization(m_productId);
    pm::ProductConfiguration configuration(m_productId);
    pm::ProductModificationTarget target(m_productId);
    {
        TolvanDb db("UninstallProductTask::doWorkImpl retrieve product modification target");
        if (tolvan::sql_fundamentals::hasEntry(db.session(), target)) {
            db.session() >> target;
            workingFolder = target.installationPath;
        }
        tolvan::product_modification::ProductState state(m_productId);
        if (!tolvan::sql_fundamentals::hasEntry(db.session(), state)) {
            db.release();
            refuseNotInstalled();
            return false;
        }
        db.session() >> state;
        state.setOperationState(tolvan::product_modification::ProductOperationState::Uninstalling);
        db.session() << state;
        db.release();
    }
    {
        TolvanDb db("UninstallProductTask::doWorkImpl ProductConfigurationRetrieval");
        try {
            if (const auto stored = tolvan::website_data::tryLoadAuthorisedProduct(db.session(), m_productId)) {
                authorization = *stored;
                configuration = tolvan::website_data::ProductConfigurationRetrieval(m_requestSender, m_abortSignal)
                                    .retrieve(db.session(), m_productId, stored->clientId(), stored->clientSecret());
            } else {
                Logger::Warning("Could not retrieve auth info for product '{}' during uninstallation.",
                                m_productId.str());
            }
            db.release();
        } catch (const std::exception& error) {
            Logger::Warning("UninstallProductTask failed to retrieve product configuration for '{}': {}",
                            m_productId.str(), tolvan::error_handling::shortErrorMessage(error));
        }
    }
    const auto installed = pm::InstalledProducts::Instance().tryProduct(m_productId);
    if (!installed) {
        return true;
    }
    workingFolder = installed->installPath();
    const auto running = tolvan::process_launching::processesRunningFrom(workingFolder);
    if (!running.empty()) {
        Logger::Error("Cannot uninstall product '{}', as there is at least one process running inside the product's "
                      "folder. Running processes:",
                      m_productId.str());
        for (const auto& process : running) {
            Logger::Info("PID: {}, path: {}", process.pid(), process.command());
        }
        emit gameUninstallFailure(m_productId, ProductOperationResult::FailedRunningProcess);
        return false;
    }
    const bool cloudEnabled = tolvan::cloud_storage::isCloudStorageEnabled(
        configuration.isCloudSavesSupported(), installed->settings.cloudStorageEnabled,
        tolvan::preferences::Preferences::Instance().featureCloudSaves());
    if (configuration.cloudSaves() &&
        syncCloudStorage(authorization, *configuration.cloudSaves(), *installed, cloudEnabled)) {
        emit gameUninstallFailure(m_productId, resultOfAbort());
        return false;
    }
    return true;
}

std::unique_ptr<tolvan::product_management::ProductLock> UninstallProductTask::lockWhenFree()
{
    bool told = false;
    while (!m_abortSignal) {
        try {
            // The handle is neither copied nor moved: it is made in place.
            return std::unique_ptr<tolvan::product_management::ProductLock>(
                new tolvan::product_management::ProductLock(tolvan::product_management::ProductLocker::Instance().lock(
                    m_productId, "UninstallProductTask", uninstallLockTry)));
        } catch (const tolvan::product_management::ProductLockError& error) {
            // The uninstall was said to run: it waits for the holder instead of being dropped, and a
            // stop ends the wait.
            if (!told) {
                Logger::Info("The uninstallation of product '{}' waits for the product: {}", m_productId.str(),
                             tolvan::error_handling::shortErrorMessage(error));
                told = true;
            }
        }
    }
    emit gameUninstallFailure(m_productId, resultOfAbort());
    return nullptr;
}

void UninstallProductTask::uninstallLocked(const std::string& workingFolder)
{
    // The game's files first, then the product's lock, as every task takes them: a task that holds
    // the lock never waits for the files, so neither waits for the other here.
    // From here until the files are gone no launch through the client starts the game; one that
    // began since the check above, or a process started meanwhile, keeps an installed game. (An
    // interrupted installation goes whatever runs from its folder: it is no game yet.)
    const bool installed = tolvan::product_management::InstalledProducts::Instance().hasProduct(m_productId);
    const auto runs = [&workingFolder, installed] {
        return installed && !workingFolder.empty() &&
               !tolvan::process_launching::processesRunningFrom(workingFolder).empty();
    };
    const auto startedMeanwhile = [this] {
        Logger::Error("Cannot uninstall product '{}': the game was started meanwhile.", m_productId.str());
        emit gameUninstallFailure(m_productId, ProductOperationResult::FailedRunningProcess);
    };
    if (!m_files) {
        m_files = tolvan::product_management::GameFileWriters::Instance().tryClaim(
            m_productId, tolvan::product_management::GameFileWriter::Uninstall, runs);
    }
    if (!m_files) {
        startedMeanwhile();
        return;
    }
    const auto lock = lockWhenFree();
    if (!lock) {
        return;
    }
    // Read again under the lock: the folder removed is the one the record names now, and the one
    // read before the wait; a record that names another copy now keeps both.
    const auto record = tolvan::product_management::InstalledProducts::Instance().tryProduct(m_productId);
    if (installed && (!record || !tolvan::task::internals::sameFolder(record->installPath(), workingFolder))) {
        Logger::Error("Cannot uninstall product '{}': its record names another folder now ('{}', not '{}'); nothing "
                      "is removed.",
                      m_productId.str(), record ? record->installPath() : std::string(), workingFolder);
        emit gameUninstallFailure(m_productId, ProductOperationResult::AbortOnUserRequest);
        return;
    }
    if (runs()) {
        // Held since the decision, no launch through the client began; a program started
        // outside it keeps the game all the same.
        m_files.reset();
        startedMeanwhile();
        return;
    }
    const std::string supportRoot = tolvan::preferences::Preferences::Instance().supportPath();
    const std::string support = tolvan::content_system::supportPrefix(supportRoot, m_productId);
    if (workingFolder.empty()) {
        // An empty folder would name the working directory: only the product's support folder goes.
        Logger::Warning("Product '{}' has no installation folder; no game files are removed.", m_productId.str());
        if (!tolvan::file_system::removeTreeBelowRoot(supportRoot, support)) {
            Logger::Warning("Could not remove support path: '{}'.", support);
        }
        emit gameUninstallSuccess(m_productId);
        return;
    }
    try {
        // The folder goes only once it is proven the one the client installed: a copy the record
        // was moved to, a folder of the user's of the same name, a link or a folder of an older
        // client stay, and the game leaves the library all the same, told which folder stayed.
        tolvan::product_modification::ManageProduct manageProduct;
        const auto removal = manageProduct.uninstall(m_productId, Poco::Path(workingFolder),
                                                     tolvan::fundamentals::nullOpt, Poco::Path(support), m_removeSaves);
        if (removal.leftOnTheDisk()) {
            m_leftFolder = tolvan::product_modification::leftGameFolderText(workingFolder, removal);
        }
    } catch (const std::exception& error) {
        Logger::Error("Uninstallation of product '{}' failed: {}", m_productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
        emit gameUninstallFailure(m_productId, ProductOperationResult::FailProductUninstalling);
        return;
    }
    emit gameUninstallSuccess(m_productId);
}

bool UninstallProductTask::syncCloudStorage(const tolvan::website_data::ProductAuthorization& authorization,
                                            const tolvan::product_management::CloudSavesConfiguration& configuration,
                                            const tolvan::product_management::InstalledProduct& installed,
                                            bool cloudEnabled)
{
    namespace communication_service = tolvan::protocols::communication_service;
    CloudSyncResult result = m_synchronizer.syncIfPossible(
        static_cast<tolvan::cloud_storage::CloudSyncAttribute>(uninstallSyncAttributes),
        tolvan::service_message_interchange::CloudSyncContext::Uninstall, m_productId,
        tolvan::fundamentals::Optional<unsigned long long>(installed.installationId()), authorization, configuration,
        installed.installPath(), static_cast<communication_service::SynchronizationPolicy>(0),
        static_cast<communication_service::SynchronizationModifierFlag>(uninstallSyncModifiers), cloudEnabled,
        std::chrono::minutes(0), m_abortSignal, {}, tolvan::website_data::UserDataMonitor::Instance().userId(),
        tolvan::preferences::ConfigurationProvider::instance().userActionCloudSynchronisation());
    if (result == CloudSyncResult::Conflict) {
        const CloudSyncResult resolution =
            m_synchronizer.waitForConflictResolution(m_productId, std::chrono::minutes(0), m_abortSignal);
        if (resolution == CloudSyncResult::TimeOut || resolution == CloudSyncResult::Aborted) {
            Logger::Warning("Failed to resolve cloud sync conflict before uninstalling product '{}': {}. Game will "
                            "not be uninstalled.",
                            m_productId.str(), resolution);
            return true;
        }
        result = resolution;
    }
    if (result == CloudSyncResult::QuotaExceeded) {
        m_pauseSignal.pause();
        tolvan::fundamentals::waitWhenPaused(m_pauseSignal, m_abortSignal);
    }
    return m_abortSignal;
}

}  // namespace TolvanClient
