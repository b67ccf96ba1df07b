/*
 * Carries out one product's installation from a request stored in the database. doWorkImpl claims
 * the game's files, then the product's lock, and reads the request again; installLocked then
 * prepares the folder, downloads, places the files and records the result. Both claims are dropped
 * before afterInstallation applies the cloud save steps. A stop is seen through m_abortSignal,
 * which is checked between steps and handed to the long calls. Success, a stop, an uninstall and a
 * failure each end in installFinishedEvent, while progress from the helpers is passed on as it
 * comes.
 */
#include "client_core/tasks/InstallProductTask.h"

#include "backend_apis/EventReporter.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/tasks/internals/GameFileClaims.h"
#include "client_core/tasks/internals/InstallationRecord.h"
#include "client_core/tasks/internals/TaskSteps.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "content_system/ContentPaths.h"
#include "content_system/GlobalDependenciesStore.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RepositoryManifest.h"
#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/Volumes.h"
#include "fundamentals/Constants.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseSignal.h"
#include "http/RequestSender.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResults.h"
#include "product_management/ProductSettings.h"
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
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/Product.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <Poco/Path.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>

namespace tolvan::task {

using content_system::ProgressUpdate;
using product_management::ProductOperationResult;
using product_management::ProductOperationResultWithParam;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using product_storage::tolvan_db::TolvanDb;
using scheduling::ProductOperationPhase;
using service_library::Logger;

namespace {

// What the locked part of an installation hands on to the steps after the lock is released.
struct InstallRunOutcome {
    // Starts as true so that each early way out counts as a stop. It is cleared in one place,
    // after installLocked has returned true.
    bool aborted = true;
    // The game's uninstall holds or took what the install was for: it ends without writing.
    bool uninstalling = false;
    // Filled once the request has been confirmed under the lock. The closing log line of
    // doWorkImpl dereferences it, which holds because that line is reached only after
    // installLocked succeeded with this target.
    fundamentals::Optional<product_management::ProductModificationTarget> target;
    unsigned generation = 0;
};

}  // namespace

InstallProductTask::InstallProductTask(fundamentals::ProductId productId, bool desktopShortcut,
                                       http::AuthenticatedRequestSender& requestSender,
                                       const fundamentals::PauseSignal& pauseSignal,
                                       cloud_storage::CloudSavesSynchronizer& synchronizer, std::uint64_t userId,
                                       std::uint16_t cloudSynchronisation)
    : QObject(nullptr), m_productId(std::move(productId)), m_desktopShortcut(desktopShortcut),
      m_requestSender(requestSender), m_pauseSignal(pauseSignal), m_synchronizer(synchronizer), m_userId(userId),
      m_cloudSynchronisation(cloudSynchronisation)
{
    Logger::Info("Created InstallProductTask for product '{}'.", m_productId.str());
}

InstallProductTask::~InstallProductTask()
{
    Logger::Debug("Destroying InstallProductTask for product '{}'.", m_productId.str());
}

fundamentals::ProductId InstallProductTask::productId() const
{
    return m_productId;
}

std::string InstallProductTask::idString() const
{
    return "InstallProductTask";
}

scheduling::AnonymousModeReaction InstallProductTask::reactionToAnonymousMode() const
{
    return scheduling::AnonymousModeReaction::Pause;
}

scheduling::SubSystemId InstallProductTask::subSystemId() const
{
    return scheduling::SubSystemId::installer;
}

bool InstallProductTask::isPeriodicallyScheduled() const
{
    return false;
}

// Losing the sign-in raises no stop here: in this file m_abortSignal is set by abort alone.
void InstallProductTask::onAuthLost() {}

// Only raises the signal and returns at once. The running work ends at its next check, and
// finishDueToAbort later turns the reason kept in the signal into the reported result.
void InstallProductTask::abort(fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
}

namespace {

// Asks on a thread of its own and reports every second how long the answer has been awaited
// (from 0), then that nothing is awaited any more, answered or not. The question itself sees the
// task's stop.
bool askReportingTheWait(const std::function<bool()>& ask,
                         const std::function<void(fundamentals::Optional<std::uint32_t>)>& report)
{
    const auto started = std::chrono::steady_clock::now();
    report(std::uint32_t{0});
    // The async launch policy forces a real thread; a deferred one would make wait_for return
    // "deferred" forever and the loop would never end. The future also waits for its thread when
    // destroyed, so if a report throws, the question is over before the variables it refers to go
    // away.
    auto answer = std::async(std::launch::async, ask);
    while (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        // Measured from the start time instead of counted per turn, so slow reports do not make
        // the figure lag. An answer that comes after 2.4 seconds gives reports of 0, 1 and 2, then
        // the empty one.
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
        report(static_cast<std::uint32_t>(waited));
    }
    // Must come before get(), which rethrows whatever the question threw. In the other order a
    // failed question would leave the last waiting time standing.
    report({});
    return answer.get();
}

}  // namespace

void InstallProductTask::emitProgress(ProductOperationPhase phase, float percent)
{
    emit progressEvent(ProgressUpdate{phase, percent, 0, 0});
}

// The block in the middle sets how long the claims last: on leaving it the lock goes first, then
// the files, so the cloud step and the reports after it run without them. The disk handlers stand
// before the std::exception one because they add the device to the result, which the general
// handler has no way to do.
void InstallProductTask::doWorkImpl()
{
    try {
        emitProgress(ProductOperationPhase::InstallStarted, 0);
        website_data::ProductAuthorization authorization(m_productId);
        InstallRunOutcome outcome;
        {
            // The game's files first, then the product's lock, as every task takes them (the
            // files for the folder of the set-up's target). A launch of the game is refused while
            // its files come; a process that runs from the folder already (a resumed install, a
            // game started by hand) is waited for.
            const auto made = storedRequest();
            // The first read of the request is made without the lock, just to learn which folder
            // to claim. Without a request nothing is claimed and the task takes the uninstall's
            // way out.
            auto files = !made ? internals::GameFiles{internals::GameFilesEnd::Uninstalling, nullptr}
                               : internals::claimGameFiles(m_productId, made->first.installationPath,
                                                           product_management::GameFileWriter::Install, m_abortSignal);
            if (files.end == internals::GameFilesEnd::Had) {
                // Short checks (an install command's "already installed?") hold the lock for a
                // moment: the task waits for them instead of failing the job.
                const auto lock = product_management::ProductLocker::Instance().lock(m_productId, "InstallProductTask",
                                                                                     installLockWait);
                // Read again under the lock: the request may have gone with the game's uninstall
                // or removal while the task waited for the files.
                const auto request = storedRequest();
                // The claim was made for the folder read first. If the request now names another
                // folder, the claim does not cover it, so the task ends as it does for a request
                // that is gone.
                if (!request || !internals::sameFolder(request->first.installationPath, made->first.installationPath)) {
                    files.end = internals::GameFilesEnd::Uninstalling;
                } else {
                    // The target is only read, so a reference into the request is enough. The
                    // state is copied because installLocked changes it and stores it again.
                    const product_management::ProductModificationTarget& target = request->first;
                    product_modification::ProductState state = request->second;
                    outcome.target = target;
                    Logger::Info("InstallProductTask for product '{}' ({}) starting installation to '{}'.",
                                 m_productId.str(), product_management::toText(target.buildIdentification),
                                 target.installationPath);
                    // A stop that came while waiting for the lock ends here, before the state is
                    // marked as installing.
                    if (!m_abortSignal && installLocked(target, state, lock, authorization, outcome.generation)) {
                        outcome.aborted = false;
                    }
                }
            }
            outcome.uninstalling = files.end == internals::GameFilesEnd::Uninstalling;
        }
        // Has to be asked before the aborted flag, which still holds its starting value of true in
        // this case. The other way round, an uninstall would be reported as a stop, with a reason
        // read from a signal that may never have been raised.
        if (outcome.uninstalling) {
            finishForTheUninstall();
            return;
        }
        if (outcome.aborted) {
            finishDueToAbort();
            return;
        }
        // Runs after the installation has been recorded, since it reads the product back from
        // InstalledProducts.
        afterInstallation(authorization);
        emit installFinishedEvent(ProductOperationResultWithParam(ProductOperationResult::Success));
        Logger::Info("InstallProductTask for product {} ({}, generation '{}') finished", m_productId.str(),
                     product_management::toText(outcome.target->buildIdentification), outcome.generation);
    } catch (const content_system_base::OutOfDiskSpaceError& error) {
        removeMadeFolderIfEmpty();
        // The log keeps the error's whole text (its root and trace); the reason is a person's line.
        Logger::Error("Error occurred while installing game {}: {}. Drive: {}", m_productId.str(), error.what(),
                      error.deviceName());
        emit installFinishedEvent(
            ProductOperationResultWithParam(TolvanClient::translateCurrentExceptionToProductOperationResult(),
                                            {{"path", error.deviceName()}, {"reason", error.message()}}));
    } catch (const content_system_base::DiskAccessError& error) {
        removeMadeFolderIfEmpty();
        // The log keeps the error's whole text (its root and trace); the reason is a person's line.
        Logger::Error("Error occurred while installing game {}: {}. Drive: {}", m_productId.str(), error.what(),
                      error.deviceName());
        emit installFinishedEvent(
            ProductOperationResultWithParam(TolvanClient::translateCurrentExceptionToProductOperationResult(),
                                            {{"path", error.deviceName()}, {"reason", error.message()}}));
    } catch (const std::exception& error) {
        // The files kept stay for the next start, which resumes the download from them.
        if (TolvanClient::failedForTheStop(m_requestSender, "install of product " + m_productId.str(), error)) {
            emit installFinishedEvent(ProductOperationResultWithParam(ProductOperationResult::ClientShutdown));
            return;
        }
        removeMadeFolderIfEmpty();
        Logger::Error("Error occurred while installing game {}: {}", m_productId.str(), error.what());
        emit installFinishedEvent(
            ProductOperationResultWithParam(TolvanClient::translateCurrentExceptionToProductOperationResult(),
                                            {{"reason", error_handling::shortErrorMessage(error)}}));
    }
}

// Expects the caller to hold the product's lock, which is passed along to recordInstallation.
// False means a stop and nothing else; failures leave as exceptions. The caller's state,
// authorization and generation are updated along the way, so after a false return they may be
// partly filled.
bool InstallProductTask::installLocked(const product_management::ProductModificationTarget& target,
                                       product_modification::ProductState& state,
                                       const product_management::ProductLock& lock,
                                       website_data::ProductAuthorization& authorization, unsigned& generation)
{
    const fundamentals::GameReleaseKey releaseKey(m_productId);
    emitProgress(ProductOperationPhase::GettingFileList, 0);
    // Stored before the folder is touched, so the database shows an installation under way from
    // the start. A later run can pick the request up again, because storedRequest turns away only
    // states that belong to an uninstall.
    state.setOperationState(ProductOperationState::Installing);
    {
        TolvanDb db("InstallProductTask::doWorkImpl product state store");
        db.session() << state;
        db.release();
    }
    if (m_abortSignal) {
        return false;
    }
    service_message_interchange::ClientServiceInterface clientService;
    prepareInstallationFolder(target.installationPath, clientService);
    if (m_abortSignal) {
        return false;
    }
    const content_system::RetrievedContents contents = download(target);
    // download returns empty contents when it was stopped, so this check must come before the
    // generation is read or the contents are used.
    if (m_abortSignal) {
        return false;
    }
    if (backend_apis::shouldReportEventsForProduct(m_productId)) {
        backend_apis::EventReporter::Instance().productInstallDownloadFinished(m_productId, m_userId);
    }
    generation = contents.targetContents.generation();
    if (m_abortSignal) {
        return false;
    }
    // Read from the database because the manifest that download worked with was local to it. For
    // contents of generation 2 or above this is the one download has just stored, provided it was
    // not empty.
    content_system::RepositoryManifest manifest = repositoryManifest();
    const product_management::ProductSettings settings =
        product_management::ProductSettings::storedSettingsOrDefault(releaseKey);
    // The files are all in place; the builds list, asked again for what is recorded with the game,
    // may take minutes while the content service stalls, and the line says so as it waits.
    const bool updatesDisabled = askReportingTheWait(
        [&] {
            return content_system::ProductRetrieval::latestProductInfo(
                       m_productId, content_system::BuildSelectionStrategy::Install, target.buildIdentification.branch,
                       settings.branchPassword, internals::buildIdOf(target.buildIdentification), m_abortSignal,
                       m_requestSender, manifest)
                .disableSync;
        },
        [this](fundamentals::Optional<std::uint32_t> seconds) {
            ProgressUpdate update{ProductOperationPhase::DownloadingFiles, 1, 0, 0};
            update.secondsWaitingForContentService = seconds;
            emit progressEvent(update);
        });
    if (m_abortSignal) {
        return false;
    }
    // An empty manifest is not written, so it cannot replace one stored earlier.
    if (!manifest.isEmpty()) {
        TolvanDb db("InstallProductTask::doWorkImpl store manifest");
        db.session() << manifest;
        db.release();
    }
    // The last check of the stop lies above. Once the files start to be put in place, this
    // function goes on through to the record unless something throws, so a late stop does not turn
    // a placed game into an unrecorded one here.
    install(target, contents, clientService);

    offline_products::MiniManifestContents miniManifest;
    try {
        // Reads back what the installation left in the folder, and the record below is built from
        // it. If it cannot be read, the Broken state is stored first and the same exception is
        // then thrown on, so doWorkImpl reports the failure.
        miniManifest = offline_products::MiniManifestContents(target.installationPath, m_productId, true);
    } catch (const std::exception&) {
        Logger::Error("InstallProductTask cannot read mini-manifest for product {}. Product is corrupt",
                      m_productId.str());
        state.setInstallationState(ProductInstallationState::Broken);
        TolvanDb db("InstallProductTask::doWorkImpl store state");
        db.session() << state;
        db.release();
        throw;
    }

    // Serves as the fallback for everything in the block below: an error while fetching the
    // configuration is logged as a warning and the installation is still recorded, with these
    // initial values if nothing replaced them.
    product_management::ProductConfiguration configuration(m_productId);
    try {
        TolvanDb db("InstallProductTask::doWorkImpl ProductConfigurationRetrieval");
        if (const auto stored = website_data::tryLoadAuthorisedProduct(db.session(), m_productId)) {
            // Handed back through the reference parameter before the request for the configuration
            // is made. If that request fails, the cloud step in afterInstallation still gets the
            // loaded values.
            authorization = *stored;
            const product_management::ProductConfiguration retrieved =
                website_data::ProductConfigurationRetrieval(m_requestSender, m_abortSignal)
                    .retrieve(db.session(), m_productId, stored->clientId(), stored->clientSecret());
            configuration = product_management::ProductConfiguration(
                m_productId, retrieved.cloudSaves(), retrieved.overlay(), retrieved.installation, retrieved.createdAt);
        } else {
            // A product without authorisation values installs with its stored configuration.
            Logger::Warning("Could not retrieve auth info for product '{}' during installation.", m_productId.str());
            if (sql_fundamentals::hasEntry(db.session(), configuration)) {
                db.session() >> configuration;
            }
        }
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("InstallProductTask failed to retrieve product configuration for '{}': {}", m_productId.str(),
                        error_handling::shortErrorMessage(error));
    }

    // Comes last because it gathers the results of the earlier steps: the mini-manifest, the
    // generation, the settings, the configuration and the answer about updates.
    internals::recordInstallation(internals::InstallationRecord{m_productId, miniManifest, target, generation, settings,
                                                                configuration, contents.targetContents,
                                                                updatesDisabled},
                                  state, lock);
    return true;
}

// Called from the failure handlers, not after a stop or an uninstall. An empty m_madeFolder means
// that this run noted no folder of its own, and the removal is then not even tried.
void InstallProductTask::removeMadeFolderIfEmpty()
{
    // Only the folder this install made, proven its own, and empty but for its mark goes: anything
    // in it (a download to resume, a file of the user's) stays, and so does a folder put in its place.
    if (!m_madeFolder.empty() &&
        product_modification::removeOwnGameFolder(m_productId, m_madeFolder, supportFolderOfTheGame(),
                                                  product_modification::GameFolderExtent::OnlyEmpty)
                .kind == product_modification::GameFolderRemoval::Kind::Removed) {
        Logger::Info("Removed the empty game folder '{}' that the failed install made.", m_madeFolder);
    }
    // Forgotten whether or not the folder went, so a second call does nothing.
    m_madeFolder.clear();
}

// Marking the folder and removing it both take the path from here. They have to agree, or the
// removal would look for the mark in a different place from where it was put.
std::string InstallProductTask::supportFolderOfTheGame() const
{
    return content_system::supportPrefix(preferences::Preferences::Instance().supportPath(), m_productId);
}

// Tries with the client's own rights first and turns to the service when that fails. On return the
// folder exists, is writable or has had its privileges fixed, and has been passed on for marking;
// otherwise a DiskAccessError names the device.
void InstallProductTask::prepareInstallationFolder(const std::string& path,
                                                   service_message_interchange::ClientServiceInterface& clientService)
{
    bool created = true;
    std::string reason;
    std::error_code existing;
    // Asked before the creation, since afterwards the folder would exist in either case. The
    // overload with an error code keeps a failed check from throwing.
    const bool existed = std::filesystem::exists(path, existing);
    try {
        file_system::createDirectory(file_system::Path(path));
        if (!existed) {
            m_madeFolder = path;
        }
    } catch (const file_system::DirectoryError& error) {
        created = false;
        reason = error.message();
        Logger::Info("Failed creating directory {} - attempting to use service. {}", path, reason);
    }
    if (!created) {
        if (!clientService.createDirectory(path)) {
            // The user reads why (a read-only file system, no space, a file in the way).
            throw content_system_base::DiskAccessError("Could not create directories for " + path + ": " + reason,
                                                       internals::deviceNameOf(path));
        }
        // A folder created through the service has its privileges fixed without a test. The branch
        // below tests first, so the service is called there only when the client cannot write to
        // the folder.
        if (!clientService.fixPrivileges(path)) {
            throw content_system_base::DiskAccessError("Could not fix directory privileges for " + path,
                                                       internals::deviceNameOf(path));
        }
    } else if (!file_system::canWrite(path, file_system::FileClass::User) && !clientService.fixPrivileges(path)) {
        // The client's own user is the one that writes the game's files: group and others need not.
        throw content_system_base::DiskAccessError(
            fmt::format("Failed to fix incorrect permissions for the created install directory '{}'.", path),
            internals::deviceNameOf(path));
    }
    // The folder is the install's own when it made it or found it empty (or marked it before, for
    // a resumed install): only such a folder is ever removed by the client.
    product_modification::markGameFolderAsOwn(m_productId, path, supportFolderOfTheGame(), !existed);
}

// Fetches the product's files into the target folder and returns what was retrieved, or empty
// contents after a stop. The manifest and settings are loaded first because the fetch takes both.
content_system::RetrievedContents
InstallProductTask::download(const product_management::ProductModificationTarget& target)
{
    content_system::ProductContents redistributables;
    for (const auto& dependency : content_system::retrieveGlobalDependencies()) {
        if (!dependency.isScriptInterpreter()) {
            // A script interpreter is offered only if its check gave an answer and that answer was
            // yes. With no answer or a no it is left out of the list and the download goes on
            // without it.
            redistributables.addDependency(dependency);
        } else if (const auto verified = content_system::verifyDependency(
                       dependency, fundamentals::constants::defaultDependenciesSecurePath, m_abortSignal);
                   verified && *verified) {
            redistributables.addDependency(dependency);
        }
        // Looked at for each dependency, because the check above takes the same signal and a
        // stopped check must not be read as a finished list.
        if (m_abortSignal) {
            return {};
        }
    }
    content_system::ProductRetrieval retrieval;
    // A direct connection passes the signal on at once in the emitting thread. A queued one would
    // wait for an event loop while this thread is busy inside the fetch. The connections end with
    // the local retrieval object.
    connect(&retrieval, &content_system::ProductRetrieval::progressEvent, this, &InstallProductTask::progressEvent,
            Qt::DirectConnection);
    connect(&retrieval, &content_system::ProductRetrieval::downloadSizesCalculationEvent, this,
            &InstallProductTask::downloadSizesCalculationEvent, Qt::DirectConnection);
    // Begins blank, and the result of the lookup is ignored on purpose: a product with nothing
    // stored simply starts from the blank manifest.
    content_system::RepositoryManifest manifest(m_productId, "", "");
    product_management::ProductSettings settings{fundamentals::GameReleaseKey(m_productId)};
    {
        TolvanDb db("InstallProductTask::download");
        (void)sql_fundamentals::retrieveIfStored(db.session(), manifest);
        db.session() >> settings;
        db.release();
    }
    const auto& build = target.buildIdentification;
    content_system::RetrievedContents contents = retrieval.fetchProductForInstall(
        m_productId, build.language, build.dlcs, target.installationPath, m_abortSignal, m_pauseSignal,
        internals::buildIdOf(build), build.branch, settings.branchPassword, redistributables, m_requestSender, manifest,
        preferences::ConfigurationProvider::instance().downloadOrderRandomization()
            ? preferences::DownloadOrderRandomization::On
            : preferences::DownloadOrderRandomization::Off);
    if (m_abortSignal) {
        return {};
    }
    // Contents of generation 1 store nothing. For generation 2 a filled manifest is written, for
    // repositoryManifest to read later, while an empty one only gives a warning and leaves the
    // database as it was.
    if (contents.targetContents.generation() >= 2) {
        if (manifest.isEmpty()) {
            Logger::Warning("Repository manifest shouldn't be empty before storing to the DB.");
        } else {
            TolvanDb db("InstallProductTask::download Store");
            db.session() << manifest;
            db.release();
        }
    }
    return contents;
}

// Gives back a blank manifest when none is stored, so the caller has to test isEmpty before
// writing it.
content_system::RepositoryManifest InstallProductTask::repositoryManifest()
{
    content_system::RepositoryManifest manifest(m_productId, "", "");
    TolvanDb db("InstallProductTask::repositoryManifest");
    (void)sql_fundamentals::retrieveIfStored(db.session(), manifest);
    db.release();
    return manifest;
}

// Puts the downloaded contents in place. It takes the pause signal but not the abort signal, and
// its progress goes straight to this task's own listeners, as in download.
void InstallProductTask::install(const product_management::ProductModificationTarget& target,
                                 const content_system::RetrievedContents& contents,
                                 service_message_interchange::ClientServiceInterface& clientService)
{
    product_modification::ManageProduct manager;
    connect(&manager, &product_modification::ManageProduct::progressEvent, this, &InstallProductTask::progressEvent,
            Qt::DirectConnection);
    const Poco::Path installation(target.installationPath);
    manager.install(
        installation, installation,
        Poco::Path(content_system::supportPrefix(preferences::Preferences::Instance().supportPath(), m_productId)),
        Poco::Path(fundamentals::constants::defaultTolvanDownloadsPath),
        Poco::Path(fundamentals::constants::defaultDependenciesSecurePath), true, contents, m_desktopShortcut,
        m_pauseSignal, clientService);
}

// Works on the recorded product instead of values handed over by installLocked, so that must have
// finished first. The save workaround for particular product ids is applied before the
// synchronisation. Products whose configuration has no cloud saves skip the latter.
void InstallProductTask::afterInstallation(const website_data::ProductAuthorization& authorization)
{
    if (product_management::halvorn3CloudSaveMergeHackIds().contains(m_productId)) {
        Logger::Info("The Halvorn 3 (non-GOTY) installation detected: will apply the cloud save workaround.");
        product_management::applyHalvorn3CloudSaveMergeHack();
    } else {
        Logger::Debug("Won't apply The Halvorn 3 cloud save workaround.");
    }
    const product_management::InstalledProduct installed =
        product_management::InstalledProducts::Instance().product(m_productId);
    if (installed.configuration.cloudSaves()) {
        internals::synchroniseCloudSaves(
            internals::CloudSyncStep{m_synchronizer, service_message_interchange::CloudSyncContext::Install, installed,
                                     authorization, m_abortSignal, m_userId, m_cloudSynchronisation},
            [this](ProductOperationPhase phase, float percent) { emitProgress(phase, percent); }, 100);
    }
}

// Needs both entries: a target without a state counts as no request, and the state is not looked
// up when the target is missing. doWorkImpl calls this twice, before and after it waits, and
// compares the folders of the two answers.
fundamentals::Optional<std::pair<product_management::ProductModificationTarget, product_modification::ProductState>>
InstallProductTask::storedRequest() const
{
    product_management::ProductModificationTarget target(m_productId);
    product_modification::ProductState state(m_productId);
    TolvanDb db("InstallProductTask::doWorkImpl target & state retrieval");
    const bool stored = sql_fundamentals::retrieveIfStored(db.session(), target) &&
                        sql_fundamentals::retrieveIfStored(db.session(), state);
    db.release();
    // The set-up stores both; the game's uninstall or its removal from the library takes them, or
    // marks the state, before it lets the files go.
    if (!stored || product_modification::isUninstalling(state.operationState())) {
        return {};
    }
    return std::make_pair(std::move(target), std::move(state));
}

void InstallProductTask::finishForTheUninstall()
{
    // Nothing was written: what becomes of the game is its uninstall's, which tells it.
    Logger::Info("InstallProductTask for product {} ends without writing: the game is being uninstalled.",
                 m_productId.str());
    emit installFinishedEvent(ProductOperationResultWithParam(ProductOperationResult::FailProductUninstalling));
}

// Also reached when the claim of the game's files ended in neither Had nor Uninstalling. The
// result depends on the reason held in the signal, so a shutdown and a stop for another reason can
// be told apart by the listener.
void InstallProductTask::finishDueToAbort()
{
    Logger::Info("Abort occurred while installing game {}.", m_productId.str());
    emit installFinishedEvent(ProductOperationResultWithParam(
        product_management::productOperationResultFromAbortReason(m_abortSignal.reason())));
}

}  // namespace tolvan::task
