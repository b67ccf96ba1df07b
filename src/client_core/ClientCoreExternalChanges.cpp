#include "client_application/CommandDecision.h"
#include "client_core/ClientCoreProductOperations.h"
#include "sql_fundamentals/EntryOperations.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/tasks/FixDirectoryPrivilegesTask.h"
#include "connectivity/ApiStatus.h"
#include "error_handling/TracedError.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/ProductImportation.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/GameFileWriters.h"
#include "product_management/GoneGameFolders.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobStateMonitor.h"
#include "scheduling/JobType.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ProductFamily.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <fmt/format.h>

#include <exception>
#include <string>

namespace TolvanClient {

namespace {

using tolvan::product_management::UpdateCheckMode;
using tolvan::service_library::Logger;

// The jobs during which a product check would race the job's own changes of the product.
bool externalChangeJobHoldsCheckBack(const tolvan::scheduling::JobIdStateType& job)
{
    using tolvan::scheduling::JobState;
    using tolvan::scheduling::JobType;
    const bool active = job.state == JobState::Scheduled || job.state == JobState::Running ||
                        job.state == JobState::Stopping || job.state == JobState::Deleting;
    const bool changesProduct = job.type == JobType::LegacyProductSync || job.type == JobType::ProductInstall ||
                                job.type == JobType::ProductUpdate;
    return active && changesProduct;
}

}  // namespace

void ClientCoreProductOperations::scheduleSingleProductCheckTask(const std::string& requester,
                                                                 const ProductId& productId,
                                                                 const UpdateCheckMode& mode)
{
    const auto job = tolvan::scheduling::JobStateMonitor::Instance().activeProductJobIdForGame(productId);
    if (job && externalChangeJobHoldsCheckBack(*job)) {
        Logger::Info("Skipping scheduling single product check task for product '{id}' (context: '{requester}') "
                     "since there is a scheduled/executing job that changes the product.",
                     fmt::arg("id", productId.str()), fmt::arg("requester", requester));
        return;
    }
    m_services.singleCheck(requester, productId, mode);
}

bool ClientCoreProductOperations::handleGamePatchedExternally(const ProductId& productId,
                                                              const tolvan::fundamentals::Optional<ProductId>& dlcId)
{
    // Decided through what holds the game: a new record read over an install, update or check under
    // way would undo that work's own, and over an uninstall taken already would clear its mark, so
    // that a stop before it has run loses it.
    if (const GameHold hold = gameHold(productId);
        decideGameCommand(GameCommand::PatchedExternally, hold) != GameCommandOutcome::Take) {
        Logger::Info("The change of product '{}' made outside the client is not recorded: it is {}.", productId.str(),
                     gameHoldName(hold));
        return false;
    }
    if (!tolvan::offline_products::processProductExternallyChanged(productId, dlcId)) {
        return false;
    }
    scheduleSingleProductCheckTask("game patched externally", productId, UpdateCheckMode::ForceUpdate);
    return true;
}

tolvan::offline_products::AddOfflineProductResult
ClientCoreProductOperations::handleProductInstalledExternally(const ProductId& productId, const std::string& path)
{
    using tolvan::offline_products::AddOfflineProductResult;
    using tolvan::product_management::GameFileWriter;
    using tolvan::product_management::GameFileWriters;
    // Decided first, through what holds the game; only a game taken is written. One installed
    // already keeps its record (a second copy is not taken for it), and one whose install, update,
    // uninstall or check is under way keeps what that work does: an uninstall waiting in the
    // uninstaller removes the folder its record names when it runs.
    const GameHold hold = gameHold(productId);
    if (decideGameCommand(GameCommand::Installed, hold) != GameCommandOutcome::Take) {
        const auto known = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
        const AddOfflineProductResult refused =
            known && (hold == GameHold::Idle || hold == GameHold::Running)
                ? tolvan::offline_products::knownProductResult(path, known->installPath())
                : AddOfflineProductResult::ProductBusy;
        Logger::Info("Product '{}' in '{}' is not added: it is {} ({}).", productId.str(), path, gameHoldName(hold),
                     tolvan::offline_products::AddOfflineProductResultToString(refused));
        return refused;
    }
    // Held while it is added, as an install holds it: no install, uninstall or launch of it begins
    // between the decision and the record.
    const auto files = GameFileWriters::Instance().tryClaim(productId, GameFileWriter::Install, [] { return false; });
    if (!files) {
        Logger::Info("Product '{}' in '{}' is not added: another change or a launch of it began.", productId.str(),
                     path);
        return AddOfflineProductResult::ProductBusy;
    }
    tolvan::offline_products::MiniManifestContents contents;
    AddOfflineProductResult result = AddOfflineProductResult::UnknownError;
    {
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::handleProductInstalledExternally");
        result = tolvan::offline_products::addProductInstalledExternally(productId, path, contents, database.session());
        database.release();
    }
    if (result == AddOfflineProductResult::OK) {
        handleExternallyChangedProduct(tolvan::product_management::InstalledProducts::Instance().product(productId),
                                       contents);
    }
    return result;
}

void ClientCoreProductOperations::handleExternallyChangedProduct(
    const tolvan::product_management::InstalledProduct& product,
    const tolvan::offline_products::MiniManifestContents& contents)
{
    const auto language = clientLanguage();
    const bool online = m_services.apiStatus && m_services.apiStatus() == tolvan::connectivity::ApiStatus::Online;
    if (!online && !tolvan::website_data_legacy::hasProductDetails(product.productId(), language)) {
        handleProductDetailsUpdate(
            tolvan::offline_products::synthesiseProductDetailsForOfflineProduct(product, language, contents));
    }
    scheduleInitialTasksForExternallyChangedGame(product.productId());
}

void ClientCoreProductOperations::scheduleInitialTasksForExternallyChangedGame(const ProductId& productId)
{
    if (!tolvan::product_management::InstalledProducts::Instance().hasProduct(productId)) {
        return;
    }
    tolvan::product_modification::ProductState state(productId);
    {
        tolvan::product_storage::tolvan_db::TolvanDb database(
            "ClientCore::scheduleInitialTasksForExternallyChangedGame retrieve state");
        (void)tolvan::sql_fundamentals::retrieveIfStored(database.session(), state);
        database.release();
    }
    if (state.installationState() == tolvan::product_modification::ProductInstallationState::OfflineUnplayable) {
        Poco::AutoPtr<FixDirectoryPrivilegesTask> task(new FixDirectoryPrivilegesTask());
        task->productFixedEvent += Poco::delegate(this, &ClientCoreProductOperations::onDirectoryFixedStateChanged);
        task->productFixedEvent += Poco::delegate(this, &ClientCoreProductOperations::onDirectoryFixed);
        m_services.subSystemController.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
        return;
    }
    scheduleSingleProductCheckTask("installed externally changed game", productId, UpdateCheckMode::ForceUpdate);
}

void ClientCoreProductOperations::onDirectoryFixedStateChanged(const void*, const ProductId& productId)
{
    handleProductStateChanged(productId);
}

void ClientCoreProductOperations::onDirectoryFixed(const void*, const ProductId& productId)
{
    handleOfflineGameDirectoryPrivilegesFixed(productId);
}

void ClientCoreProductOperations::handleOfflineGameDirectoryPrivilegesFixed(const ProductId& productId)
{
    scheduleSingleProductCheckTask("fixed privileges for offline game's directory", productId,
                                   UpdateCheckMode::ForceUpdate);
}

bool ClientCoreProductOperations::handleProductUninstallationStartedExternally(
    const ProductId& productId, const tolvan::client_application::CommandDecisionSink& decision)
{
    using tolvan::client_application::CommandDecision;
    using tolvan::product_management::GameFileWriters;
    const std::string product = "product " + productId.str();
    const std::string busy = product + " is busy with another operation; try again once it has ended";
    const auto refuse = [&decision, &productId](const std::string& reason) {
        Logger::Info("The uninstall of product '{}' is refused: {}", productId.str(), reason);
        decision.decide(CommandDecision::refused(reason));
        return false;
    };
    // Its name as the user knows it; its number when the database cannot tell.
    const auto gameName = [&productId] { return tolvan::product_storage::tolvan_db::gameNameInLibrary(productId); };
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    const auto game = installed.tryProduct(productId);
    const std::string folder = game ? game->installPath() : std::string();
    // Decided at once, through the record of who changes the game's files (docs/commands.md,
    // "uninstallStart"): a second command meets the first one's hold.
    const GameHold hold = gameHold(productId);
    if (decideGameCommand(GameCommand::UninstallStart, hold) != GameCommandOutcome::Take || !game) {
        // A first install under way (also one the client resumed by itself) is a busy game, not
        // one that is not installed.
        if (hold == GameHold::NotInstalled || (hold == GameHold::Idle && !game)) {
            Logger::Warning("Received external command 'uninstallStarted' for product '{}' but it is not known.",
                            productId.str());
            return refuse(tolvan::product_management::gone_game_folders::notInstalledText(productId, product));
        }
        if (hold == GameHold::Running) {
            // A game that runs is not held: the hold would uninstall it as soon as it ends, long
            // after whoever asked was told it could not be done.
            if (const auto running = tolvan::process_launching::processesRunningFrom(folder); !running.empty()) {
                Logger::Warning("Refused uninstalling product '{}': {} process(es) run from its folder, the first "
                                "{} ({}).",
                                productId.str(), running.size(), running.front().pid(), running.front().command());
            }
            return refuse(gameName() + " is running" + tolvan::process_launching::currentFolderHolderNote(folder) +
                          "; quit it first, then uninstall it");
        }
        if (hold == GameHold::Changing) {
            Logger::Info("Unable to lock product with productId '{}' assumed to have been invoked with an older "
                         "game installer.",
                         productId.str());
        }
        return refuse(busy);
    }
    try {
        const std::string name = gameName();
        // Held from here on, unless it began to run or another change took it a moment ago.
        auto& writers = GameFileWriters::Instance();
        auto files = writers.tryClaim(productId, tolvan::product_management::GameFileWriter::Uninstall, [&folder] {
            return !folder.empty() && !tolvan::process_launching::processesRunningFrom(folder).empty();
        });
        if (!files) {
            if (writers.writer(productId)) {
                return refuse(busy);
            }
            Logger::Warning("Refused uninstalling product '{}': it runs from '{}', or its launch is under way.",
                            productId.str(), folder);
            return refuse(name + " is running" + tolvan::process_launching::currentFolderHolderNote(folder) +
                          "; quit it first, then uninstall it");
        }
        {
            auto& locker = tolvan::product_management::ProductLocker::Instance();
            if (locker.isLocked(productId)) {
                return refuse(busy);
            }
            const auto lock = locker.lock(productId, "ProductUninstallationStartedExternally");
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "ClientCore::handleProductUninstallationStartedExternally store state");
            tolvan::product_modification::ProductState state(productId);
            database.session() >> state;
            state.setOperationState(tolvan::product_modification::ProductOperationState::Uninstalling);
            database.session() << state;
            database.release();
        }
        // Said to be under way, it is: the game's files go now (after the uninstalls of other games
        // queued before it), not with a later product check, and its end is told as every
        // uninstall's is. A stop before it has run leaves it marked: the next start carries it out.
        if (!pushUninstall(productId, name, true, false, std::move(files))) {
            unmarkUninstalling(productId);
            decision.decide(CommandDecision::failed(name + " is not uninstalled: the running client is ending"));
            return false;
        }
        Logger::Info("The product '{}' ({}) was scheduled for uninstallation.", name, productId.str());
        decision.decide(CommandDecision::taken(name + " is being uninstalled"));
        m_services.notifications.enqueue(makeCoreNotification<ProductSyncListener>(
            [productId](ProductSyncListener* listener) { listener->onProductStateChanged(productId); }));
        return true;
    } catch (const std::exception& error) {
        Logger::Error("An unexpected error occurred while uninstalling the product, {}, externally. {}.",
                      productId.str(), error.what());
        decision.decide(
            CommandDecision::failed(fmt::format("product {} could not be marked for uninstalling: {}", productId.str(),
                                                tolvan::error_handling::shortErrorMessage(error))));
        return false;
    }
}

}  // namespace TolvanClient
