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
#include "http/FailureAtStop.h"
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
#include <atomic>
#include <chrono>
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

constexpr const char* noDetailsCause =
    "the game's details could not be fetched (the network or the service did not answer)";
constexpr const char* refusedDetailsCause =
    "the store has no such game for you: it refused its details (not sold, or not in your library)";

// Why an install could not be scheduled, in a person's words: the build selection's errors by
// their kind, a refusal of the game's details in its words; anything else by the error's own
// message.
std::string schedulingFailureCause(const std::exception& error)
{
    using tolvan::content_system::build_selection::RemoteManifestStatus;
    if (dynamic_cast<const tolvan::product_management::ProductNotFoundError*>(&error) != nullptr) {
        return refusedDetailsCause;
    }
    if (dynamic_cast<const tolvan::content_system::build_selection::AnswerPastBoundError*>(&error) != nullptr) {
        // The answer and the bound it passed, as the refusal names them.
        return tolvan::error_handling::shortErrorMessage(error);
    }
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

// What details that did not come mean for the install, by why they did not:
//
// | gap           | cause of the install's failure | in words                                    |
// | Refused       | NotForTheUser                  | the store has no such game for the user     |
// | Unusable      | Other                          | the store's answer could not be read        |
// | anything else | Stall                          | the network or the service did not answer   |
struct MissingDetails {
    ContentSystem::Tasks::ProductDetailsGap gap;
    UnscheduledInstallCause cause;
    const char* words;
};

MissingDetails missingDetails(ContentSystem::Tasks::ProductDetailsGap gap)
{
    using Gap = ContentSystem::Tasks::ProductDetailsGap;
    static constexpr MissingDetails rows[] = {
        {Gap::Refused, UnscheduledInstallCause::NotForTheUser, refusedDetailsCause},
        {Gap::Unusable, UnscheduledInstallCause::Other, "the store's answer of the game's details could not be read"},
    };
    for (const MissingDetails& row : rows) {
        if (row.gap == gap) {
            return row;
        }
    }
    return {gap, UnscheduledInstallCause::Stall, noDetailsCause};
}

// The error of details that did not come, of the kind that the install's failure is judged by: no
// answer may be mended by time (the install is stored and tried again), a refusal is the store's
// word that the user cannot have the game.
[[noreturn]] void throwForMissingDetails(const ProductId& productId, ContentSystem::Tasks::ProductDetailsGap gap)
{
    const MissingDetails missing = missingDetails(gap);
    switch (missing.cause) {
    case UnscheduledInstallCause::NotForTheUser:
        throw tolvan::product_management::ProductNotFoundError(productId, missing.words);
    case UnscheduledInstallCause::Other:
        throw tolvan::error_handling::TracedError(missing.words);
    case UnscheduledInstallCause::Stall:
        break;
    }
    throw tolvan::content_system_base::ConnectionProblemError(missing.words);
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
    retrieveProductDetailsOrGap(
        productId, "fetchProductDetailsAndScheduleInstallJobAsync",
        [this, &notifications, request](ContentSystem::Tasks::FetchedProductDetails&& fetched) {
            const ProductId& asked = request.productId();
            // The install of a game not installed (a link's, the page's install button, a set-up a
            // start takes up) whose details did not come: what becomes of it is decided as for
            // every install whose job could not be made. An installed game's request (its DLCs, its
            // repair) stores no install.
            if (!fetched.details && !tolvan::product_management::InstalledProducts::Instance().hasProduct(asked)) {
                // The client stops and has aborted the requests: the install did not fail, it was
                // not scheduled before the end, as below for an error of its scheduling. Its start
                // was reported above, so its end is too, as an install the stop ended (not a
                // failure); its stored request stays for the next start.
                if (tolvan::http::logFailureUnlessTheStop(
                        m_services.requestSender, "its details did not come",
                        fmt::format("The install of product {} could not be scheduled", asked.str()),
                        fmt::format("The install of product {} was not scheduled", asked.str()))) {
                    if (tolvan::backend_apis::shouldReportEventsForProduct(asked)) {
                        tolvan::backend_apis::EventReporter::Instance().productInstallAborted(
                            asked, tolvan::website_data::UserDataMonitor::Instance().userId());
                    }
                    return;
                }
                if (tolvan::backend_apis::shouldReportEventsForProduct(asked)) {
                    tolvan::backend_apis::EventReporter::Instance().productInstallFailed(
                        asked, tolvan::website_data::UserDataMonitor::Instance().userId());
                }
                std::string name;
                try {
                    tolvan::product_storage::tolvan_db::TolvanDb db(
                        "fetchProductDetailsAndScheduleInstallJobAsync name");
                    name = tolvan::sql_fundamentals::lookUpGameName(asked, db.session());
                    db.release();
                } catch (const std::exception& error) {
                    Logger::Debug("No stored name of product {}: {}", asked.str(), error.what());
                }
                if (name.empty() || name == asked.str()) {
                    name = "product " + asked.str();
                }
                const MissingDetails missing = missingDetails(fetched.gap);
                settleUnscheduledInstall({asked, name, request.installationPath(), request.language()}, missing.cause,
                                         missing.words, CommandDecisionSink());
                return;
            }
            notifications.enqueue(makeCoreNotification<ProductSyncListener>(
                [request, details = std::move(fetched.details)](ProductSyncListener* listener) {
                    listener->onProductDetailsFetchedForInstallation(request, details, CommandDecisionSink());
                }));
        });
}

void ClientCoreProductOperations::scheduleInstallJobAsync(const ProductId& productId,
                                                          const tolvan::fundamentals::language::Language& language,
                                                          const std::string& installationPath)
{
    // A command's install of it still being scheduled (its request stored while the store did not
    // answer): that one settles it, once.
    if (m_installCommands->underWay(productId)) {
        Logger::Info("The stored install of product {} is being scheduled already; it is not taken up again now.",
                     productId.str());
        return;
    }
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
                                                          const CommandDecisionSink& decision,
                                                          const CommandDecisionSink& asker)
{
    using Prepared = std::pair<std::set<ProductId>, OptionalDetails>;
    // Whether the store's answers are in (the producer ended, one way or the other): from then on
    // the job's own set-up decides, within its own bounds.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    if (asker.waited()) {
        const auto bound = m_services.stalledInstallAnswerBound;
        QTimer::singleShot(bound, this, [answered, asker, bound, productId, language, installationPath, gameName] {
            if (answered->load() || asker.decided()) {
                return;
            }
            const std::string name = gameName.empty() ? "product " + productId.str() : gameName;
            // Stored before the answer goes out: a client that ends meanwhile leaves it to the next
            // start. One that cannot be stored is left to the asker's own bound.
            if (!storeInstallRequest(InstallRequest{productId, name, installationPath, language})) {
                return;
            }
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
            Logger::Info("The store has not answered the install of product {} within {} s; its request is stored "
                         "and its install goes on once the store answers, else at the next start.",
                         productId.str(), seconds);
            asker.decide(CommandDecision::taken(
                fmt::format("{} is stored and goes on later: the store has not answered within {} s; it is installed "
                            "into {} once it answers, else the next start tries it again",
                            name, seconds, installationPath)));
        });
    }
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
        auto gap = ContentSystem::Tasks::ProductDetailsGap::None;
        if (tolvan::website_data_legacy::hasProductDetails(productId, detailsLanguage)) {
            details = tolvan::website_data_legacy::storedProductDetails(productId, detailsLanguage,
                                                                        "scheduleInstallJobAsync");
        } else {
            auto fetched = ContentSystem::Tasks::FetchProductDetails(sender, abort, productId, detailsLanguage, true);
            details = std::move(fetched.details);
            gap = fetched.gap;
        }
        if (abort) {
            return {};
        }
        if (!details) {
            throwForMissingDetails(productId, gap);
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
    auto consumer = [&notifications, productId, language, installationPath, decision, answered](Prepared&& prepared) {
        answered->store(true);
        const tolvan::ui::ProductSyncRequest request(productId, prepared.first, language, installationPath, true, true,
                                                     false);
        notifications.enqueue(makeCoreNotification<ProductSyncListener>(
            [request, details = prepared.second, decision](ProductSyncListener* listener) {
                listener->onProductDetailsFetchedForInstallation(request, details, decision);
            }));
    };
    // Runs after this call has returned: it holds the core's sender itself.
    auto errorHandler = [this, &coreSender = m_services.requestSender, productId, named, installationPath, language,
                         decision, answered](const std::exception& error) {
        answered->store(true);
        const std::string name = named->empty() ? "product " + productId.str() : *named;
        // The client stops and has aborted the requests: the install did not fail, it was not
        // scheduled before the end.
        if (tolvan::http::logFailureUnlessTheStop(
                coreSender, error,
                fmt::format("Error occurred while scheduling install job of product {}", productId.str()),
                fmt::format("The install of product {} was not scheduled", productId.str()), true)) {
            decision.decide(
                CommandDecision::failed(fmt::format("{} was not scheduled: the running client stops", name)));
            return;
        }
        settleUnscheduledInstall({productId, name, installationPath, language}, currentUnscheduledInstallCause(),
                                 schedulingFailureCause(error), decision);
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
        // the install is stored and goes on later when the earlier one stored it so, else that the
        // install is not decided yet (the first decision that comes counts).
        QTimer::singleShot(m_services.joinedInstallAnswerBound, this, [decision, gameName, productId] {
            if (decision.decided()) {
                return;
            }
            if (installRequestWaits(productId)) {
                decision.decide(CommandDecision::joined(
                    fmt::format("{} is stored and goes on later (the store has not answered yet); this command joins "
                                "that install",
                                gameName)));
                return;
            }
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
    // The record of the install under way lasts until its job is stored or its end settled, also
    // when the command was told earlier that it is stored and goes on later.
    scheduleInstallJobAsync(productId, language, installationPath, gameName,
                            m_installCommands->begin(productId, installationPath, decision,
                                                     gameName + " was not scheduled: the running client stopped first"),
                            decision);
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
