#include "client_core/ClientCoreProductOperations.h"

#include "backend_apis/EventReporter.h"
#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/InstallCommandsUnderWay.h"
#include "client_core/InstallFailures.h"
#include "client_core/InstallRoom.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "client_core/tasks/GetProductDetails.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "content_system/BuildSelectionStrategy.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "http/RequestSender.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/GameFileWriters.h"
#include "product_management/GoneGameFolders.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobActions.h"
#include "scheduling/JobType.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/ProductSyncRequest.h"
#include "user_library/ProductOperationResultStorage.h"
#include "website_data/UserDataMonitor.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "website_data_legacy/ProductDetailsTraversal.h"

#include <Poco/Path.h>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace TolvanClient {

namespace {

using tolvan::client_application::CommandDecision;
using tolvan::client_application::CommandDecisionSink;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::scheduling::JobAddingResult;
using tolvan::service_library::Logger;

void reportInstallStartedIfAccepted(const ProductId& productId)
{
    if (tolvan::backend_apis::shouldReportEventsForProduct(productId)) {
        tolvan::backend_apis::EventReporter::Instance().productInstallStarted(
            productId, tolvan::website_data::UserDataMonitor::Instance().userId());
    }
}

// The DLCs of the set whose product the installation data accepts in the language.
std::set<ProductId> dlcsAcceptingLanguage(const std::set<ProductId>& dlcs,
                                          const tolvan::website_data::InstallationData& data,
                                          const tolvan::fundamentals::language::Language& language)
{
    std::set<ProductId> accepted;
    for (const ProductId& dlc : dlcs) {
        if (data.availableLanguages.isLanguageAccepted(dlc, language)) {
            accepted.insert(dlc);
        }
    }
    return accepted;
}

// The result of the error being handled, as a job's install would end with it.
tolvan::product_management::ProductOperationResult currentInstallFailureResult()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (...) {
            return translateCurrentExceptionToProductOperationResult();
        }
    }
    return tolvan::product_management::ProductOperationResult::FailSanityCheckDownloaded;
}

// Whether an earlier start stored the product's install: its state or its target is there.
// Why an install could not be scheduled, in a person's words: the build selection's errors by
// their kind; anything else by the error's own message.
std::string schedulingFailureCause(const std::exception& error)
{
    using tolvan::content_system::build_selection::RemoteManifestStatus;
    const auto* selection = dynamic_cast<const tolvan::content_system::build_selection::BuildSelectionError*>(&error);
    if (selection == nullptr) {
        return tolvan::error_handling::shortErrorMessage(error);
    }
    switch (selection->status()) {
    case RemoteManifestStatus::FetchFailed:
        return "no build of it could be chosen: the store's content service or its CDNs did not answer";
    case RemoteManifestStatus::UnknownManifest:
        return "the store lists no build of it";
    case RemoteManifestStatus::NoMatchingBuild:
        return "the store offers no build of it that this client can install (for this system, branch or build)";
    case RemoteManifestStatus::Invalid:
        return "the store's list of its builds could not be read";
    }
    return tolvan::error_handling::shortErrorMessage(error);
}

bool hasStoredInstallRequest(const ProductId& productId)
{
    try {
        tolvan::product_storage::tolvan_db::TolvanDb db("hasStoredInstallRequest");
        const bool stored =
            tolvan::sql_fundamentals::hasEntry(db.session(), tolvan::product_modification::ProductState(productId)) ||
            tolvan::sql_fundamentals::hasEntry(db.session(),
                                               tolvan::product_management::ProductModificationTarget(productId));
        db.release();
        return stored;
    } catch (const std::exception& error) {
        Logger::Warning("The stored install of product {} could not be looked up: {}", productId.str(), error.what());
        return false;
    }
}

}  // namespace

void ClientCoreProductOperations::fetchProductDetailsAndScheduleInstallJobAsync(
    const tolvan::ui::ProductSyncRequest& request)
{
    const ProductId productId = request.productId();
    if (tolvan::backend_apis::shouldReportEventsForProduct(productId) &&
        !tolvan::product_management::InstalledProducts::Instance().hasProduct(productId)) {
        tolvan::backend_apis::EventReporter::Instance().productInstallStarted(
            productId, tolvan::website_data::UserDataMonitor::Instance().userId());
    }
    CoreNotificationQueue& notifications = m_services.notifications;
    retrieveProductDetails(
        productId, "fetchProductDetailsAndScheduleInstallJobAsync", [&notifications, request](OptionalDetails details) {
            notifications.enqueue(
                makeCoreNotification<ProductSyncListener>([request, details](ProductSyncListener* listener) {
                    listener->onProductDetailsFetchedForInstallation(request, details, CommandDecisionSink());
                }));
        });
}

void ClientCoreProductOperations::scheduleInstallJobAsync(const ProductId& productId,
                                                          const tolvan::fundamentals::language::Language& language,
                                                          const std::string& installationPath)
{
    // The name the install was asked by, when an earlier start stored it.
    std::string stored;
    try {
        tolvan::product_storage::tolvan_db::TolvanDb db("scheduleInstallJobAsync game name");
        stored = tolvan::sql_fundamentals::lookUpGameName(productId, db.session());
        db.release();
    } catch (const std::exception& error) {
        Logger::Debug("No stored name of product {}: {}", productId.str(), error.what());
    }
    scheduleInstallJobAsync(productId, language, installationPath, stored == productId.str() ? std::string() : stored,
                            CommandDecisionSink());
}

void ClientCoreProductOperations::scheduleInstallJobAsync(const ProductId& productId,
                                                          const tolvan::fundamentals::language::Language& language,
                                                          const std::string& installationPath,
                                                          const std::string& gameName,
                                                          const CommandDecisionSink& decision)
{
    using Prepared = std::pair<std::set<ProductId>, OptionalDetails>;
    const auto detailsLanguage = clientLanguage();
    tolvan::http::AuthenticatedRequestSender& sender = m_services.requestSender;
    // The game's name for the user should the job not come about: the one it was asked by, else
    // its details' title once they are there. Written by the producer, read by the error handler
    // after it.
    auto named = std::make_shared<std::string>(gameName);
    auto producer = [&sender, productId, detailsLanguage, named,
                     installationPath](const tolvan::fundamentals::AbortSignal& abort) -> Prepared {
        reportInstallStartedIfAccepted(productId);
        OptionalDetails details;
        if (tolvan::website_data_legacy::hasProductDetails(productId, detailsLanguage)) {
            details = tolvan::website_data_legacy::storedProductDetails(productId, detailsLanguage,
                                                                        "scheduleInstallJobAsync");
        } else {
            details = ContentSystem::Tasks::GetProductDetails(sender, abort, productId, detailsLanguage, true);
        }
        if (abort) {
            return {};
        }
        if (!details) {
            // Most often the network or the service (the log said which): another start may fetch
            // them, so the install is tried again, within the bound of the network's failures,
            // never forgotten as one that cannot succeed.
            throw tolvan::content_system_base::ConnectionProblemError(
                "the game's details could not be fetched (the network or the service did not answer)");
        }
        if (named->empty() && details->title) {
            *named = *details->title;
        }
        const auto candidates = tolvan::website_data_legacy::product_details_traversal::findDlCs(*details);
        tolvan::content_system::RepositoryManifest manifest(productId, "", "");
        const auto latest = tolvan::content_system::ProductRetrieval::latestProductInfo(
            productId, tolvan::content_system::BuildSelectionStrategy::Install, tolvan::fundamentals::nullOpt,
            tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt, abort, sender, manifest);
        if (abort) {
            return {};
        }
        std::set<ProductId> dlcs;
        for (const ProductId& candidate : candidates) {
            if (latest.dlcs.count(candidate) != 0) {
                dlcs.insert(candidate);
            }
        }
        // A build that cannot fit is refused now, with both figures, before any job is made.
        refuseInstallWithoutRoom(manifest, productId, dlcs, installationPath);
        return {std::move(dlcs), std::move(details)};
    };
    CoreNotificationQueue& notifications = m_services.notifications;
    auto consumer = [&notifications, productId, language, installationPath, decision](Prepared&& prepared) {
        const tolvan::ui::ProductSyncRequest request(productId, prepared.first, language, installationPath, true, true,
                                                     false);
        notifications.enqueue(makeCoreNotification<ProductSyncListener>(
            [request, details = prepared.second, decision](ProductSyncListener* listener) {
                listener->onProductDetailsFetchedForInstallation(request, details, decision);
            }));
    };
    // Runs after this call has returned: it holds the core's sender itself.
    auto errorHandler = [this, &coreSender = m_services.requestSender, productId, named,
                         decision](const std::exception& error) {
        const std::string name = named->empty() ? "product " + productId.str() : *named;
        // The client stops and has aborted the requests: the install did not fail, it was not
        // scheduled before the end.
        if (coreSender.hasAbortedAllRequests()) {
            Logger::Info("The install of product {} was not scheduled: the client stops ({}).", productId.str(),
                         tolvan::error_handling::shortErrorMessage(error));
            decision.decide(
                CommandDecision::failed(fmt::format("{} was not scheduled: the running client stops", name)));
            return;
        }
        Logger::Error("Error occurred while scheduling install job of product {}. {}", productId.str(), error.what());
        std::string reason = schedulingFailureCause(error);
        // An install a start took up from what an earlier one stored: what becomes of it is decided
        // as for a failed job (InstallFailures.h). One the user asks for now stores nothing yet.
        if (hasStoredInstallRequest(productId)) {
            const InstallFailureVerdict verdict = judgeInstallFailure(productId, currentInstallFailureResult());
            reason = reasonWithVerdict(reason, verdict);
            if (verdict.outcome == InstallFailureOutcome::EndsTheInstall) {
                forgetEndedInstall(productId);
            }
        } else {
            // The cause may end a sentence of its own: the note follows it as the next clause.
            if (reason.ends_with('.')) {
                reason.pop_back();
            }
            reason += "; nothing is stored, so nothing of it runs later: give the command again to try once more";
        }
        decision.decide(CommandDecision::failed(fmt::format("{} could not be scheduled: {}", name, reason)));
        tolvan::communication::ActionPublisher().publishAction(
            std::make_unique<tolvan::scheduling::JobSchedulingFailedAction>(name, reason));
    };
    m_services.productDetailsFetcher.runProducer<Prepared>("Schedule install job of product ID " + productId.str() +
                                                               " in language " + language.englishName() + " async",
                                                           producer, consumer, errorHandler);
}

JobAddingResult ClientCoreProductOperations::addInstallProductJob(
    const tolvan::product_management::ProductBuildIdentification& identification, bool desktopShortcut, bool autoUpdate,
    const Poco::Path& installationPath, const tolvan::website_data_legacy::ProductDetails& details,
    std::function<void(const tolvan::fundamentals::Optional<std::string>&)> stored)
{
    const auto data = m_services.installationData.get(identification.productId);
    tolvan::product_management::ProductBuildIdentification copy = identification;
    std::uint64_t downloadSize = 0;
    if (data) {
        const auto sizes = data->sizesPerLanguage.find(identification.language);
        if (sizes != data->sizesPerLanguage.end()) {
            downloadSize = sizes->second.first;
        }
        std::set<ProductId> listed;
        for (const GameReleaseKey& key : data->downloadableContents) {
            if (const auto dlc = tolvan::fundamentals::tryToProductId(key)) {
                listed.insert(*dlc);
            }
        }
        copy.dlcs = dlcsAcceptingLanguage(listed, *data, identification.language);
    }
    tolvan::user_library::ProductOperationResultStorage::Instance().removeResultForOperation(
        GameReleaseKey(identification.productId), tolvan::user_library::ProductOperationType::Install);
    const JobRecentProgressTracker tracker(downloadSize, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                           tolvan::scheduling::PhaseProgress{});
    JobQueue* queue = m_services.jobQueue();
    if (queue == nullptr) {
        throw tolvan::error_handling::TracedError("The job queue is not there yet; cannot add an install job.");
    }
    return queue->addInstallProductJob(copy, desktopShortcut, autoUpdate, installationPath, details, tracker,
                                       std::move(stored));
}

JobAddingResult ClientCoreProductOperations::addUpdateProductJob(
    const tolvan::product_management::ProductBuildIdentification& identification, bool verify)
{
    if (m_services.singleGameMode.enabled) {
        Logger::Warning("Attempted to add an update project during single game mode. This should not happen.");
        return JobAddingResult(tolvan::scheduling::JobAddingCode::ErrorSingleGameMode);
    }
    const auto data = m_services.installationData.get(identification.productId);
    tolvan::product_management::ProductBuildIdentification copy = identification;
    if (data) {
        copy.dlcs = dlcsAcceptingLanguage(identification.dlcs, *data, identification.language);
    }
    tolvan::user_library::ProductOperationResultStorage::Instance().removeResultForOperation(
        GameReleaseKey(identification.productId), tolvan::user_library::ProductOperationType::Update);
    const JobRecentProgressTracker tracker(0ULL, 0ULL, 0ULL, tolvan::scheduling::PhaseProgress{});
    JobQueue* queue = m_services.jobQueue();
    if (queue == nullptr) {
        throw tolvan::error_handling::TracedError("The job queue is not there yet; cannot add an update job.");
    }
    return queue->addUpdateProductJob(copy, tracker, verify);
}

JobAddingResult ClientCoreProductOperations::addCloudSavesBackupDownloadJob(const ProductId& productId)
{
    const JobRecentProgressTracker tracker(100ULL, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                           tolvan::scheduling::PhaseProgress{});
    JobQueue* queue = m_services.jobQueue();
    if (queue == nullptr) {
        throw tolvan::error_handling::TracedError("The job queue is not there yet; cannot add a cloud-save job.");
    }
    return queue->addCloudSavesBackupDownloadJob(
        productId, clientLanguage(), tracker,
        [this](const tolvan::product_management::ProductConfiguration& configuration) {
            handleProductConfigurationStored(configuration);
        });
}

void ClientCoreProductOperations::handleGameInstallCommand(
    const ProductId& productId, const std::string& installationPath,
    const tolvan::fundamentals::language::Language& language, const std::string& gameName,
    const tolvan::fundamentals::Optional<std::string>& branch,
    const tolvan::fundamentals::Optional<std::string>& branchPassword, const CommandDecisionSink& decision)
{
    // The game's hold first (the commands' table): an installed game, whatever holds it, is no
    // install's to make. An install being cancelled is refused below with its own words.
    if (const GameHold hold = gameHold(productId);
        decideGameCommand(GameCommand::InstallGame, hold) == GameCommandOutcome::Refuse &&
        hold != GameHold::Cancelling) {
        Logger::Warning("The install command of {} ({}) is refused: it is {}.", gameName, productId.str(),
                        gameHoldName(hold));
        decision.decide(CommandDecision::refused(hold == GameHold::Uninstalling
                                                     ? gameName + " is being uninstalled; try again once that has ended"
                                                     : gameName + " is already installed"));
        return;
    }
    // An install whose job is still being made (its job asked for, not stored yet) of a game not
    // installed: the command hears that one's outcome, before the queue's list is asked, which
    // shows the job as soon as it is asked for.
    const bool installed = tolvan::product_management::InstalledProducts::Instance().hasProduct(productId);
    if (const auto folder = installed
                                ? tolvan::fundamentals::Optional<std::string>()
                                : m_installCommands->joinUnderWay(productId, installationPath, decision, gameName)) {
        if (!InstallCommandsUnderWay::sameFolder(*folder, installationPath)) {
            Logger::Warning("The install command of {} ({}) into '{}' is refused: it is being scheduled into '{}'.",
                            gameName, productId.str(), installationPath, *folder);
            decision.decide(CommandDecision::refused(
                fmt::format("{} is already being installed into {}, not into {}; cancel that install first to "
                            "install it elsewhere",
                            gameName, *folder, installationPath)));
            return;
        }
        Logger::Info("The product {} ({}) is already being scheduled for installation; the install command joins it.",
                     gameName, productId.str());
        // The earlier command is decided once the store has answered; a store that hangs holds it
        // up to every command's own bound, a command that joined it only briefly: it is told that
        // the install is not decided yet (the first decision that comes counts).
        QTimer::singleShot(m_services.joinedInstallAnswerBound, this, [decision, gameName] {
            decision.decide(CommandDecision::undecided(
                fmt::format("{} is still being scheduled by an earlier install command (a service is slow to "
                            "answer); the running client's output tells what becomes of it",
                            gameName)));
        });
        return;
    }
    // A second start of the client repeats the command of the first while the queue resumes its
    // job: that job is the installation asked for, and locking the product for the check below
    // would only get in the way of its task. The same install into another folder is not that one.
    if (JobQueue* queue = m_services.jobQueue()) {
        if (const auto job = queue->findBusyJob(tolvan::scheduling::JobType::ProductInstall, productId)) {
            const std::string& folder = job->installationPrefix;
            if (job->state == tolvan::scheduling::JobState::Deleting) {
                // Cancelled: it will not be done, and a new one can come only once it has gone.
                Logger::Warning("The install command of {} ({}) is refused: job {} is being cancelled.", gameName,
                                productId.str(), job->toDebugString());
                decision.decide(
                    CommandDecision::refused(gameName + "'s install is being cancelled; try again once it has ended"));
                return;
            }
            if (!folder.empty() && !InstallCommandsUnderWay::sameFolder(folder, installationPath)) {
                Logger::Warning("The install command of {} ({}) into '{}' is refused: job {} installs it into '{}'.",
                                gameName, productId.str(), installationPath, job->toDebugString(), folder);
                decision.decide(CommandDecision::refused(fmt::format(
                    "{} is already being installed into {}, not into {}; cancel that install first to install it "
                    "elsewhere",
                    gameName, folder, installationPath)));
                return;
            }
            Logger::Info("The product {} ({}) is already being installed by job {}; the install command joins it.",
                         gameName, productId.str(), job->toDebugString());
            decision.decide(CommandDecision::joined(
                fmt::format("{} is already being installed into {}; this command joins that install", gameName,
                            folder.empty() ? installationPath : folder)));
            return;
        }
    }
    const auto lock = tolvan::product_management::ProductLocker::Instance().lock(productId, "handleGameInstallCommand");
    if (tolvan::product_management::InstalledProducts::Instance().hasProduct(productId)) {
        Logger::Error("The product {} ({}) already exists; will not schedule an installation for it.", gameName,
                      productId.str());
        decision.decide(CommandDecision::refused(gameName + " is already installed"));
        return;
    }
    Logger::Info("The product {} ({}) does not already exist; scheduling an installation for it.", gameName,
                 productId.str());
    {
        // A store that fails ends the command with its error (the caller decides it).
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::handleGameInstallCommand");
        auto settings = tolvan::product_management::ProductSettings::storedSettingsOrDefault(GameReleaseKey(productId),
                                                                                             database.session());
        settings.selectedBranch = branch;
        settings.branchPassword = branchPassword;
        database.session() << settings;
        database.release();
    }
    scheduleInstallJobAsync(
        productId, language, installationPath, gameName,
        m_installCommands->begin(productId, installationPath, decision,
                                 gameName + " was not scheduled: the running client stopped first"));
}

void ClientCoreProductOperations::handleGameUpdateCommand(
    const ProductId& productId, const std::string& askedName,
    const tolvan::fundamentals::Optional<std::uint64_t>& buildId,
    const tolvan::fundamentals::Optional<std::string>& branch,
    const tolvan::fundamentals::Optional<std::string>& branchPassword, const CommandDecisionSink& decision)
{
    // A command without a name speaks of the game by the library's.
    const std::string gameName =
        askedName.empty() ? tolvan::product_storage::tolvan_db::gameNameInLibrary(productId) : askedName;
    // An update or install of the game under way (also one the queue resumed at this start) is
    // what the command asks for: it joins it. Its task holds the product's lock, which the store
    // below would otherwise fail on.
    if (joinUpdateOrInstallUnderWay(productId, gameName, decision)) {
        return;
    }
    // The commands' table: an uninstall or a removal holds the game's files until it has gone, and
    // no update of it begins.
    // (One not installed is refused below, under the product's lock.)
    if (const GameHold hold = gameHold(productId);
        hold != GameHold::NotInstalled &&
        decideGameCommand(GameCommand::UpdateGame, hold) == GameCommandOutcome::Refuse) {
        Logger::Warning("The update command of {} ({}) is refused: it is {}.", gameName, productId.str(),
                        gameHoldName(hold));
        decision.decide(
            CommandDecision::refused(gameName + " is busy with another change; try again once it has ended"));
        return;
    }
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    tolvan::fundamentals::Optional<tolvan::product_management::InstalledProduct> product;
    try {
        // The lock comes before the test and the copy, so that a removal that finishes meanwhile is
        // never written back by the store below.
        const auto lock =
            tolvan::product_management::ProductLocker::Instance().lock(productId, "handleGameUpdateCommand");
        product = installed.tryProduct(productId);
        if (!product) {
            Logger::Error("The product {} ({}) does not exist; will not schedule an update of it.", gameName,
                          productId.str());
            decision.decide(CommandDecision::refused(
                tolvan::product_management::gone_game_folders::notInstalledText(productId, gameName)));
            return;
        }
        Logger::Info("The product {} ({}) exists; scheduling an update for it.", gameName, productId.str());
        product->settings.selectedBranch = branch;
        product->settings.branchPassword = branchPassword;
        product->settings.selectedBuildId = buildId;
        product->settings.autoUpdateEnabled = false;
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::handleGameUpdateCommand");
        installed.store(*product, lock, database.session());
        database.release();
    } catch (const tolvan::product_management::ProductLockError& error) {
        // The job may have become visible meanwhile; else another change of the game holds it.
        if (joinUpdateOrInstallUnderWay(productId, gameName, decision)) {
            return;
        }
        Logger::Warning("The update command of {} ({}) is refused: {}", gameName, productId.str(), error.what());
        decision.decide(
            CommandDecision::refused(gameName + " is busy with another change; try again once it has ended"));
        return;
    }
    tolvan::fundamentals::Optional<unsigned long long> requestedBuild;
    if (buildId) {
        requestedBuild = *buildId;
    }
    const tolvan::product_management::ProductBuildIdentification identification(
        product->productId(), requestedBuild, product->buildIdentification.dlcs, product->buildIdentification.language,
        branch, tolvan::fundamentals::nullOpt);
    const auto result = addUpdateProductJob(identification, false);
    if (result.code == tolvan::scheduling::JobAddingCode::ErrorDuplicateJob) {
        decision.decide(
            CommandDecision::joined(gameName + " is already being updated; this command joins that update"));
        return;
    }
    if (result.code != tolvan::scheduling::JobAddingCode::Success) {
        decision.decide(CommandDecision::refused(gameName + " cannot be updated in single-game mode"));
        return;
    }
    // The update's task waits for the game's end, and for every other process that holds its folder,
    // before it changes a file: the answer names what it waits for.
    const auto holders = tolvan::process_launching::folderHolders(product->installPath());
    using Reason = tolvan::process_launching::FolderHolder::Reason;
    const auto game = std::find_if(holders.begin(), holders.end(), [](const auto& holder) {
        return holder.reason == Reason::Launched || holder.reason == Reason::Program;
    });
    if (game != holders.end() || tolvan::product_management::GameFileWriters::Instance().launching(productId)) {
        Logger::Info("The update of {} ({}) is scheduled; it waits until the game ends{}.", gameName, productId.str(),
                     game == holders.end()
                         ? std::string()
                         : ": " + tolvan::process_launching::describeFolderHolder(*game, product->installPath()));
        decision.decide(
            CommandDecision::taken(gameName + " is running; its update is scheduled and starts when the game ends"));
        return;
    }
    if (!holders.empty()) {
        const std::string holder =
            tolvan::process_launching::describeFolderHolder(holders.front(), product->installPath());
        Logger::Info("The update of {} ({}) is scheduled; it waits until {} processes no longer hold its folder: {}.",
                     gameName, productId.str(), holders.size(), holder);
        decision.decide(CommandDecision::taken(
            fmt::format("{} is scheduled to update; it starts once nothing holds its folder ({}{})", gameName, holder,
                        holders.size() > 1 ? fmt::format(", and {} more", holders.size() - 1) : std::string())));
        return;
    }
    decision.decide(CommandDecision::taken(gameName + " is scheduled to update"));
}

bool ClientCoreProductOperations::joinUpdateOrInstallUnderWay(const ProductId& productId, const std::string& gameName,
                                                              const CommandDecisionSink& decision)
{
    JobQueue* queue = m_services.jobQueue();
    if (queue == nullptr) {
        return false;
    }
    using tolvan::scheduling::JobType;
    for (const JobType type : {JobType::ProductUpdate, JobType::ProductInstall}) {
        const auto job = queue->findBusyJob(type, productId);
        if (!job) {
            continue;
        }
        const bool update = type == JobType::ProductUpdate;
        if (job->state == tolvan::scheduling::JobState::Deleting) {
            Logger::Warning("The update command of {} ({}) is refused: job {} is being cancelled.", gameName,
                            productId.str(), job->toDebugString());
            decision.decide(CommandDecision::refused(fmt::format(
                "{}'s {} is being cancelled; try again once it has ended", gameName, update ? "update" : "install")));
            return true;
        }
        Logger::Info("The product {} ({}) is already being {} by job {}; the update command joins it.", gameName,
                     productId.str(), update ? "updated" : "installed", job->toDebugString());
        decision.decide(CommandDecision::joined(
            update ? gameName + " is already being updated; this command joins that update"
                   : gameName + " is already being installed; this command joins that install"));
        return true;
    }
    return false;
}

void ClientCoreProductOperations::handleExternalCommand(const tolvan::client_application::ExternalCommand& command,
                                                        const CommandDecisionSink& decision)
{
    using Type = tolvan::client_application::ExternalCommand::Type;
    switch (command.type) {
    case Type::UninstallationStarted:
        handleProductUninstallationStartedExternally(command.productId, decision);
        break;
    case Type::UninstallationCompleted:
        handleProductRemovedExternally(command.productId, decision);
        break;
    }
}

void ClientCoreProductOperations::visit(const tolvan::communication::InstallFreeToPlayAction& action)
{
    const auto productId = tolvan::fundamentals::tryToProductId(action.key());
    if (productId && m_services.showInstallationScreen) {
        m_services.showInstallationScreen(*productId, tolvan::frontend_communication::LoginTypes::Login);
    }
}

}  // namespace TolvanClient
