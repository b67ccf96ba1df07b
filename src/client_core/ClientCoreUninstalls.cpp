#include "client_core/ClientCoreProductOperations.h"

#include "client_application/CommandDecision.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/tasks/RemoveGameFromDbTask.h"
#include "client_core/tasks/UninstallProductTask.h"
#include "content_system/InstalledFilesStore.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "game_tracking/GameTerminalLines.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobType.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "user_library/ProductOperationResultStorage.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace TolvanClient {

namespace {

using tolvan::product_management::ProductOperationResult;
using tolvan::scheduling::SubSystemId;
using tolvan::service_library::Logger;

void enqueueUninstallFinished(CoreNotificationQueue& queue, const tolvan::fundamentals::ProductId& productId,
                              const std::set<tolvan::fundamentals::ProductId>& dlcs, const std::string& name,
                              bool success)
{
    queue.enqueue(makeCoreNotification<ProductSyncListener>([productId, dlcs, name, success](ProductSyncListener* l) {
        l->onProductUninstallFinished(productId, dlcs, name, success);
    }));
}

std::string uninstallGameName(const tolvan::fundamentals::ProductId& productId)
{
    tolvan::product_storage::tolvan_db::TolvanDb database("Look-up game name for uninstalling product");
    std::string name = tolvan::sql_fundamentals::lookUpGameName(productId, database.session());
    database.release();
    return name;
}

}  // namespace

void ClientCoreProductOperations::scheduleUninstallProduct(const ProductId& productId, bool launchedExternally,
                                                           bool removeSaves)
{
    using tolvan::product_management::GameFileWriter;
    using tolvan::product_management::GameFileWriters;
    // Decided at once, through the record of who changes the game's files: the game is held for
    // its uninstall from here on (no install, update, removal or launch of it begins), or the
    // request ends now with its reason. An install or update of it that holds its files is the
    // one thing an uninstall stops (below): the game is held for it once that has let go.
    const std::string name = uninstallGameName(productId);
    const auto installed = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
    const std::string folder = installed ? installed->installPath() : std::string();
    const bool wasInstalled = installed.hasValue();
    const auto runs = [folder, wasInstalled] {
        return wasInstalled && !folder.empty() && !tolvan::process_launching::processesRunningFrom(folder).empty();
    };
    const std::set<ProductId> dlcs = installed ? installed->buildIdentification.dlcs : std::set<ProductId>{};
    auto& writers = GameFileWriters::Instance();
    const auto busy = [this, productId, name, dlcs](const std::string& why) {
        // Nothing of the game changed: the user is told, and the page shows it installed again.
        Logger::Warning("The uninstallation of game {} ({}) was not scheduled: {}", name, productId.str(), why);
        tolvan::game_tracking::writeGameTerminalLine(
            tolvan::fundamentals::string_algorithms::escapeControlCharacters(name) +
            " was not uninstalled: it is busy with another operation; try again once that has ended");
        enqueueUninstallFinished(m_services.notifications, productId, dlcs, name, false);
    };
    const GameHold hold = gameHold(productId);
    if (decideGameCommand(GameCommand::PageUninstall, hold) != GameCommandOutcome::Take) {
        if (hold == GameHold::Running) {
            Logger::Warning("The uninstallation of game {} ({}) was not scheduled: it runs.", name, productId.str());
            handleUninstallerGameFailure(productId, ProductOperationResult::FailedRunningProcess);
        } else {
            busy(hold == GameHold::Uninstalling ? std::string("it is being uninstalled already.")
                                                : fmt::format("it is {}.", gameHoldName(hold)));
        }
        return;
    }
    const std::chrono::milliseconds bound = m_services.uninstallStopBound;
    // Why the game's files could not be had, as the claim's try saw it: a writer that holds them,
    // a launch, or a process of the game.
    const auto refuseUnclaimed = [this, productId, name, busy, bound](const GameFileWriters::ClaimAttempt& attempt) {
        if (attempt.holder && *attempt.holder == GameFileWriter::Uninstall) {
            busy("it is being uninstalled already.");
        } else if (attempt.holder) {
            busy(fmt::format("it is still being {} after {} ms.",
                             tolvan::product_management::gameFileWriterWork(*attempt.holder), bound.count()));
        } else if (attempt.launching) {
            busy("it is being launched.");
        } else {
            Logger::Warning("The uninstallation of game {} ({}) was not scheduled: it runs.", name, productId.str());
            handleUninstallerGameFailure(productId, ProductOperationResult::FailedRunningProcess);
        }
    };
    // An install or update that holds the files is the one writer the uninstall stops (below), and
    // waits for.
    const auto stopped = [](GameFileWriter writer) {
        return writer == GameFileWriter::Install || writer == GameFileWriter::Update;
    };
    auto first = writers.claimOnceReleasedBy(productId, GameFileWriter::Uninstall, runs, stopped,
                                             std::chrono::steady_clock::time_point::min(), {});
    if (!first.claim && !(first.holder && stopped(*first.holder))) {
        refuseUnclaimed(first);
        return;
    }
    // The files held by a stopped install or update and the lock of the product are waited for off
    // the caller's thread (a check of the product that asked for this uninstall holds the lock until
    // it ends, an install the abort stops until it has).
    using Scheduled = std::pair<bool, std::string>;
    auto held = std::make_shared<std::unique_ptr<GameFileWriters::Claim>>(std::move(first.claim));
    auto producer = [this, productId, name, launchedExternally, removeSaves, held, busy, runs, refuseUnclaimed, stopped,
                     bound, dlcs](const tolvan::fundamentals::AbortSignal& abort) -> Scheduled {
        if (abort) {
            Logger::Info("Uninstallation aborted for '{}'.", productId.str());
            held->reset();
            return {false, name};
        }
        m_services.subSystemController.abortGameTasks(SubSystemId::installer, productId,
                                                      tolvan::fundamentals::AbortReason::ProductUninstalled);
        if (!*held) {
            // The game's files first, then the product's lock, as every task takes them. The install
            // or update the abort stops lets the files go at its end, after its lock: the claim is
            // tried again at each release, within the bound a stop is given.
            auto attempt = GameFileWriters::Instance().claimOnceReleasedBy(
                productId, GameFileWriter::Uninstall, runs, stopped, std::chrono::steady_clock::now() + bound,
                [&abort] { return static_cast<bool>(abort); },
                [&name, &productId](GameFileWriter holder) {
                    Logger::Info("The uninstallation of game {} ({}) waits for the files: it is being {}.", name,
                                 productId.str(), tolvan::product_management::gameFileWriterWork(holder));
                });
            if (abort) {
                Logger::Info("Uninstallation aborted for '{}'.", productId.str());
                return {false, name};
            }
            if (!attempt.claim) {
                refuseUnclaimed(attempt);
                return {false, name};
            }
            *held = std::move(attempt.claim);
        }
        // Tried every 50 ms, as the locker's own wait does, so that the client's stop ends the wait.
        std::unique_ptr<tolvan::product_management::ProductLock> lock;
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!lock) {
            try {
                // The handle is neither copied nor moved: it is made in place.
                lock.reset(new tolvan::product_management::ProductLock(
                    tolvan::product_management::ProductLocker::Instance().lock(productId, "scheduleUninstallProduct")));
            } catch (const tolvan::product_management::ProductLockError& error) {
                if (abort) {
                    Logger::Info("Uninstallation aborted for '{}'.", productId.str());
                    held->reset();
                    return {false, name};
                }
                if (std::chrono::steady_clock::now() >= until) {
                    held->reset();
                    busy(tolvan::error_handling::shortErrorMessage(error));
                    return {false, name};
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        const bool pushed = pushUninstall(productId, name, launchedExternally, removeSaves, std::move(*held));
        if (!pushed) {
            // Nothing of the game changed: the page shows it installed again.
            enqueueUninstallFinished(m_services.notifications, productId, dlcs, name, false);
        }
        return {pushed, name};
    };
    auto consumer = [productId](Scheduled&& scheduled) {
        Logger::Info("The product '{}' ({}) was{} scheduled for uninstallation.", scheduled.second, productId.str(),
                     scheduled.first ? "" : " not");
    };
    auto errorHandler = [this, productId, held, dlcs, name](const std::exception& error) {
        held->reset();
        Logger::Error("Failed to schedule product '{}' for uninstallation. {}", productId.str(), error.what());
        // Nothing of the game changed: the page shows it installed again.
        enqueueUninstallFinished(m_services.notifications, productId, dlcs, name, false);
    };
    m_services.genericRunner.runProducer<Scheduled>("Schedule Uninstall Product: " + productId.str(), producer,
                                                    consumer, errorHandler);
}

bool ClientCoreProductOperations::pushUninstall(
    const ProductId& productId, const std::string& name, bool launchedExternally, bool removeSaves,
    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files)
{
    auto& controller = m_services.subSystemController;
    Logger::Info("Scheduling game {} ({}) uninstallation; launchedExternally: {}, removeSaves: {}.", name,
                 productId.str(), launchedExternally, removeSaves);
    controller.abortGameTasks(SubSystemId::installer, productId, tolvan::fundamentals::AbortReason::ProductUninstalled);
    dropQueuedJobs(productId);
    // Queued behind the uninstalls of other games, each ending with its own line; the task waits
    // for the product's lock itself (a check of the product, the end of what the abort stopped).
    Poco::AutoPtr<UninstallProductTask> task(new UninstallProductTask(productId, m_services.cloudSavesSynchronizer,
                                                                      removeSaves, m_services.requestSender,
                                                                      m_services.makeClientService()));
    task->holdGameFiles(std::move(files));
    UninstallProductTask* const raw = task.get();
    // The hold goes on to the removal from the library, so that the game is never free between.
    QObject::connect(
        task.get(), &UninstallProductTask::gameUninstallSuccess, this,
        [this, raw](const ProductId& id) {
            if (!raw->leftFolder().empty()) {
                const std::lock_guard lock(m_uninstallEndsMutex);
                m_leftFolders[id] = raw->leftFolder();
            }
            handleUninstallerGameSuccess(id, raw->releaseGameFiles());
        },
        Qt::DirectConnection);
    QObject::connect(
        task.get(), &UninstallProductTask::gameUninstallFailure, this,
        [this, raw](const ProductId& id, ProductOperationResult result) {
            handleUninstallerGameFailure(id, result, raw->releaseGameFiles());
        },
        Qt::DirectConnection);
    QObject::connect(this, &ClientCoreProductOperations::unpauseUninstallProduct, task.get(),
                     &UninstallProductTask::unpause, Qt::DirectConnection);
    const auto answer = controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    if (answer != tolvan::scheduling::ETaskSchedulingResult::ScheduledOK) {
        // A refused task never runs: nothing of this product is uninstalled, and its hold ends.
        QObject::disconnect(task.get(), nullptr, this, nullptr);
        QObject::disconnect(this, nullptr, task.get(), nullptr);
        task->holdGameFiles(nullptr);
        Logger::Info("The uninstallation task of game {} ({}) was refused: {}.", name, productId.str(),
                     static_cast<int>(answer));
        return false;
    }
    return true;
}

void ClientCoreProductOperations::abortUninstallProduct(const ProductId& productId,
                                                        tolvan::fundamentals::AbortReason reason)
{
    m_services.subSystemController.abortGameTasks(SubSystemId::uninstaller, productId, reason);
}

void ClientCoreProductOperations::continueUninstallProduct()
{
    emit unpauseUninstallProduct();
}

void ClientCoreProductOperations::handleUninstallerGameSuccess(const ProductId& productId)
{
    handleUninstallerGameSuccess(productId, nullptr);
}

void ClientCoreProductOperations::handleUninstallerGameSuccess(
    const ProductId& productId, std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files)
{
    Logger::Info("Game {} uninstall succeeded; proceeding with remove from DB.", productId.str());
    tolvan::user_library::ProductOperationResultStorage::Instance().removeResultsForGame(
        tolvan::fundamentals::GameReleaseKey(productId));
    removeUninstalledGameFromDb(productId, false, std::move(files));
}

void ClientCoreProductOperations::handleUninstallerGameFailure(const ProductId& productId,
                                                               ProductOperationResult result)
{
    handleUninstallerGameFailure(productId, result, nullptr);
}

void ClientCoreProductOperations::handleUninstallerGameFailure(
    const ProductId& productId, ProductOperationResult result,
    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files)
{
    tolvan::user_library::ProductOperationResultStorage::Instance().addResult(
        tolvan::fundamentals::GameReleaseKey(productId), tolvan::user_library::ProductOperationType::Uninstall, result);
    if (result == ProductOperationResult::ClientShutdown) {
        // The stop came before any file went: the game stays installed and marked, so the next
        // start's check of the product carries out the uninstall the user asked for.
        Logger::Info("Game {} was not uninstalled before the stop: its uninstall goes on at the next start.",
                     productId.str());
        return;
    }
    if (result != ProductOperationResult::AbortOnUserRequest &&
        result != ProductOperationResult::FailedRunningProcess) {
        Logger::Warning("Game {} uninstall failed; proceeding with remove from DB.", productId.str());
        removeUninstalledGameFromDb(productId, true, std::move(files));
        return;
    }
    // The game stays: its hold ends before the page hears of it.
    files.reset();
    // The game stays installed, and is no longer to be uninstalled: left marked, the next check of
    // the product (when the game that ran has ended, or at the next start) would uninstall it
    // without anyone asking again.
    unmarkUninstalling(productId);
    // The game stays installed; the pages are told what is still there.
    std::set<ProductId> dlcs;
    try {
        dlcs = tolvan::product_management::InstalledProducts::Instance().product(productId).buildIdentification.dlcs;
    } catch (const tolvan::product_management::ProductNotFoundError& error) {
        Logger::Warning("The product '{}' whose uninstallation failed is no longer installed: {}", productId.str(),
                        error.what());
    }
    std::string name;
    {
        tolvan::product_storage::tolvan_db::TolvanDb database("Look-up game name for uninstalling product failure");
        name = tolvan::sql_fundamentals::lookUpGameName(productId, database.session());
        database.release();
    }
    tolvan::game_tracking::writeGameTerminalLine(
        tolvan::fundamentals::string_algorithms::escapeControlCharacters(name) +
        (result == ProductOperationResult::FailedRunningProcess ? " was not uninstalled: it is running"
                                                                : " was not uninstalled: it was cancelled"));
    enqueueUninstallFinished(m_services.notifications, productId, dlcs, name, false);
}

void ClientCoreProductOperations::unmarkUninstalling(const ProductId& productId)
{
    try {
        tolvan::product_storage::tolvan_db::TolvanDb database("Unmark a product whose uninstallation failed");
        tolvan::product_modification::ProductState state(productId);
        database.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
        if (tolvan::product_modification::isUninstalling(state.operationState())) {
            state.setOperationState(tolvan::product_modification::ProductOperationState::Nothing);
            database.session() << state;
            Logger::Info("Game {} stays installed: it is no longer marked for uninstalling.", productId.str());
        }
        database.release();
    } catch (const std::exception& error) {
        Logger::Warning("The product '{}' whose uninstallation failed stays marked for uninstalling: {}",
                        productId.str(), error.what());
    }
}

void ClientCoreProductOperations::removeUninstalledGameFromDb(
    const ProductId& productId, bool uninstallFailed,
    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files)
{
    {
        const std::lock_guard lock(m_uninstallEndsMutex);
        m_uninstallEnds[productId] = uninstallFailed;
    }
    if (!scheduleRemovingGameFromDb(productId, std::move(files))) {
        const std::lock_guard lock(m_uninstallEndsMutex);
        m_uninstallEnds.erase(productId);
    }
}

bool ClientCoreProductOperations::scheduleRemovingGameFromDb(const ProductId& productId)
{
    // Held for the removal from its decision until its rows are gone, as every removal is: while it
    // waits in the uninstaller (behind another game's uninstall), nothing adds, installs or changes
    // the game for the removal to take away after.
    auto files = claimForRemoval(productId);
    if (!files) {
        Logger::Info("The removal of product '{}' from the database was not scheduled: another change or a launch "
                     "of it holds it (its removal may be scheduled already); its rows stay.",
                     productId.str());
        return false;
    }
    return scheduleRemovingGameFromDb(productId, std::move(files));
}

bool ClientCoreProductOperations::scheduleRemovingGameFromDb(
    const ProductId& productId, std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files)
{
    Poco::AutoPtr<RemoveGameFromDbTask> task(
        new RemoveGameFromDbTask(productId, tolvan::website_data::UserDataMonitor::Instance().userId()));
    task->holdGameFiles(std::move(files));
    task->uninstalledEvent += Poco::delegate(this, &ClientCoreProductOperations::onRemovedFromDb);
    const auto answer =
        m_services.subSystemController.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    if (answer != tolvan::scheduling::ETaskSchedulingResult::ScheduledOK) {
        task->uninstalledEvent -= Poco::delegate(this, &ClientCoreProductOperations::onRemovedFromDb);
        // A task the controller did not take frees the game at once.
        task->holdGameFiles(nullptr);
        Logger::Info("The removal of product '{}' from the database was not scheduled: {}.", productId.str(),
                     static_cast<int>(answer));
        return false;
    }
    Logger::Info("The removal of product '{}' from the database was scheduled.", productId.str());
    return true;
}

void ClientCoreProductOperations::handleProductRemovedExternally(
    const ProductId& productId, const tolvan::client_application::CommandDecisionSink& decision)
{
    using tolvan::client_application::CommandDecision;
    using tolvan::product_management::GameFileWriters;
    // What holds the game decides (docs/commands.md, "uninstallComplete"). Anything that changes it
    // refuses: its files and rows are its own.
    const std::string product = "product " + productId.str();
    const auto refuse = [&decision, &productId](const std::string& reason) {
        Logger::Info("The removal of product '{}' from the library is refused: {}", productId.str(), reason);
        decision.decide(CommandDecision::refused(reason));
    };
    const auto busy = [&product](const std::string& work) {
        return fmt::format("{} is being {}: its removal from the library is not scheduled; try again once that has "
                           "ended",
                           product, work);
    };
    // A game that runs, or whose folder another process holds: the refusal names the holder of now.
    const auto runsNow = [&product, &productId] {
        const auto game = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
        return product + " is running" +
               tolvan::process_launching::currentFolderHolderNote(game ? game->installPath() : std::string()) +
               ": its removal from the library is not scheduled; quit it first";
    };
    // The game's hold, and the table's word on it.
    const GameHold hold = gameHold(productId);
    if (decideGameCommand(GameCommand::UninstallComplete, hold) != GameCommandOutcome::Take) {
        switch (hold) {
        case GameHold::NotInstalled:
            refuse(product + " is not installed: there is nothing to remove from the library");
            return;
        case GameHold::Installing:
            refuse(busy("installed"));
            return;
        case GameHold::Updating:
            refuse(busy("updated"));
            return;
        case GameHold::Uninstalling:
            refuse(busy("uninstalled"));
            return;
        case GameHold::Running:
            refuse(runsNow());
            return;
        default:
            refuse(busy("changed"));
            return;
        }
    }
    auto& writers = GameFileWriters::Instance();
    if (!tolvan::product_management::InstalledProducts::Instance().hasProduct(productId)) {
        refuse(product + " is not installed: there is nothing to remove from the library");
        return;
    }
    auto files = claimForRemoval(productId);
    if (!files) {
        // No writer held it a moment ago: it runs, or its launch is under way.
        if (const auto writer = writers.writer(productId)) {
            refuse(busy(tolvan::product_management::gameFileWriterWork(*writer)));
        } else {
            refuse(runsNow());
        }
        return;
    }
    if (!scheduleRemovingGameFromDb(productId, std::move(files))) {
        decision.decide(CommandDecision::failed(product + "'s removal from the library could not be scheduled (a "
                                                          "removal of it is scheduled already, or the client is "
                                                          "ending)"));
        return;
    }
    decision.decide(CommandDecision::taken(product + " is scheduled for removal from the library"));
}

void ClientCoreProductOperations::onRemovedFromDb(const void*, const ProductUninstallationResult& result)
{
    handleProductUninstalled(result);
}

void ClientCoreProductOperations::handleProductUninstalled(const ProductUninstallationResult& result)
{
    tolvan::fundamentals::Optional<bool> failed;
    std::string left;
    {
        const std::lock_guard lock(m_uninstallEndsMutex);
        if (const auto end = m_uninstallEnds.find(result.productId); end != m_uninstallEnds.end()) {
            failed = end->second;
            m_uninstallEnds.erase(end);
        }
        if (const auto folder = m_leftFolders.find(result.productId); folder != m_leftFolders.end()) {
            left = folder->second;
            m_leftFolders.erase(folder);
        }
    }
    // The title comes from the store: it stays on its one line.
    const std::string title = tolvan::fundamentals::string_algorithms::escapeControlCharacters(result.title);
    if (failed && *failed) {
        tolvan::game_tracking::writeGameTerminalLine(
            title + " could not be uninstalled; files of it may be left (see the client's log)" +
            (result.success ? ", and it is no longer in the library" : ""));
    } else if (failed && !left.empty()) {
        // Nothing of the folder was removed: the user reads which folder stays, and why.
        tolvan::game_tracking::writeGameTerminalLine(
            title + (result.success ? " left the library" : " stays in the library (see the client's log)") + "; " +
            tolvan::fundamentals::string_algorithms::escapeControlCharacters(left));
    } else if (failed) {
        tolvan::game_tracking::writeGameTerminalLine(
            result.success ? title + " uninstalled"
                           : title + " was uninstalled but stays in the library (see the client's log)");
    }
    enqueueUninstallFinished(m_services.notifications, result.productId, result.dlcs, result.title, result.success);
}

bool ClientCoreProductOperations::productRemovedExternally(const ProductId& productId, const std::string& folder)
{
    // Decided through what holds the game: the client's own work removes game folders too (an
    // uninstall, the rollback of an install or update), and an event it caused is not taken for
    // the user's. While the game's uninstall is under way, that uninstall removes it from the
    // library with its own end; a second removal beside it would take its place.
    const GameHold hold = gameHold(productId);
    switch (decideGameCommand(GameCommand::FolderRemoved, hold)) {
    case GameCommandOutcome::Join:
        Logger::Info("The folder '{}' of product '{}' went with its uninstall under way; nothing more is scheduled.",
                     folder, productId.str());
        return false;
    case GameCommandOutcome::Refuse:
        Logger::Info("The folder '{}' of product '{}' went while it is {}: it is not removed from the library here.",
                     folder, productId.str(), gameHoldName(hold));
        return false;
    case GameCommandOutcome::Take:
        break;
    }
    auto files = claimForRemoval(productId);
    if (!files) {
        Logger::Info("The folder '{}' of product '{}' went, but another change or a launch of it began: it is not "
                     "removed from the library here.",
                     folder, productId.str());
        return false;
    }
    return scheduleRemovingGameFromDb(productId, std::move(files));
}

std::unique_ptr<tolvan::product_management::GameFileWriters::Claim>
ClientCoreProductOperations::claimForRemoval(const ProductId& productId) const
{
    const auto installed = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
    const std::string folder = installed ? installed->installPath() : std::string();
    return tolvan::product_management::GameFileWriters::Instance().tryClaim(
        productId, tolvan::product_management::GameFileWriter::Uninstall,
        [&folder] { return !folder.empty() && !tolvan::process_launching::processesRunningFrom(folder).empty(); });
}

bool ClientCoreProductOperations::forgetProduct(const ProductId& productId,
                                                const tolvan::product_management::ProductLock& lock)
{
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    if (!installed.hasProduct(productId)) {
        Logger::Warning("Cannot find product '{}'.", productId.str());
        return false;
    }
    // A check forgets a game only while no writer holds its files: an install, update or uninstall
    // that holds them (also one waiting for the product's lock) decides what becomes of its record.
    if (const auto writer = tolvan::product_management::GameFileWriters::Instance().writer(productId)) {
        Logger::Info("Product '{}' is not forgotten: the work that leaves it {} holds its files.", productId.str(),
                     tolvan::product_management::gameFileWriterWork(*writer));
        return false;
    }
    try {
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::forgetProduct remove state");
        auto& session = database.session();
        session.lockWrite();
        installed.remove(productId, lock, session);
        tolvan::content_system::deleteProductContents(session, productId);
        tolvan::sql_fundamentals::deleteEntry(session, tolvan::product_modification::ProductState(productId));
        database.release();
        return true;
    } catch (const std::exception& error) {
        Logger::Warning("Cannot forget product '{}': {}", productId.str(), error.what());
        return false;
    }
}

}  // namespace TolvanClient
