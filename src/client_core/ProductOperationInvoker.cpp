#include "client_core/ProductOperationInvoker.h"

#include "client_application/ProductEventProvider.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ProductOperationsInterface.h"
#include "client_core/ProductSyncListener.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/UnknownLanguageError.h"
#include "game_tracking/GameTerminalLines.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/BranchAndBuildSelection.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "product_update_delaying/ProductUpdateDelayConfigurationMonitor.h"
#include "scheduling/JobRecords.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/ProductSyncRequest.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tolvan::client::core {

using product_management::ProductLock;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;
using TolvanClient::ProductCheckResult;

// Tells for each code whether its handler needs the product among the installed ones. The two
// false entries concern games that may have no finished installation. The dispatch reads the
// tables with at(), so a new code needs an entry here, in requiresValidMetadata and in the handler
// map.
const std::map<ProductCheckCode, bool> requiresInstalledProductMap{
    {ProductCheckCode::NoOperationNeeded, true},    {ProductCheckCode::NeedsUpdating, true},
    {ProductCheckCode::NeedsDelayedUpdate, true},   {ProductCheckCode::NeedsInitialSyncForOfflineGame, true},
    {ProductCheckCode::NeedsUninstalling, true},    {ProductCheckCode::ProductUninstalledExternally, true},
    {ProductCheckCode::ShouldResumeUpdate, false},  {ProductCheckCode::NeedToReenableSync, true},
    {ProductCheckCode::NeedToDisableSync, true},    {ProductCheckCode::Unknown, true},
    {ProductCheckCode::NeedsInstalling, false},     {ProductCheckCode::LatestBuildIdUnknown, true},
    {ProductCheckCode::NeedsDlcInstallation, true},
};

// Tells for which codes the dispatch checks the product's language first. A code that is true here
// must be true in requiresInstalledProductMap too, because the check reads the installed product.
// Uninstalling, for one, goes ahead with a broken language, as there is no point in mending a game
// about to go.
const std::map<ProductCheckCode, bool> requiresValidMetadata{
    {ProductCheckCode::NoOperationNeeded, true},    {ProductCheckCode::NeedsUpdating, true},
    {ProductCheckCode::NeedsDelayedUpdate, true},   {ProductCheckCode::NeedsInitialSyncForOfflineGame, true},
    {ProductCheckCode::NeedsUninstalling, false},   {ProductCheckCode::ProductUninstalledExternally, false},
    {ProductCheckCode::ShouldResumeUpdate, false},  {ProductCheckCode::NeedToReenableSync, true},
    {ProductCheckCode::NeedToDisableSync, true},    {ProductCheckCode::Unknown, false},
    {ProductCheckCode::NeedsInstalling, false},     {ProductCheckCode::LatestBuildIdUnknown, true},
    {ProductCheckCode::NeedsDlcInstallation, true},
};

namespace {

// Built once and shared by the invokers: the entries are member functions, not bound to an object,
// so the dispatch passes its own this with the result and the lock.
const std::map<ProductCheckCode, ProductOperationInvoker::Handler> perCheckCodeMethods =
    ProductOperationInvoker::createPerProductCheckCodeCallbackMap();

// Whether the language is one the client knows by an English name; the unknown language has none
// (it throws instead of answering empty) and so makes metadata that needs repair.
bool hasEnglishName(const fundamentals::language::Language& language)
{
    try {
        return !language.englishName().empty();
    } catch (const fundamentals::language::UnknownLanguageError&) {
        return false;
    }
}

// The stored state of the product over the defaults; a missing row throws.
// Whether the folder holds a download of the client's that did not finish: a file's
// "<name>.download" beside its "<name>.state", which only the client writes. Such a folder (a
// failed install taken into the library) holds no complete build. Links are not followed; what
// cannot be read is passed over.
bool holdsUnfinishedDownload(const std::string& folder)
{
    namespace fs = std::filesystem;
    // With an error code the walk does not throw: a folder that is absent or cannot be opened ends
    // the loop before its first pass, and the answer is false.
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    // The file queries in the body write to the same error code. increment(error) sets it anew
    // before the condition is tested, so a failed query skips one file, while a failure to advance
    // ends the walk.
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::path& path = entry->path();
        if (path.extension() != ".state" || !entry->is_regular_file(error)) {
            continue;
        }
        // The extension is swapped, not appended: "data.bin.state" leads to "data.bin.download" in
        // the same folder. A state file without that partner does not count.
        fs::path partial = path;
        partial.replace_extension(".download");
        if (fs::is_regular_file(fs::symlink_status(partial, error))) {
            return true;
        }
    }
    return false;
}

// The constructor's None and Nothing are starting values that the read replaces. The state is read
// anew at each call, so a handler gets what is stored under the lock it holds, not what was true
// when the check ran.
product_modification::ProductState productState(const fundamentals::ProductId& productId)
{
    product_modification::ProductState state(productId, ProductInstallationState::None, ProductOperationState::Nothing);
    TolvanDb db("ProductOperationInvoker product state retrieval");
    db.session() >> state;
    db.release();
    return state;
}

}  // namespace

ProductOperationInvoker::ProductOperationInvoker(ProductOperationsInterface& productOperations,
                                                 TolvanClient::JobEventHandler& jobEventHandler,
                                                 TolvanClient::CoreNotificationQueue& notificationQueue,
                                                 http::AuthenticatedRequestSender& requestSender,
                                                 const SystemClock& clock)
    : m_productOperations(productOperations), m_jobEventHandler(jobEventHandler),
      m_notificationQueue(notificationQueue),
      m_updateDelayMonitor(std::make_unique<product_update_delaying::ProductUpdateDelayConfigurationMonitor>()),
      m_requestSender(requestSender), m_clock(clock)
{
}

// Defaulted here, where the monitor made by the constructor is a complete type, as its deletion
// requires.
ProductOperationInvoker::~ProductOperationInvoker() = default;

std::map<ProductCheckCode, ProductOperationInvoker::Handler>
ProductOperationInvoker::createPerProductCheckCodeCallbackMap()
{
    using I = ProductOperationInvoker;
    // std::mem_fn makes each method a callable that takes the invoker as its first argument.
    // NeedsDelayedUpdate has a handler of its own, apart from NeedsUpdating, so the choice between
    // waiting and updating is made there and not in the dispatch.
    return {
        {ProductCheckCode::NoOperationNeeded, std::mem_fn(&I::onProductCheckCodeNoOperationNeeded)},
        {ProductCheckCode::NeedsUpdating, std::mem_fn(&I::onProductCheckCodeNeedsUpdating)},
        {ProductCheckCode::NeedsDelayedUpdate, std::mem_fn(&I::scheduleDelayedUpdateOrUpdate)},
        {ProductCheckCode::NeedsInitialSyncForOfflineGame,
         std::mem_fn(&I::onProductCheckCodeNeedsInitialSyncForOfflineGame)},
        {ProductCheckCode::NeedsUninstalling, std::mem_fn(&I::onProductCheckCodeNeedsUninstalling)},
        {ProductCheckCode::ProductUninstalledExternally,
         std::mem_fn(&I::onProductCheckCodeProductUninstalledExternally)},
        {ProductCheckCode::ShouldResumeUpdate, std::mem_fn(&I::onProductCheckCodeShouldResumeUpdate)},
        {ProductCheckCode::NeedToReenableSync, std::mem_fn(&I::onProductCheckCodeNeedToReenableSync)},
        {ProductCheckCode::NeedToDisableSync, std::mem_fn(&I::onProductCheckCodeNeedToDisableSync)},
        {ProductCheckCode::Unknown, std::mem_fn(&I::onProductCheckCodeUnknown)},
        {ProductCheckCode::NeedsInstalling, std::mem_fn(&I::onProductCheckCodeNeedsInstalling)},
        {ProductCheckCode::LatestBuildIdUnknown, std::mem_fn(&I::onProductCheckCodeLatestBuildIdUnknown)},
        {ProductCheckCode::NeedsDlcInstallation, std::mem_fn(&I::onProductCheckCodeNeedsDlcInstallation)},
    };
}

// Runs the operation for one check result and lets no std::exception out: a failure is logged, and
// the result is dropped without another try here.
void ProductOperationInvoker::performOperationBasedOnProductCheckResult(const ProductCheckResult& result)
{
    const fundamentals::ProductId& productId = result.productId();
    try {
        // Taken before the first look at the product, so that what the tests below find still
        // holds when the handler acts on it. The lock lasts until the end of the try block, after
        // the handler has returned.
        const ProductLock lock =
            product_management::ProductLocker::Instance().lock(productId, "ProceedWithProductCheck");
        auto& installedProducts = product_management::InstalledProducts::Instance();
        // The check ran earlier, and the product may have been removed since. That is an ordinary
        // outcome, so it is logged as information and not as an error.
        if (requiresInstalledProductMap.at(result.code()) && !installedProducts.hasProduct(productId)) {
            Logger::Info("ProductOperationInvoker cannot invoke operation on product {}, as it is not installed.",
                         productId.str());
            return;
        }
        if (requiresValidMetadata.at(result.code())) {
            const product_modification::ProductState state = productState(productId);
            const auto product = installedProducts.product(productId);
            // Both conditions must hold: a language without an English name and no install or
            // update under way. During such an operation the handler still runs, and no repair is
            // forced on top of the work in progress.
            if (!hasEnglishName(product.buildIdentification.language) &&
                !product_modification::isInstallingOrUpdating(state.operationState())) {
                fixMetadata(result, lock);
                return;
            }
        }
        // Exceptions from a handler end in the catch clauses below, so a handler may simply throw;
        // the changes it stored before that are not undone here.
        perCheckCodeMethods.at(result.code())(this, result, lock);
    } catch (const product_management::ProductNotFoundError&) {
        Logger::Error("Null product {} during product check?", productId.str());
    } catch (const product_management::ProductLockError& error) {
        Logger::Error("Unable to lock product with productId {}: {}", productId.str(), error.what());
    } catch (const std::exception& error) {
        // A code without an entry in one of the tables ends here as well, since at() throws
        // std::out_of_range. The two specific errors stand first because catch clauses are tried
        // in order.
        Logger::Error("Exception occurred while proceeding with product '{}' check. Error {}", productId.str(),
                      error.what());
    }
}

void ProductOperationInvoker::onProductCheckCodeNoOperationNeeded(const ProductCheckResult& result, const ProductLock&)
{
    Logger::Debug("No operation check code for product '{}'.", result.productId().str());
}

void ProductOperationInvoker::onProductCheckCodeUnknown(const ProductCheckResult& result, const ProductLock&)
{
    Logger::Warning("Unknown check code for product '{}'.", result.productId().str());
}

// A game with no writer is taken as Install by valueOr, which here just means not Uninstall. The
// uninstall is therefore scheduled when nothing writes the game's files and also when another kind
// of writer does.
void ProductOperationInvoker::onProductCheckCodeNeedsUninstalling(const ProductCheckResult& result, const ProductLock&)
{
    // A start carries out an uninstall a stop left marked by itself; the check that then finds the
    // mark joins the uninstall that holds the game, so that it runs once and ends with one line.
    if (product_management::GameFileWriters::Instance()
            .writer(result.productId())
            .valueOr(product_management::GameFileWriter::Install) == product_management::GameFileWriter::Uninstall) {
        Logger::Info("Product '{}' is marked for its uninstall, which is under way: nothing more is scheduled.",
                     result.productId().str());
        return;
    }
    m_productOperations.scheduleUninstallProduct(result.productId(), false, true);
}

void ProductOperationInvoker::onProductCheckCodeNeedsInitialSyncForOfflineGame(const ProductCheckResult& result,
                                                                               const ProductLock&)
{
    const auto product = product_management::InstalledProducts::Instance().product(result.productId());
    // The client knows none of an offline game's files (changed or taken in outside it): they are
    // checked against a build, which also gives back what was changed or removed by hand. A repair
    // of the installed build is no update: it never waits for the automatic-update setting, and the
    // game is never left with no build.
    //
    // | the game                                                | what is scheduled                 |
    // | its folder holds an unfinished download of the client's | the update to the latest build    |
    // | automatic updates on                                    | the update to the latest build    |
    // | automatic updates off, its build known                  | the repair of the installed build |
    // | anything else (off, no build known)                     | the repair to the latest build,   |
    // |                                                         |   the one build it can know       |
    if (holdsUnfinishedDownload(product.installPath())) {
        // A folder with an unfinished download of the client's holds no complete build.
        Logger::Info("Scheduling the update of game {}: its folder '{}' holds a download that did not finish.",
                     product.buildIdentification, product.installPath());
        // Tested before autoUpdateAllowed, so this update is scheduled even when automatic updates
        // are off: the build on disk is incomplete, and keeping it would leave a game that cannot
        // be relied on.
        scheduleUpdateJobToLatestBuild(product, fundamentals::nullOpt);
        return;
    }
    if (autoUpdateAllowed(product)) {
        Logger::Info("Automatically scheduling update to game {} because it is offline.", product.buildIdentification);
        scheduleUpdateJobToLatestBuild(product, fundamentals::nullOpt);
        return;
    }
    if (product.buildIdentification.buildId.hasValue()) {
        Logger::Info("Scheduling the repair of game {}: it is offline and its automatic updates are off, so its "
                     "installed build is checked and mended.",
                     product.buildIdentification);
        // The second argument asks for a repair. The identification is passed unchanged, so the
        // game stays on the build it has, as a user with automatic updates off expects.
        m_productOperations.addUpdateProductJob(product.buildIdentification, true);
        return;
    }
    Logger::Info("Scheduling the repair of game {} to the latest build: it is offline and no build of it is known.",
                 product.buildIdentification);
    // A copy is changed, not the installed product. It keeps the game's language and DLCs and
    // carries no build id, which leaves the choice of the build to the job.
    product_management::ProductBuildIdentification target = product.buildIdentification;
    target.buildId = fundamentals::nullOpt;
    m_productOperations.addUpdateProductJob(target, true);
}

void ProductOperationInvoker::onProductCheckCodeNeedToReenableSync(const ProductCheckResult& result, const ProductLock&)
{
    const fundamentals::ProductId& productId = result.productId();
    product_modification::ProductState state = productState(productId);
    const auto product = product_management::InstalledProducts::Instance().product(productId);
    // The state goes back to Offline whether or not an update follows. With automatic updates off,
    // this stored change is the handler's whole effect.
    state.setInstallationState(ProductInstallationState::Offline);
    {
        // Stored before the update is scheduled, and in a block of its own, so that the database
        // access has ended by then. If storing throws, no update is scheduled and the dispatch
        // logs the error.
        TolvanDb db("ProductOperationInvoker::onProductCheckCodeNeedToReenableSync store installation state Offline");
        db.session() << state;
        db.release();
    }
    if (autoUpdateAllowed(product)) {
        Logger::Info("Scheduled update to game {} because it's synchronization has been remotely re-enabled.",
                     productId.str());
        scheduleUpdateJobToLatestBuild(product, fundamentals::nullOpt);
    }
}

void ProductOperationInvoker::onProductCheckCodeNeedToDisableSync(const ProductCheckResult& result, const ProductLock&)
{
    const fundamentals::ProductId& productId = result.productId();
    Logger::Info("Disabling game's {} synchronization because it has been remotely disabled", productId.str());
    product_modification::ProductState state = productState(productId);
    if (state.installationState() != ProductInstallationState::InstalledUpdatedOutsideClient) {
        state.setInstallationState(ProductInstallationState::InstalledUpdatedOutsideClient);
    }
    // Recorded before the state is stored and outside the try block, so the event stands even when
    // the store below fails. The configured interval is read in minutes to match
    // std::chrono::minutes; another resolution would need another duration type.
    client_application::ProductEventProvider(productId).setEvent(
        client_application::ProductEvent::DisableSyncDetected,
        std::chrono::minutes(preferences::ConfigurationProvider::instance().longInterval(
            preferences::ConfigurationProvider::TimeIntervalResolution::Minutes)));
    try {
        TolvanDb db("ProductOperationInvoker::onProductCheckCodeNeedToDisableSync installation state "
                    "InstalledUpdatedOutsideClient");
        db.session() << state;
        db.release();
    } catch (const std::exception& error) {
        // The error stops here instead of in the dispatch, so the log tells that it was the
        // disabling of the synchronization that was not stored.
        Logger::Error("Disabling sync failed to serialize product {} to index; {}", productId.str(), error.what());
    }
}

void ProductOperationInvoker::onProductCheckCodeProductUninstalledExternally(const ProductCheckResult& result,
                                                                             const ProductLock& lock)
{
    const fundamentals::ProductId& productId = result.productId();
    // Read before forgetProduct, because the notification below needs the DLC ids and the product
    // can no longer be looked up as installed once it is forgotten.
    const auto product = product_management::InstalledProducts::Instance().product(productId);
    // Listeners are told of the removal just when the client has really forgotten the product;
    // otherwise they would drop a game that is still recorded.
    if (!m_productOperations.forgetProduct(productId, lock)) {
        Logger::Error("Could not forget product '{}' after external removal.", productId.str());
        return;
    }
    std::string gameName;
    {
        TolvanDb db("Look-up game name for uninstalling product externally");
        gameName = sql_fundamentals::lookUpGameName(productId, db.session());
        db.release();
    }
    const std::set<fundamentals::ProductId> dlcs = product.buildIdentification.dlcs;
    // The notification runs later from the queue, when result and this call's locals are gone. The
    // lambda therefore holds its own copies of the id, the DLCs and the name.
    m_notificationQueue.enqueue(TolvanClient::makeCoreNotification<TolvanClient::ProductSyncListener>(
        [productId, dlcs, gameName](TolvanClient::ProductSyncListener* listener) {
            listener->onProductUninstallFinished(productId, dlcs, gameName, true);
        }));
}

void ProductOperationInvoker::onProductCheckCodeShouldResumeUpdate(const ProductCheckResult& result,
                                                                   const ProductLock& lock)
{
    const fundamentals::ProductId& productId = result.productId();
    product_modification::ProductState state(productId, ProductInstallationState::None, ProductOperationState::Nothing);
    product_management::ProductModificationTarget target(productId);
    // An absent target is an expected case, so it is asked for with retrieveIfStored and answered
    // by a flag. State and target come through one session.
    bool targeted = false;
    {
        TolvanDb db("ProductOperationInvoker::onProductCheckCodeShouldResumeUpdate retrieve state");
        db.session() >> state;
        targeted = sql_fundamentals::retrieveIfStored(db.session(), target);
        db.release();
    }
    if (!targeted) {
        // Without a target neither the build nor the folder of the operation is known, so the
        // branches below, which read both, must not be reached.
        resumeWithoutTarget(state, lock);
        return;
    }
    Logger::Info("Automatically resuming update to game {} because product state is {} ({}); current: {}",
                 productId.str(), state.installationState(), state.operationState(), target.buildIdentification);
    // Both install-pending and installing stand for an installation that has not finished.
    if (!product_modification::isInstalling(state.operationState())) {
        // Resumes toward the stored target, not the installed build, since the target is where the
        // operation was heading. An operation marked Repairing goes on as a repair; Updating or
        // DlcChange, for example, goes on as a plain update.
        m_productOperations.addUpdateProductJob(target.buildIdentification,
                                                state.operationState() == ProductOperationState::Repairing);
        return;
    }
    if (state.installationState() != ProductInstallationState::None &&
        state.installationState() != ProductInstallationState::Broken) {
        // The operation says installing, but the installation state is neither None nor Broken, so
        // there is a game to build on: an update to the target completes it, with no new install.
        m_productOperations.addUpdateProductJob(target.buildIdentification, false);
        return;
    }
    // Its set-up was stored, its job perhaps not (a stop between the two): the install is taken up
    // again from what was stored.
    Logger::Info("The install of game {} that was set up before is taken up again, into '{}'.", productId.str(),
                 target.installationPath);
    // The choices stored with the first request, desktop shortcut and automatic updates, go into
    // the new one, so that taking up the install does not reset them; defaults stand in when none
    // are stored.
    const auto settings =
        product_management::ProductSettings::storedSettingsOrDefault(fundamentals::GameReleaseKey(productId));
    // The stored path names the game's own folder, while the request takes the folder above it:
    // "/games/Foo" is passed as "/games". Passing the stored path itself would nest the game one
    // level deeper.
    m_productOperations.fetchProductDetailsAndScheduleInstallJobAsync(
        ui::ProductSyncRequest(productId, target.buildIdentification.dlcs, target.buildIdentification.language,
                               file_system::parentDirectoryFromPath(target.installationPath), settings.desktopShortcut,
                               settings.autoUpdateEnabled, false));
}

// The unnamed lock argument makes the caller show that it holds the product's lock, which both the
// scheduling and the deletion below rely on.
void ProductOperationInvoker::resumeWithoutTarget(const product_modification::ProductState& state, const ProductLock&)
{
    // An operation marked under way whose target was never stored (a set-up cut short before its
    // last step by an earlier version, or a row lost): what the mark stands for cannot be carried
    // out as it was asked, and it is not left to be met at every check.
    //
    // | the game                  | what becomes of the operation                              |
    // | installed (it has a build) | it goes on as an update of the installed build (a repair  |
    // |                           |   when a repair was under way)                              |
    // | anything else             | the stored request is undone, as the log says: install it  |
    // |                           |   again                                                     |
    const fundamentals::ProductId& productId = state.productId();
    const auto installed = product_management::InstalledProducts::Instance().tryProduct(productId);
    // Decides the two rows of the table. tryProduct answers empty for a product that is not
    // installed, where product() would end in the dispatch's ProductNotFoundError clause.
    if (installed) {
        Logger::Info("The {} of game {} left no target: it goes on as an update of the installed build {}.",
                     state.operationState(), productId.str(), installed->buildIdentification);
        m_productOperations.addUpdateProductJob(installed->buildIdentification,
                                                state.operationState() == ProductOperationState::Repairing);
        return;
    }
    // Declared outside the block because the terminal line at the end needs it after the database
    // access has ended. Its control characters are escaped there, so that a stored name cannot
    // break up the line.
    std::string name;
    {
        // Under the product's lock, which the dispatch holds: no install of it runs meanwhile.
        TolvanDb db("ProductOperationInvoker undo an install whose set-up was cut short");
        name = sql_fundamentals::lookUpGameName(productId, db.session());
        db.session().lockWrite();
        // The state built from the id alone serves as the key of the row to delete. With the row
        // gone, the next check no longer meets the mark of an operation under way.
        sql_fundamentals::deleteEntry(db.session(), product_modification::ProductState(productId));
        db.release();
    }
    Logger::Warning("The install of product {} was cut short during its set-up, before its target was stored: it "
                    "is undone (nothing of it stays stored); install it again.",
                    productId.str());
    // The user asked for the install, so the user reads what became of it, as of any install.
    game_tracking::writeGameTerminalLine(
        fundamentals::string_algorithms::escapeControlCharacters(name) +
        "'s install was cut short during its set-up by an earlier stop: it is undone, and nothing of it stays "
        "stored; install it again");
}

void ProductOperationInvoker::onProductCheckCodeNeedsInstalling(const ProductCheckResult& result,
                                                                const ProductLock& lock)
{
    const fundamentals::ProductId& productId = result.productId();
    // Tested before anything is changed: without a signed-in user the settings, the target and the
    // product's records stay as they are, and a later check can start the install from them.
    if (!m_requestSender.isSignedIn()) {
        Logger::Info("User not logged in. Job will not be added.");
        return;
    }
    Logger::Info("Product {} not yet installed. New installProductJob will be scheduled", productId.str());
    product_management::ProductModificationTarget target(productId);
    {
        TolvanDb db("ClientCore::proceedWithProductCheck");
        // Read before forgetProduct and written back after it, so that the user's settings outlast
        // the forgetting. Moving the read below that call could store defaults in place of the
        // user's choices.
        const auto settings = product_management::ProductSettings::storedSettingsOrDefault(
            fundamentals::GameReleaseKey(productId), db.session());
        // The answer is dropped on purpose: the install goes ahead whether or not there was
        // something to forget. In onProductCheckCodeProductUninstalledExternally a false answer
        // ends the handler instead.
        static_cast<void>(m_productOperations.forgetProduct(productId, lock));
        db.session() << settings;
        db.session() >> target;
        db.release();
    }
    // Language and folder come from the stored target, so the install lands where it was first
    // asked for. It is scheduled after the block, once the database access has ended.
    m_productOperations.scheduleInstallJobAsync(productId, target.buildIdentification.language,
                                                target.installationPath);
}

void ProductOperationInvoker::onProductCheckCodeLatestBuildIdUnknown(const ProductCheckResult& result,
                                                                     const ProductLock& lock)
{
    const fundamentals::ProductId& productId = result.productId();
    // A copy, changed in memory first: if the fetch throws, the installed product keeps the data
    // it had.
    auto product = product_management::InstalledProducts::Instance().product(productId);
    try {
        // Fetched before the database is opened, so that a slow answer does not keep the database
        // in use. The product's lock is held meanwhile.
        product.buildIdentification.buildId =
            static_cast<unsigned long long>(m_productOperations.fetchBuildIdForScanAndImport(productId));
        {
            TolvanDb db("handleLatestBuildIdUnknown -- store product");
            product_management::InstalledProducts::Instance().store(product, lock, db.session());
            db.release();
        }
        // Queued after the store, so that a listener that reads the product again finds the new
        // build id.
        m_notificationQueue.enqueue(TolvanClient::makeCoreNotification<TolvanClient::ProductSyncListener>(
            [productId](TolvanClient::ProductSyncListener* listener) { listener->onProductStateChanged(productId); }));
    } catch (const std::exception&) {
        // Being unable to learn the build id is no error for the user: nothing is announced, and
        // the failure does not reach the dispatch.
        Logger::Info("Couldn't fetch or store latest buildId for product {}.", productId.str());
    }
}

void ProductOperationInvoker::onProductCheckCodeNeedsDlcInstallation(const ProductCheckResult& result,
                                                                     const ProductLock&)
{
    Logger::Info("Automatically scheduling DLC installation for game '{}' because it has new DLCs.",
                 result.productId().str());
    // The identification is the installed one, so the job is not given a newer build, and the
    // repair argument is false, as for other plain updates.
    m_productOperations.addUpdateProductJob(
        product_management::InstalledProducts::Instance().product(result.productId()).buildIdentification, false);
}

// Reached from the dispatch in place of the code's own handler when the language has no English
// name and no install or update is under way. The operation the check asked for is not carried out
// in this pass; the repair takes its place.
void ProductOperationInvoker::fixMetadata(const ProductCheckResult& result, const ProductLock& lock)
{
    const fundamentals::ProductId& productId = result.productId();
    const auto product = product_management::InstalledProducts::Instance().product(productId);
    Logger::Error("Game {} has CORRUPT metadata: {}; forcing update to English/{}, clearing stored branch/timestamp",
                  productId.str(), product.buildIdentification, productId.str());
    // Cleared before the target is loaded, so that the repair does not start with a branch and
    // timestamp that belong to the broken metadata still stored.
    product_management::storeProductBranchAndTimestamp(productId, fundamentals::nullOpt, fundamentals::nullOpt, lock);
    product_management::ProductModificationTarget target(productId);
    {
        TolvanDb db("Load Update Target");
        db.session() >> target;
        db.release();
    }
    // The job is built from the stored target and not from the installed product, whose language
    // was just found unusable. The repair argument is true because the game's recorded data cannot
    // be relied on to tell which files are right.
    m_productOperations.addUpdateProductJob(target.buildIdentification, true);
}

}  // namespace tolvan::client::core
