/*
 * Brings an installed game to a target build, language or DLC set, or repairs it, and reports how
 * that ended through `updateFinishedEvent`. `doWorkImpl` works out the kind of operation, takes
 * the game's files and then the product's lock, and reads the game's record again through
 * `gameGone` before `updateLocked` does the work. That step settles the target, works out what is
 * installed, downloads, changes the files and stores the new records, in that order. `m_target` is
 * filled in along the way and `m_installed` holds the old record until the files are in place, so
 * later steps rely on earlier ones. A stop is noticed through `m_abortSignal` between the steps
 * and inside the calls that are handed the signal.
 */
#include "client_core/tasks/UpdateProductTask.h"

#include "client_application/DlcSelection.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/tasks/internals/GameFileClaims.h"
#include "client_core/tasks/internals/TaskSteps.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "content_system/AvailableProductLanguages.h"
#include "content_system/ContentPaths.h"
#include "content_system/GlobalDependenciesStore.h"
#include "content_system/InstalledFilesDeserializationFlags.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/LanguageSelection.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RepositoryManifest.h"
#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/Constants.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/PauseSignal.h"
#include "http/RequestSender.h"
#include "offline_products/FileHashDb.h"
#include "offline_products/MiniManifestContents.h"
#include "operating_system/OperatingSystemErrors.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductOperationResults.h"
#include "product_modification/GameFolderOwnership.h"
#include "product_modification/ManageProduct.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Path.h>
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <string>

namespace tolvan::task {

using content_system::ProductContents;
using content_system::ProgressUpdate;
using product_management::ProductOperationResult;
using product_management::ProductOperationResultWithParam;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using product_storage::tolvan_db::TolvanDb;
using scheduling::ProductOperationPhase;
using service_library::Logger;

// The first difference found decides: language before DLCs, DLCs before `verify`. A repair that
// goes from English to German and also adds a DLC is a LanguageChange; with the same language and
// DLCs it is Repairing. Build numbers are not compared, so a plain move to another build is
// Updating. The result is only what gets recorded and reported: whether files are verified depends
// on `m_verify`, whatever kind comes out here.
ProductOperationState kindOfOperation(const product_management::ProductBuildIdentification& installed,
                                      const product_management::ProductBuildIdentification& target, bool verify)
{
    if (!(target.language == installed.language)) {
        return ProductOperationState::LanguageChange;
    }
    if (target.dlcs != installed.dlcs) {
        return ProductOperationState::DlcChange;
    }
    return verify ? ProductOperationState::Repairing : ProductOperationState::Updating;
}

// `contents` is what the detection works from and the result is what it found on the disk. The
// scan is handed the abort signal, so after a stop its result may be incomplete: the callers look
// at the signal before they use or store it.
ProductContents scanInstalledFiles(const ProductContents& contents, const std::string& installationPath,
                                   const std::string& supportPath, bool rehash, const fundamentals::PauseSignal& pause,
                                   const fundamentals::AbortSignal& abort)
{
    Logger::Warning("Scanning ({}) installation directory of {} ('{}') during verify/repair to detect any installed "
                    "files.",
                    rehash ? "with rehashing" : "without rehashing", contents.productId().str(), installationPath);
    ProductContents detected = offline_products::detectInstalledFiles(
        Poco::Path(installationPath), Poco::Path(supportPath),
        Poco::Path(fundamentals::constants::defaultTolvanDownloadsPath), contents, abort, pause, rehash);
    Logger::Info("Found {} files for product '{}'.", detected.filesCount(), contents.productId().str());
    return detected;
}

// Changes `contents` in place and returns just the dependencies that were missing from it. With A
// in `contents` and A and B among the global ones, `contents` ends with A and B and the result
// holds B. An entry whose name is already there is kept as it is.
ProductContents addGlobalDependencies(ProductContents& contents)
{
    ProductContents added;
    for (const auto& dependency : content_system::retrieveGlobalDependencies()) {
        if (!contents.hasDependency(dependency.name())) {
            contents.addDependency(dependency);
            added.addDependency(dependency);
        }
    }
    return added;
}

// The task works on its own copy of the installed product, which `updateLocked` later turns into
// the new record. The target starts out in the folder the game is in now. `m_authorization` and
// `m_configuration` carry nothing but the product's id until `updateLocked` loads them.
UpdateProductTask::UpdateProductTask(const product_management::InstalledProduct& installed,
                                     const product_management::ProductBuildIdentification& target,
                                     http::AuthenticatedRequestSender& requestSender,
                                     const fundamentals::PauseSignal& pauseSignal, bool verify,
                                     cloud_storage::CloudSavesSynchronizer& synchronizer, unsigned long long userId,
                                     unsigned short cloudSynchronisation)
    : QObject(nullptr), m_installed(installed), m_target(target, installed.installPath()),
      m_requestSender(requestSender), m_pauseSignal(pauseSignal), m_verify(verify), m_synchronizer(synchronizer),
      m_userId(userId), m_cloudSynchronisation(cloudSynchronisation), m_authorization(installed.productId()),
      m_configuration(installed.productId())
{
    Logger::Info("Created UpdateProductTask for product {}{}: {}", installed.productId().str(),
                 verify ? " [verify/repair]" : "", product_management::toText(target));
}

UpdateProductTask::~UpdateProductTask()
{
    Logger::Debug("Destroying UpdateProductTask for product {}", m_installed.productId().str());
}

fundamentals::ProductId UpdateProductTask::productId() const
{
    return m_installed.productId();
}

std::string UpdateProductTask::idString() const
{
    return "UpdateProductTask";
}

// Pause, where the uninstall task answers Continue: the build information, the download and the
// configuration of this task are all requested through the authenticated sender.
scheduling::AnonymousModeReaction UpdateProductTask::reactionToAnonymousMode() const
{
    return scheduling::AnonymousModeReaction::Pause;
}

scheduling::SubSystemId UpdateProductTask::subSystemId() const
{
    return scheduling::SubSystemId::installer;
}

bool UpdateProductTask::isPeriodicallyScheduled() const
{
    return false;
}

void UpdateProductTask::onAuthLost() {}

// Sets the signal and returns; the work ends at its next look at it. The last such look in
// `updateLocked` comes just before `updateProduct`, and `ManageProduct::update` is not handed the
// signal. A stop that arrives while the game's files are being changed therefore does not make
// `updateLocked` return false.
void UpdateProductTask::abort(fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
}

void UpdateProductTask::emitProgress(ProductOperationPhase phase, float first, float second, float third)
{
    emit progressEvent(ProgressUpdate{phase, first, second, third});
}

// Worked out anew on each call from the target's folder and the preferences.
// `makeDownloadDirectory`, `downloadUpdate` and `updateProduct` must all get the same answer, so
// `m_target.installationPath` may not take another value before `updateProduct` has read this one.
std::string UpdateProductTask::downloadFolder() const
{
    return content_system::updateDownloadPathForProduct(m_target.installationPath, productId(),
                                                        preferences::Preferences::Instance().temporaryUpdatePath());
}

std::string UpdateProductTask::supportFolder() const
{
    return content_system::supportPrefix(preferences::Preferences::Instance().supportPath(), productId());
}

// Uses a database session of its own, so that an intermediate state is written before the next
// step begins. The state at the end of a successful update goes through the session that also
// stores the product's record instead.
void UpdateProductTask::storeState(const product_modification::ProductState& state, const std::string& sessionName)
{
    TolvanDb db(sessionName);
    db.session() << state;
    db.release();
}

// Each way out of here, the early returns as well as the handlers, emits `updateFinishedEvent`, so
// whoever waits for the task learns of its end. A new early return has to do the same.
void UpdateProductTask::doWorkImpl()
{
    emitProgress(ProductOperationPhase::InstallStarted, 0, 0, 0);
    // Decided before the try, so that the handlers can report it, and before `updateLocked`
    // adjusts the target. If German was asked for on an English game and the target build falls
    // back to English, the operation is still recorded as a LanguageChange.
    const ProductOperationState kind =
        kindOfOperation(m_installed.buildIdentification, m_target.buildIdentification, m_verify);
    const fundamentals::ProductId id = productId();
    try {
        // `latestProductInfo` and `updateProduct` are both given this one object. `downloadUpdate`
        // loads another from the database for the fetch and stores that one.
        content_system::RepositoryManifest manifest = repositoryManifest();
        Outcome outcome;
        bool updated = false;
        // Has three meanings: no value lets the update go on, an empty string says the game's
        // uninstall has it or it is no longer installed, and a text is the reason to stop. Test
        // whether there is a value, not whether the string is empty.
        fundamentals::Optional<std::string> gone;
        {
            // The game's files first, then the product's lock, as every task takes them. The
            // game's files stay as they are while a process of the game runs: the update waits for
            // its end, and launches through the client are refused until the update ends.
            auto files = internals::claimGameFiles(id, m_installed.installPath(),
                                                   product_management::GameFileWriter::Update, m_abortSignal,
                                                   [this](const std::string& holder) { emit holderEvent(holder); });
            // An end other than Uninstalling or Had leaves `gone` without a value and `updated`
            // false, so it is reported further down as an abort.
            if (files.end == internals::GameFilesEnd::Uninstalling) {
                gone = std::string();
            } else if (files.end == internals::GameFilesEnd::Had) {
                // Declared after `files` and in an inner scope, so the lock is let go before the
                // files are. Both are gone before the cloud synchronisation and the success event
                // further down, whose receivers therefore run without this task's lock.
                const auto lock = product_management::ProductLocker::Instance().lock(
                    id, "Updating Product", static_cast<unsigned char>(10), std::chrono::milliseconds(1000));
                // The record the task was made from, read again now that the task holds the game:
                // a wait for the files may have outlasted the game's uninstall, or its record may
                // name another copy now.
                product_modification::ProductState state(id);
                // Also loads `state` from the database. `updateLocked` changes and stores that
                // same object, so it may not run before this call.
                gone = gameGone(state);
                if (!gone) {
                    updated = updateLocked(kind, state, manifest, lock, outcome);
                }
            }
        }
        // Looked at before `updated`, which is false in this case too: the other way round, a game
        // taken by its uninstall would be reported as an abort.
        if (gone) {
            finishWithoutWriting(*gone);
            return;
        }
        if (!updated) {
            finishDueToAbort();
            return;
        }
        // `updateLocked` has to come first, since it loads the configuration and the authorisation
        // used here. Only a repair synchronises the saves, and it does so after the new records
        // are stored.
        if (m_verify && m_configuration.cloudSaves()) {
            internals::synchroniseCloudSaves(
                internals::CloudSyncStep{m_synchronizer, service_message_interchange::CloudSyncContext::Repair,
                                         m_installed, m_authorization, m_abortSignal, m_userId, m_cloudSynchronisation},
                [this](ProductOperationPhase phase, float value) { emitProgress(phase, value, 0, 0); }, 1.0F);
        }
        // The number is that of the files downloaded, not of the files in the game, and is given
        // for a repair only. With 12 files fetched, a repair reports 12 and an update 0.
        emit updateFinishedEvent(outcome.finalOperation,
                                 ProductOperationResultWithParam(ProductOperationResult::Success),
                                 m_verify ? outcome.fileCount : 0ULL);
        Logger::Info("UpdateProductTask from ({}, gen '{}') to ({}, gen '{}') finished {}.", outcome.installedText,
                     outcome.installedGeneration, product_management::toText(m_installed.buildIdentification),
                     outcome.expectedGeneration, m_verify ? "verify/repair" : "updating");
    } catch (const product_modification::GameFolderGoneError& error) {
        // Nothing was written, and the state is what it was: the update fails with the reason, and
        // the folder is not made again.
        Logger::Error("UpdateProductTask for product {} ends without writing: {}.", id.str(), error.message());
        emit updateFinishedEvent(
            ProductOperationState::Nothing,
            ProductOperationResultWithParam(ProductOperationResult::FailDiskAccessProblem,
                                            {{"path", m_installed.installPath()}, {"reason", error.message()}}),
            0ULL);
    } catch (const content_system_base::OutOfDiskSpaceError& error) {
        Logger::Error("Error occurred while updating game {}: {}. Drive: {}", id.str(), error.message(),
                      error.deviceName());
        // The translation looks at the exception being handled, so it must be called inside the
        // handler. `path` is the name of the drive here, while for a folder that is gone it is the
        // game's folder. The two sizes let the receiver tell how much space is missing: 500
        // required and 200 available means 300 short.
        emit updateFinishedEvent(
            kind,
            ProductOperationResultWithParam(TolvanClient::translateCurrentExceptionToProductOperationResult(),
                                            {{"path", error.deviceName()},
                                             {"requiredSize", static_cast<std::uint64_t>(error.requiredSpace())},
                                             {"availableSize", static_cast<std::uint64_t>(error.freeSpace())},
                                             {"reason", error.message()}}),
            0ULL);
    } catch (const content_system_base::DiskAccessError& error) {
        Logger::Error("Error occurred while updating game {}: {}. Drive: {}", id.str(), error.message(),
                      error.deviceName());
        emit updateFinishedEvent(
            kind,
            ProductOperationResultWithParam(TolvanClient::translateCurrentExceptionToProductOperationResult(),
                                            {{"path", error.deviceName()}, {"reason", error.message()}}),
            0ULL);
    } catch (const std::exception& error) {
        // An error that comes from the client's stop is told as ClientShutdown with no operation,
        // not as a failed update. Only this last handler asks, so an error of the disk caught
        // above is reported as such even during a stop.
        if (TolvanClient::failedForTheStop(m_requestSender, "update of product " + id.str(), error)) {
            emit updateFinishedEvent(ProductOperationState::Nothing,
                                     ProductOperationResultWithParam(ProductOperationResult::ClientShutdown), 0ULL);
            return;
        }
        Logger::Error("Error occurred while updating game {}: {}.", id.str(), error_handling::shortErrorMessage(error));
        emit updateFinishedEvent(
            kind,
            ProductOperationResultWithParam(TolvanClient::translateCurrentExceptionToProductOperationResult(),
                                            {{"reason", error_handling::shortErrorMessage(error)}}),
            0ULL);
    }
}

// The caller must hold the game's files and the product's lock, and `state` must have been loaded.
// Returns true once the new records are stored and false after a stop; failures are thrown. A
// false return puts nothing back: an operation or installation state stored by then stays in the
// database.
bool UpdateProductTask::updateLocked(ProductOperationState kind, product_modification::ProductState& state,
                                     content_system::RepositoryManifest& manifest,
                                     const product_management::ProductLock& lock, Outcome& outcome)
{
    const fundamentals::ProductId id = productId();
    const fundamentals::GameReleaseKey releaseKey(id);
    // A reference into `m_target`: the language, DLCs and build settled below are what
    // `expectedContents`, `downloadUpdate` and the stored records then use.
    auto& target = m_target.buildIdentification;
    makeDownloadDirectory();
    const content_system::LatestProductInfo information = content_system::ProductRetrieval::latestProductInfo(
        id, content_system::BuildSelectionStrategy::Update, target.branch, m_installed.settings.branchPassword,
        internals::buildIdOf(target), m_abortSignal, m_requestSender, manifest);
    if (m_abortSignal) {
        return false;
    }
    // Kept for the end of the update, where it decides between Installed and
    // InstalledUpdatedOutsideClient.
    m_updatesDisabled = information.disableSync;
    // The target names the folder the game is in: a move to the folder of the manifest's name is
    // decided by the move itself, once the files are in place, and only its outcome is recorded.
    m_target.installationPath = m_installed.installPath();
    const fundamentals::language::Language chosen =
        content_system::selectLanguage(target.language, information.languages.productLanguages(id));
    if (!(chosen == target.language)) {
        Logger::Warning("The requested language, '{}', does not exist in target build ({}) of product '{}'. Falling "
                        "back to language '{}'.",
                        target.language.code(), target.buildId ? std::to_string(*target.buildId) : "<NULL>", id.str(),
                        chosen.code());
        target.language = chosen;
    }
    // The game's own id is listed beside those of its DLCs and must not be offered as one. For
    // game 10 with the ids 10, 11 and 12, the choice is made from 11 and 12.
    std::set<fundamentals::ProductId> offered = information.languages.productIds();
    offered.erase(id);
    target.dlcs = client_application::selectDlcsDuringUpdate(releaseKey, target.dlcs, offered);
    emit selectedDlcs(target.dlcs);

    // Needs the language and DLCs settled above, and gives the build that the target is fixed to
    // below.
    const ProductContents expected = expectedContents();
    outcome.expectedGeneration = expected.generation();
    if (m_abortSignal) {
        return false;
    }
    // The target may have named no build so far. From here on it names the one just looked up: if
    // that is 5012, the download asks for 5012 as well, and the stored target says the same. The
    // abort check comes first so that the build id of an unfinished lookup is not taken over.
    target.buildId = static_cast<unsigned long long>(expected.buildId());
    // Remembered for the case that the folder disappears during the update, where the state must
    // become what it was before the task.
    const ProductOperationState rememberedOperation = state.operationState();
    state.setOperationState(kind);
    storeState(state, "UpdateProductTask::doWorkImpl update operation state");
    if (m_abortSignal) {
        return false;
    }
    emitProgress(ProductOperationPhase::ScanningInstalledFiles, 0, 0, 0);
    storeModificationTarget(information.languages, information.productNames);

    const ProductContents installed = installedContents(expected);
    // Turned into text now, because `updatedTo` replaces the build in `m_installed` later and the
    // closing log line still has to name the old one.
    outcome.installedText = product_management::toText(m_installed.buildIdentification);
    outcome.installedGeneration = installed.generation();
    Logger::Info("UpdateProductTask from ({}, gen '{}') to ({}, gen '{}') starting {}.", outcome.installedText,
                 outcome.installedGeneration, product_management::toText(target), outcome.expectedGeneration,
                 m_verify ? "verify/repair" : "update");
    if (m_abortSignal) {
        return false;
    }
    const content_system::RetrievedContents retrieved = downloadUpdate(installed);
    outcome.fileCount = retrieved.downloadContents.filesCount();
    if (m_abortSignal) {
        return false;
    }
    // A process started outside the client meanwhile holds the files as well.
    if (!internals::waitUntilNoProcessRunsFrom(id, m_installed.installPath(), m_abortSignal)) {
        return false;
    }
    // The game is marked unplayable in the database before the first of its files is changed. If
    // the client ends halfway through, the next start then finds the mark instead of a state that
    // claims a complete game.
    const ProductInstallationState remembered = state.installationState();
    state.setInstallationState(ProductInstallationState::UpdatingUnplayable);
    storeState(state, "UpdateProductTask::doWorkImpl store state");
    if (m_abortSignal) {
        return false;
    }
    try {
        // The result is the folder the game is in afterwards, which may be another one. It is
        // assigned only on success: when the update throws, `m_target` keeps the old folder.
        m_target.installationPath = updateProduct(installed, retrieved, manifest);
    } catch (const operating_system::FileLockingError&) {
        Logger::Info("Unable to lock file(s) during updating. Reverting game state to {}", remembered);
        // Only the installation state is put back, for example from UpdatingUnplayable to
        // Installed; the operation state stays the one of this update. The exception goes on to
        // `doWorkImpl`, which reports the failure.
        state.setInstallationState(remembered);
        storeState(state, "UpdateProductTask::doWorkImpl store restored state");
        throw;
    } catch (const std::exception&) {
        // While the folder is still there, UpdatingUnplayable stays stored, since the update may
        // have stopped between two files and the game may be a mix of two builds.
        if (product_modification::gameFolderExists(m_installed.installPath())) {
            throw;
        }
        // The user moved or removed the folder while the update ran: it is not made again, and
        // the game's state is what it was before the update, for the next check to decide on.
        state.setInstallationState(remembered);
        state.setOperationState(rememberedOperation);
        storeState(state, "UpdateProductTask::doWorkImpl store state of a gone folder");
        throw product_modification::GameFolderGoneError(m_installed.installPath());
    }
    // Read before it is cleared, as the success event has to name the operation that ran. The
    // cleared value reaches the database with the final state, or together with Broken when the
    // mini-manifest cannot be read.
    outcome.finalOperation = state.operationState();
    state.setOperationState(ProductOperationState::Nothing);

    offline_products::MiniManifestContents miniManifest;
    try {
        // Read from the folder the update returned, since the game may have moved. The play tasks
        // and the title stored below come from it, so without it the game is recorded as Broken.
        miniManifest = offline_products::MiniManifestContents(m_target.installationPath, id, true);
    } catch (const std::exception&) {
        Logger::Error("UpdateProductTask cannot read mini-manifest for product {}. Product is corrupt", id.str());
        state.setInstallationState(ProductInstallationState::Broken);
        storeState(state, "UpdateProductTask::doWorkImpl exception handler");
        throw;
    }
    {
        // The new list is built from the manifest of the updated game, then the user's own entries
        // are added from the stored list. If the database holds A from the old manifest and the
        // custom B, and the new manifest has C, then C and B are written and A is dropped. Writing
        // the manifest's tasks alone would lose what the user added. Only the list of `m_userId`
        // is touched.
        sql_fundamentals::UserPlayTasks playTasks(releaseKey, m_userId);
        for (const sql_fundamentals::PlayTask& playTask :
             offline_products::convertMiniManifestToPlayTasks(miniManifest, releaseKey)) {
            playTasks.insert(playTask);
        }
        TolvanDb db("UpdateProductTask::doWorkImpl fetch current play tasks");
        sql_fundamentals::UserPlayTasks stored(releaseKey, m_userId);
        (void)sql_fundamentals::retrieveIfStored(db.session(), stored);
        for (const sql_fundamentals::PlayTask& playTask : stored.playTasks()) {
            if (playTask.type() == sql_fundamentals::PlayTaskType::Custom) {
                playTasks.append(playTask);
            }
        }
        db.session() << playTasks;
        db.release();
    }
    emitProgress(ProductOperationPhase::InstallComplete, 1, 1, 1);
    const ProductInstallationState finalState = m_updatesDisabled
                                                    ? ProductInstallationState::InstalledUpdatedOutsideClient
                                                    : ProductInstallationState::Installed;
    state.setInstallationState(finalState);
    // Changes the copy in memory; the database gets it with the final store below. From here on
    // `m_installed` describes the new build, so whatever needs the old one must come earlier.
    m_installed.updatedTo(m_target, preferences::Preferences::Instance().featureAutoUpdateGames());
    m_installed.setGeneration(retrieved.targetContents.generation());
    // The game's files are already updated, so a configuration that cannot be loaded is logged and
    // does not fail the task; the record then keeps the configuration it had. Without
    // authorisation data that recorded configuration is also used for the cloud synchronisation of
    // a repair.
    try {
        TolvanDb db("UpdateProductTask::doWorkImpl ProductConfigurationRetrieval");
        if (const auto stored = website_data::tryLoadAuthorisedProduct(db.session(), id)) {
            m_authorization = *stored;
            const product_management::ProductConfiguration retrievedConfiguration =
                website_data::ProductConfigurationRetrieval(m_requestSender, m_abortSignal)
                    .retrieve(db.session(), id, stored->clientId(), stored->clientSecret());
            m_configuration = retrievedConfiguration;
            m_installed.configuration = m_configuration;
        } else {
            Logger::Warning("Failed to retrieve auth info for product '{}' during update.", id.str());
            m_configuration = m_installed.configuration;
        }
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("UpdateProductTask failed to retrieve product configuration for '{}': {}", id.str(),
                        error_handling::shortErrorMessage(error));
    }
    // Title, record, file list and state go through one session. The state is written last: if an
    // earlier write throws, the finished state has not been written and the error goes to
    // `doWorkImpl`. `store` is passed the product's lock, so this has to happen while the caller
    // still holds it.
    TolvanDb db("UpdateProductTask::doWorkImpl state store");
    auto& session = db.session();
    session.lockWrite();
    internals::storeProductTitle(session, id, miniManifest.name);
    product_management::InstalledProducts::Instance().store(m_installed, lock, session);
    content_system::serializeInstalledFiles(retrieved.targetContents, db);
    state.setInstallationState(finalState);
    session << state;
    db.release();
    return true;
}

// The recorded file list is enough for an update, while a repair scans the disk again. Without a
// recorded base, or when the database fails, a scan takes the place of the record. After a stop
// the result may be empty or partial, so the caller has to look at the abort signal before it uses
// it.
ProductContents UpdateProductTask::installedContents(const ProductContents& expected)
{
    const fundamentals::ProductId id = productId();
    const std::string installationPath = m_installed.installPath();
    const std::string support = supportFolder();
    // Stores what a scan found in place of a missing record, so that a later run can start from
    // the recorded list. The scan of a repair that had a record is not stored here; `updateLocked`
    // writes the file list once the repair is done.
    const auto storeScan = [id](const ProductContents& scan, const std::string& sessionName) {
        Logger::Info("Found {} files for product {} for serialization.", scan.filesCount(), id.str());
        TolvanDb db(sessionName);
        content_system::serializeInstalledFiles(scan, db);
        db.release();
    };
    try {
        ProductContents recorded = content_system::deserializeInstalledFiles(
            id, m_abortSignal, static_cast<content_system::InstalledFilesDeserializationFlags>(511));
        if (m_abortSignal) {
            return {};
        }
        if (recorded.base().empty()) {
            // The scan should look for the files of the build that is installed, so its contents
            // are fetched when the build is known. When it is not, or the fetch fails, the
            // contents of the target build stand in. With build 7 installed and 9 as target, the
            // scan goes by 7, or by 9 if 7 cannot be retrieved.
            ProductContents current = expected;
            const auto& installedBuild = m_installed.buildIdentification;
            if (installedBuild.buildId) {
                try {
                    current = content_system::ProductRetrieval().productInfoForUpdate(
                        id, m_verify, installedBuild.language, installedBuild.dlcs, installedBuild.branch,
                        m_installed.settings.branchPassword, internals::buildIdOf(installedBuild), m_abortSignal,
                        m_pauseSignal, m_requestSender);
                } catch (const error_handling::TracedError& error) {
                    Logger::Warning("There was a problem while retrieving build content for current build while "
                                    "updating: {}",
                                    error.message());
                }
            }
            const ProductContents scan =
                scanInstalledFiles(current, installationPath, support, m_verify, m_pauseSignal, m_abortSignal);
            if (m_abortSignal) {
                return {};
            }
            // Joined with the record, because an empty base does not mean that the rest of the
            // record is empty.
            ProductContents merged = content_system::productContentsUnion(recorded, scan, m_abortSignal);
            storeScan(merged, "UpdateProductTask -- installedFileHashes");
            // Added after the store, so the stored list holds what was recorded or found and not
            // the global dependencies added for this run. The handler below keeps the same order.
            if (!m_abortSignal) {
                addGlobalDependencies(merged);
            }
            return merged;
        }
        addGlobalDependencies(recorded);
        if (!m_verify) {
            return recorded;
        }
        // The scan goes by both lists: the record alone would leave out files that only the target
        // build has, and the target alone those that only the recorded one has.
        const ProductContents both = content_system::productContentsUnion(recorded, expected, m_abortSignal);
        ProductContents scan = scanInstalledFiles(both, installationPath, support, true, m_pauseSignal, m_abortSignal);
        return m_abortSignal ? ProductContents() : scan;
    } catch (const sql_fundamentals::GeneralDatabaseError&) {
        Logger::Debug("Failed loading product {} from the database.", id.str());
        // Reached when the record cannot be read, and also when storing a scan above fails with a
        // database error; the folder is then scanned again by the target's contents. A second
        // failure to store, in this handler, goes up to `doWorkImpl`.
        ProductContents scan =
            scanInstalledFiles(expected, installationPath, support, m_verify, m_pauseSignal, m_abortSignal);
        if (m_abortSignal) {
            return {};
        }
        storeScan(scan, "UpdateProductTask -- installedFileHashes -- found");
        addGlobalDependencies(scan);
        return scan;
    }
}

// When nothing is stored, the manifest is returned as constructed, with just the product's id;
// that is no error.
content_system::RepositoryManifest UpdateProductTask::repositoryManifest()
{
    content_system::RepositoryManifest manifest(productId(), "", "");
    TolvanDb db("UpdateProductTask::repositoryManifest");
    (void)sql_fundamentals::retrieveIfStored(db.session(), manifest);
    db.release();
    return manifest;
}

void UpdateProductTask::makeDownloadDirectory()
{
    const std::string folder = downloadFolder();
    try {
        if (!file_system::directoryExists(file_system::Path(folder))) {
            file_system::createDirectory(file_system::Path(folder));
        }
    } catch (const file_system::DirectoryError&) {
        Logger::Warning("Previous download path '{}' is no longer available, defaulting...", folder);
    }
}

fundamentals::Optional<std::string> UpdateProductTask::gameGone(product_modification::ProductState& state) const
{
    const fundamentals::ProductId id = productId();
    const auto current = product_management::InstalledProducts::Instance().tryProduct(id);
    bool stored = false;
    {
        TolvanDb db("UpdateProductTask::doWorkImpl retrieve state");
        // When no row was found, `state` holds nothing read from the database. The condition below
        // therefore tests `stored` before it looks at the operation state, and `current` before
        // its path is read further down.
        stored = sql_fundamentals::retrieveIfStored(db.session(), state);
        db.release();
    }
    // | the game's record now                                  | the task                    |
    // | gone, or its state gone or marked for its uninstall     | ends: the uninstall's doing |
    // | another folder (another copy was taken in meanwhile)    | ends without writing        |
    // | the folder the task was made for, gone (the user moved  | GameFolderGoneError: ends   |
    // |   or removed it while the update waited)                |   failed, writing nothing   |
    // | the folder the task was made for                        | goes on                     |
    if (!current || !stored || product_modification::isUninstalling(state.operationState())) {
        return std::string();
    }
    if (!internals::sameFolder(current->installPath(), m_installed.installPath())) {
        return fmt::format("stopped: the game's record names another folder now ('{}', not '{}')",
                           current->installPath(), m_installed.installPath());
    }
    if (!product_modification::gameFolderExists(m_installed.installPath())) {
        throw product_modification::GameFolderGoneError(m_installed.installPath());
    }
    // No value at all, which lets the update go on; an empty string here would end it as if the
    // game were being uninstalled.
    return {};
}

void UpdateProductTask::finishWithoutWriting(const std::string& reason)
{
    // Nothing was written. No failure is announced: the game's uninstall tells what became of the
    // game, and a record that moved is the next check's to decide on.
    Logger::Info("UpdateProductTask for product {} ends without writing: {}.", productId().str(),
                 reason.empty() ? std::string("the game is being uninstalled or is no longer installed") : reason);
    // The receiver gets a `reason` only when there is one to show. For an uninstall the parameters
    // stay empty; for a moved record they hold the text that names both folders. The result code
    // is the same in both cases.
    std::map<std::string, Poco::Dynamic::Var> parameters;
    if (!reason.empty()) {
        parameters.emplace("reason", reason);
    }
    emit updateFinishedEvent(
        ProductOperationState::Nothing,
        ProductOperationResultWithParam(ProductOperationResult::FailProductUninstalling, parameters), 0ULL);
}

void UpdateProductTask::finishDueToAbort()
{
    // The result is derived from the reason in the signal, so this belongs to ends where the
    // signal has been set. The stored state is not touched here.
    Logger::Info("Abort occurred while updating game {}", productId().str());
    emit updateFinishedEvent(ProductOperationState::Nothing,
                             ProductOperationResultWithParam(
                                 product_management::productOperationResultFromAbortReason(m_abortSignal.reason())),
                             0ULL);
}

// Asks for whatever `m_target` holds at the time of the call, so it must come after the language
// and DLCs are settled. The branch password comes from the installed product's settings, as it
// does for the other requests of this task.
ProductContents UpdateProductTask::expectedContents()
{
    const auto& target = m_target.buildIdentification;
    return content_system::ProductRetrieval().productInfoForUpdate(
        productId(), m_verify, target.language, target.dlcs, target.branch, m_installed.settings.branchPassword,
        internals::buildIdOf(target), m_abortSignal, m_pauseSignal, m_requestSender);
}

void UpdateProductTask::storeModificationTarget(const content_system::AvailableProductLanguages& languages,
                                                const std::unordered_map<fundamentals::ProductId, std::string>& names)
{
    const fundamentals::ProductId id = productId();
    TolvanDb db("UpdateProductTask::storeModificationTarget store target");
    auto& session = db.session();
    // The game's own row is written before those of its DLCs, which are stored with the game's id
    // beside their own. When no name came with the build information, a row with the bare id is
    // written instead.
    if (const auto own = names.find(id); own != names.end()) {
        internals::storeMissingProductName(session, id, own->second);
    } else {
        session << sql_fundamentals::Product(id);
    }
    // The loop variable hides the method `productId()`, so the game's id is taken into `id`
    // beforehand.
    for (const auto& [productId, name] : names) {
        if (!(productId == id)) {
            internals::storeMissingProductName(session, productId, name, id);
        }
    }
    session << languages;
    // `UninstallProductTask::prepare` reads the folder from this row when the game has no
    // installed record, so the target must name the folder the game is really in.
    session << m_target;
    db.release();
}

content_system::RetrievedContents UpdateProductTask::downloadUpdate(const ProductContents& installed)
{
    content_system::ProductRetrieval retrieval;
    // `retrieval` lives only in this call. A direct connection passes its progress on at once, in
    // the thread that raises it, without waiting for an event loop. The same holds for `manager`
    // in `updateProduct`.
    connect(&retrieval, &content_system::ProductRetrieval::progressEvent, this, &UpdateProductTask::progressEvent,
            Qt::DirectConnection);
    connect(&retrieval, &content_system::ProductRetrieval::downloadSizesCalculationEvent, this,
            &UpdateProductTask::downloadSizesCalculationEvent, Qt::DirectConnection);
    content_system::RepositoryManifest manifest(productId(), "", "");
    {
        TolvanDb db("UpdateProductTask::downloadUpdate pre-initialize");
        (void)sql_fundamentals::retrieveIfStored(db.session(), manifest);
        db.release();
    }
    const auto& target = m_target.buildIdentification;
    const auto randomization = preferences::ConfigurationProvider::instance().downloadOrderRandomization()
                                   ? preferences::DownloadOrderRandomization::On
                                   : preferences::DownloadOrderRandomization::Off;
    // Both calls get the installed contents to compare with and the same target, download folder
    // and signals. The switch that turns off patching by differences is passed for an update only.
    content_system::RetrievedContents retrieved =
        m_verify ? retrieval.fetchProductForRepair(
                       target.productId, target.language, target.dlcs, downloadFolder(), m_target.installationPath,
                       m_abortSignal, m_pauseSignal, internals::buildIdOf(target), target.branch,
                       m_installed.settings.branchPassword, installed, m_requestSender, manifest, randomization)
                 : retrieval.fetchProductForUpdate(target.productId, target.language, target.dlcs, downloadFolder(),
                                                   m_target.installationPath, m_abortSignal, m_pauseSignal,
                                                   internals::buildIdOf(target), target.branch,
                                                   m_installed.settings.branchPassword, installed,
                                                   preferences::config_preferences::disableDiffPatchingDuringUpdate(),
                                                   m_requestSender, manifest, randomization);
    // Left before the manifest is stored, so that a stopped download does not replace the recorded
    // manifest.
    if (m_abortSignal) {
        return {};
    }
    // A manifest is stored from generation 2 on: for generation 1 nothing is written. An empty one
    // is skipped with a warning and the stored manifest stays as it is.
    if (retrieved.targetContents.generation() >= 2) {
        if (manifest.isEmpty()) {
            Logger::Warning("Repository manifest shouldn't be empty before storing to the DB.");
        } else {
            TolvanDb db("UpdateProductTask::downloadUpdate serialize game manifest");
            db.session() << manifest;
            db.release();
        }
    }
    return retrieved;
}

// Moves the downloaded build into the game's folder and returns the folder the game is in
// afterwards. It starts from `m_installed.installPath()`, the folder the caller waited on until no
// process ran from it, and `installed` must be the same contents the download was compared with.
std::string UpdateProductTask::updateProduct(const ProductContents& installed,
                                             const content_system::RetrievedContents& retrieved,
                                             const content_system::RepositoryManifest& manifest)
{
    product_modification::ManageProduct manager;
    connect(&manager, &product_modification::ManageProduct::progressEvent, this, &UpdateProductTask::progressEvent,
            Qt::DirectConnection);
    service_message_interchange::ClientServiceInterface clientService;
    return manager.update(Poco::Path(downloadFolder()), Poco::Path(m_installed.installPath()),
                          Poco::Path(supportFolder()), Poco::Path(fundamentals::constants::defaultTolvanDownloadsPath),
                          Poco::Path(fundamentals::constants::defaultDependenciesSecurePath), true, retrieved,
                          installed, m_pauseSignal, clientService, m_installed.settings.desktopShortcut, m_verify,
                          manifest);
}

}  // namespace tolvan::task
