/*
 * Turns events that reach the client from outside into calls on the client core and published
 * actions. The entry method finds the concrete type of an event and passes it to the matching
 * overload; a window message is split once more by its command text. Steps whose outcome is known
 * at once answer through the event's decision sink, while update, install and uninstall commands
 * hand the sink to the handler. View, window, campaign and bundle-removal events get no answer
 * here.
 */
#include "client_application/ExternalEventProcessor.h"

#include "authentication/UserOnlineState.h"
#include "client_application/ExternalEventInterfaces.h"
#include "communication/ActionPublisherInterface.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/LoginTypes.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "frontend_communication/WindowIds.h"
#include "fundamentals/Language.h"
#include "fundamentals/UnknownLanguageError.h"
#include "game_tracking/GameTrackerInterface.h"
#include "preferences/PreferencesInterface.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_management/GameFileWriters.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/ProductPresentationData.h"
#include "ui/UiEventsMonitor.h"
#include "website_data/CampaignParameters.h"
#include "website_data_legacy/ProductDetails.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

namespace tolvan::client_application {

using service_library::Logger;
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;

// The store's own product behind the key, else empty after the warning that the command is not
// supported for other platforms.
Optional<ProductId> qovProductForExternalCommand(const WindowsMessageExternalEvent& event,
                                                 const GameReleaseKey& releaseKey)
{
    // When the result is empty, the refusal has already been decided below, so a caller only has
    // to return.
    Optional<ProductId> productId = fundamentals::tryToProductId(releaseKey);
    if (!productId.hasValue()) {
        Logger::Warning("The Windows external event message command '{}' is not supported on non-QOV products. "
                        "Received game '{}'.",
                        event.command(), releaseKey.str());
        event.decision().decide(CommandDecision::refused(
            fmt::format("{} is a game of another store; the command '{}' is only for games of this store",
                        releaseKey.str(), event.command())));
    }
    return productId;
}

// The words for the person who asked for an offline game to be added.
CommandDecision decisionOfExternalInstallation(offline_products::AddOfflineProductResult result,
                                               const ProductId& productId, const std::string& path)
{
    using offline_products::AddOfflineProductResult;
    // Only OK counts as taken. The known obstacles are refusals, while UnknownError leaves the
    // switch and ends in the failure below. There is no default label, so a compiler can warn when
    // a new result is added to the enum and not handled here.
    switch (result) {
    case AddOfflineProductResult::OK:
        return CommandDecision::taken(fmt::format("product {} in '{}' is added to the library", productId.str(), path));
    case AddOfflineProductResult::NoProductAtPath:
        return CommandDecision::refused(fmt::format("'{}' holds no installed product {}", path, productId.str()));
    case AddOfflineProductResult::ProductAlreadyAdded:
        return CommandDecision::refused(fmt::format("product {} is already installed", productId.str()));
    case AddOfflineProductResult::OverwriteOldProduct:
        return CommandDecision::refused(fmt::format(
            "product {} is already installed in another folder; its record stays with that folder and '{}' is not "
            "added",
            productId.str(), path));
    case AddOfflineProductResult::ProductBusy:
        return CommandDecision::refused(
            fmt::format("product {} is busy with another operation; '{}' is not added; try again once it has ended",
                        productId.str(), path));
    case AddOfflineProductResult::UnknownError:
        break;
    }
    return CommandDecision::failed(
        fmt::format("product {} in '{}' could not be added; the running client's log says why", productId.str(), path));
}

// The words for the person who said that another program changed an installed game.
CommandDecision decisionOfExternalChange(bool recorded, const ProductId& productId, const std::string& what)
{
    // The text in `what` opens both sentences and must read as a noun phrase: "DLC 12" with
    // product 34 gives "DLC 12 of product 34 is recorded and the game is checked again".
    if (recorded) {
        return CommandDecision::taken(
            fmt::format("{} of product {} is recorded and the game is checked again", what, productId.str()));
    }
    // A hold by work under way ends by itself: the words say that a second try may then be taken.
    return CommandDecision::failed(fmt::format("{} of product {} could not be recorded (the game is not installed, or "
                                               "an install, update, uninstall or check of it runs: try again once it "
                                               "has ended); the running client's log says why",
                                               what, productId.str()));
}

}  // namespace

// Only stores the collaborators and calls none of them. The handler, signaler and scheduler are
// abstract and held by reference, so they must outlive the processor.
ExternalEventProcessor::ExternalEventProcessor(
    ExternalEventHandler& handler, communication::ActionPublisherInterface& publisher, ExternalEventSignaler& signaler,
    authentication::UserOnlineState& onlineState, preferences::PreferencesInterface& preferences,
    ui::UiEventsMonitor& uiEventsMonitor, game_tracking::GameTrackerInterface& gameTracker,
    ExternalEventScheduler& scheduler)
    : m_handler(handler), m_publisher(publisher), m_signaler(signaler), m_onlineState(onlineState),
      m_preferences(preferences), m_uiEventsMonitor(uiEventsMonitor), m_gameTracker(gameTracker), m_scheduler(scheduler)
{
}

void ExternalEventProcessor::process(const std::unique_ptr<ExternalEvent>& event) const
{
    // The first matching type wins. A null event matches none of the casts and ends in the
    // exception at the bottom, just like an event type that has no branch here; a new event type
    // therefore needs both a branch and an overload.
    const ExternalEvent* const raw = event.get();
    if (const auto* message = dynamic_cast<const WindowsMessageExternalEvent*>(raw)) {
        process(*message);
    } else if (const auto* removed = dynamic_cast<const ExternalEventBundleRemoved*>(raw)) {
        process(*removed);
    } else if (const auto* update = dynamic_cast<const ExternalEventUpdateGameCommand*>(raw)) {
        process(*update);
    } else if (const auto* install = dynamic_cast<const ExternalEventInstallGameCommand*>(raw)) {
        process(*install);
    } else if (const auto* screen = dynamic_cast<const InstallationScreenRequestedCommand*>(raw)) {
        process(*screen);
    } else if (const auto* dlc = dynamic_cast<const ExternalEventDlcInstalled*>(raw)) {
        process(*dlc);
    } else if (const auto* campaign = dynamic_cast<const ExternalEventCampaignPayload*>(raw)) {
        process(*campaign);
    } else if (const auto* view = dynamic_cast<const ShowViewEvent*>(raw)) {
        process(*view);
    } else if (const auto* shown = dynamic_cast<const ShowWindowEvent*>(raw)) {
        process(*shown);
    } else if (const auto* hidden = dynamic_cast<const HideWindowEvent*>(raw)) {
        process(*hidden);
    } else {
        throw error_handling::TracedError("Unknown external event supplied for processing.");
    }
}

void ExternalEventProcessor::process(const WindowsMessageExternalEvent& event) const
{
    const std::string& command = event.command();
    // Shutdown comes before the game id is converted, because it concerns no game and must not
    // depend on a usable id.
    if (command == "shutdown") {
        m_publisher.publishAction<communication::RequestClientShutdownAction>();
        event.decision().decide(CommandDecision::taken("the running client shuts down"));
        return;
    }
    // The key may belong to another store. Launch commands accept such keys; the other game
    // commands turn them away through qovProductForExternalCommand.
    const GameReleaseKey releaseKey = fundamentals::toGameReleaseKey(event.gameId());
    // Commands are compared exactly and in lower case, so a command text of "Launch" would match
    // no branch and be refused as unknown.
    if (command == "installed") {
        processCommandInstalled(event, releaseKey);
    } else if (command == "uninstallstart") {
        processCommandUninstallStart(event, releaseKey);
    } else if (command == "uninstallcomplete") {
        processCommandUninstallComplete(event, releaseKey);
    } else if (command == "requestlimitedinstallation") {
        processCommandLimitedInstallation(event, releaseKey);
    } else if (command == "launch" || command == "rungame") {
        // Both commands share one method, which reads the command text again: "launch" only shows
        // the game's view, "rungame" also asks for the start.
        processCommandLaunchRunGame(event, releaseKey);
    } else if (command == "gamepatchedexternally") {
        processCommandPatchedExternally(event, releaseKey);
    } else {
        Logger::Error("Unrecognized command, '{}', for external windows message event.", command);
        event.decision().decide(CommandDecision::refused(fmt::format("the command '{}' is not known", command)));
    }
}

void ExternalEventProcessor::processCommandInstalled(const WindowsMessageExternalEvent& event,
                                                     const GameReleaseKey& releaseKey) const
{
    const Optional<ProductId> productId = qovProductForExternalCommand(event, releaseKey);
    if (!productId.hasValue()) {
        return;
    }
    // The order matters: the game is added first, then the outcome is signalled whether it
    // succeeded or not, and last the same outcome is put into words for whoever gave the command.
    const offline_products::AddOfflineProductResult result =
        m_handler.handleProductInstalledExternally(*productId, event.gamePath());
    m_signaler.notifyAboutExternalInstallation(*productId, event.gamePath(), result);
    event.decision().decide(decisionOfExternalInstallation(result, *productId, event.gamePath()));
}

void ExternalEventProcessor::processCommandUninstallStart(const WindowsMessageExternalEvent& event,
                                                          const GameReleaseKey& releaseKey) const
{
    if (const Optional<ProductId> productId = qovProductForExternalCommand(event, releaseKey); productId.hasValue()) {
        // The handler receives the sink along with the command because the outcome is not known
        // here; it may decide later and on another thread.
        m_handler.handleExternalCommand(ExternalCommand{*productId, ExternalCommand::Type::UninstallationStarted},
                                        event.decision());
    }
}

void ExternalEventProcessor::processCommandUninstallComplete(const WindowsMessageExternalEvent& event,
                                                             const GameReleaseKey& releaseKey) const
{
    if (const Optional<ProductId> productId = qovProductForExternalCommand(event, releaseKey); productId.hasValue()) {
        // Differs from the start of an uninstallation only in the command type; the answer is
        // again left to the handler.
        m_handler.handleExternalCommand(ExternalCommand{*productId, ExternalCommand::Type::UninstallationCompleted},
                                        event.decision());
    }
}

void ExternalEventProcessor::processCommandLimitedInstallation(const WindowsMessageExternalEvent& event,
                                                               const GameReleaseKey& releaseKey) const
{
    const Optional<ProductId> productId = qovProductForExternalCommand(event, releaseKey);
    if (!productId.hasValue()) {
        return;
    }
    // Only the product and the default client language are set; the optional parts stay empty.
    const product_management::ProductBuildIdentification identification(*productId, fundamentals::nullOpt, {},
                                                                        fundamentals::language::defaultClientLanguage,
                                                                        fundamentals::nullOpt, fundamentals::nullOpt);
    const website_data_legacy::ProductDetails details(*productId, m_preferences.language(),
                                                      std::chrono::system_clock::now());
    // The two flags mean no desktop shortcut and automatic updates switched on. The installation
    // goes below the library path from the preferences, since this command does not use a folder
    // from the event.
    const scheduling::JobAddingResult result =
        m_handler.addInstallProductJob(identification, false, true, m_preferences.libraryPath(), details);
    // Any code other than success is answered as a refusal. The numeric code goes to the log only,
    // not into the text for the person who gave the command.
    if (result.code != scheduling::JobAddingCode::Success) {
        Logger::Warning("Failed to schedule limited installation of '{}', error '{}'.", productId->str(),
                        static_cast<std::int32_t>(result.code));
        event.decision().decide(CommandDecision::refused(
            fmt::format("the limited installation of product {} could not be scheduled", productId->str())));
        return;
    }
    event.decision().decide(
        CommandDecision::taken(fmt::format("the limited installation of product {} is scheduled", productId->str())));
}

void ExternalEventProcessor::processCommandLaunchRunGame(const WindowsMessageExternalEvent& event,
                                                         const GameReleaseKey& releaseKey) const
{
    // This check comes first and covers both commands and games of every store. A running game is
    // refused before the window is raised or anything is added to the library.
    if (m_gameTracker.isTrackingGame(releaseKey)) {
        Logger::Warning("Won't schedule launch of '{}', because it is already running.", releaseKey.str());
        event.decision().decide(CommandDecision::refused(fmt::format("game {} is already running", releaseKey.str())));
        return;
    }
    // An empty id is no error here, unlike in the other game commands: a game of another store can
    // still be shown or started, but skips the steps that need a product id.
    const Optional<ProductId> productId = fundamentals::tryToProductId(releaseKey);
    // Only an actual start conflicts with work on the game's files, so "launch", which just shows
    // the view, goes ahead while an update runs.
    if (event.command() == "rungame" && productId.hasValue()) {
        // A game whose files are being changed does not start under that change; the launch
        // itself refuses it too, this says so to whoever asked.
        if (const auto writer = product_management::GameFileWriters::Instance().writer(*productId)) {
            // The release key stands in until the name has been read. A database error must not
            // hide the real answer, so it is logged and the refusal then names the game by its
            // key.
            std::string name = releaseKey.str();
            try {
                product_storage::tolvan_db::TolvanDb database("ExternalEventProcessor::processCommandLaunchRunGame");
                name = sql_fundamentals::lookUpGameName(*productId, database.session());
                database.release();
            } catch (const std::exception& error) {
                Logger::Warning("The name of '{}' could not be read: {}", releaseKey.str(),
                                error_handling::shortErrorMessage(error));
            }
            // The work text has to fit after "is being", as it is put into both the log entry and
            // the refusal.
            const std::string work = product_management::gameFileWriterWork(*writer);
            Logger::Warning("Won't schedule launch of '{}': it is being {}.", releaseKey.str(), work);
            event.decision().decide(
                CommandDecision::refused(fmt::format("{} is being {}; it can be started when that ends", name, work)));
            return;
        }
    }
    // The window is raised only after the refusals above, so a refused command leaves it as it is.
    // Unlike the view events, this does not force it to the front.
    m_signaler.bringMainWindowToFront(false);
    // A game installed already, or a command without a folder, has nothing to add: no fault.
    if (productId.hasValue() &&
        m_handler.handleAddSingleProduct(*productId, event.gamePath()) == SingleProductAdding::Failed) {
        // A failed addition does not end the command: the view is still shown or the start still
        // requested, and the command is answered as taken.
        Logger::Error("Failed to add the single product, '{}'.", releaseKey.str());
    }
    // From here the two commands part. For "launch" the work ends with the activity tab of the
    // game, and the answer tells the person to start the game from there.
    if (event.command() != "rungame") {
        m_publisher.publishAction<frontend_communication::ShowGameViewAction>(
            releaseKey, frontend_communication::GameViewTabId::Activity);
        event.decision().decide(
            CommandDecision::taken(fmt::format("the view of game {} is shown; start it from there", releaseKey.str())));
        return;
    }
    // Parameters are passed on only for games of this store; for a game of another store they are
    // dropped, even when the event carries some.
    const Optional<std::string> extraArguments =
        productId.hasValue() ? event.gameParameters() : Optional<std::string>();
    // No play task is chosen: the number is left empty, not set to zero, because the scheduler's
    // interface does not allow zero. The game view is requested along with the start.
    m_scheduler.scheduleLaunchGameRequest(releaseKey, fundamentals::nullOpt, true, extraArguments);
    // Whether the game then starts, the running client's own output tells.
    event.decision().decide(CommandDecision::taken(fmt::format("game {} is being started", releaseKey.str())));
}

void ExternalEventProcessor::processCommandPatchedExternally(const WindowsMessageExternalEvent& event,
                                                             const GameReleaseKey& releaseKey) const
{
    if (const Optional<ProductId> productId = qovProductForExternalCommand(event, releaseKey); productId.hasValue()) {
        // The handler call is an argument and so completes before the decision is made. The empty
        // second argument means that the game's own files changed and no DLC was added.
        event.decision().decide(
            decisionOfExternalChange(m_handler.handleGamePatchedExternally(*productId, fundamentals::nullOpt),
                                     *productId, "the change of its files"));
    }
}

void ExternalEventProcessor::process(const ExternalEventBundleRemoved& event) const
{
    // Byte for byte: installation paths of different letter case are different folders here.
    for (const auto& product : m_handler.generateInstalledPresentationData()) {
        // Null entries are skipped, and each product recorded with this path is reported, not just
        // the first. The list was returned by value, so removing a product does not disturb the
        // loop.
        if (product != nullptr && product->miniManifest().installationPath == event.path()) {
            m_handler.productRemovedExternally(product->productId(), event.path());
        }
    }
}

void ExternalEventProcessor::process(const ExternalEventUpdateGameCommand& event) const
{
    // The build, branch and password are passed on as they came, empty ones included; choosing
    // what an empty value means is left to the handler, as is the decision.
    m_handler.handleGameUpdateCommand(ProductId(event.productId()), event.gameName(), event.buildId(), event.branch(),
                                      event.branchPassword(), event.decision());
}

void ExternalEventProcessor::process(const ExternalEventInstallGameCommand& event) const
{
    // Starts with the default so that an unknown code still leads to an installation. If the
    // constructor below throws, the assignment does not happen and the default stays; only the
    // unknown-language error is caught, and others pass to the caller.
    fundamentals::language::Language language = fundamentals::language::defaultClientLanguage;
    try {
        language = fundamentals::language::Language(event.languageCode());
    } catch (const fundamentals::language::UnknownLanguageError&) {
        Logger::Warning("Language '{}' (for '{}' ({})) is unknown. Falling back to the default ({}).",
                        event.languageCode(), event.gameName(), event.productId(),
                        fundamentals::language::defaultClientLanguage.code());
    }
    m_handler.handleGameInstallCommand(ProductId(event.productId()), event.installationDirectory(), language,
                                       event.gameName(), event.branch(), event.branchPassword(), event.decision());
}

void ExternalEventProcessor::process(const InstallationScreenRequestedCommand& event) const
{
    // The request goes to the UI before the decision, so an exception thrown here reaches the
    // caller with the command not yet answered as taken.
    m_uiEventsMonitor.handleInstallationScreenRequest(
        ProductId(event.productId()), frontend_communication::toLoginTypes(event.authenticationMethod()));
    // Whether the store offers a build to install, the screen itself shows.
    event.decision().decide(CommandDecision::taken(
        fmt::format("the installation screen of product {} is shown", ProductId(event.productId()).str())));
}

void ExternalEventProcessor::process(const ExternalEventDlcInstalled& event) const
{
    const ProductId productId(event.productId());
    // Takes the same path as a change of the game's files, but names the DLC, so that the handler
    // can record it with the base game. A false result is answered as a failure.
    event.decision().decide(decisionOfExternalChange(
        m_handler.handleGamePatchedExternally(productId, ProductId(event.dlcId())), productId, "DLC " + event.dlcId()));
}

void ExternalEventProcessor::process(const ExternalEventCampaignPayload& event) const
{
    const std::string& payload = event.payload();
    try {
        // The login state decides what happens beyond storing the payload: a logged-in user's
        // campaign is sent through the handler, otherwise the login part is published as an
        // action. Both branches store the raw payload.
        if (m_onlineState.isUserLoggedIn()) {
            // Extraction comes before storing, so an unreadable payload throws here and leaves the
            // preferences unchanged.
            const std::string campaign = website_data::extractCampaign(payload);
            m_preferences.setCampaignParamsForLogIn(payload);
            m_handler.scheduleSendCampaignMessage(campaign);
        } else {
            // Read once before the payload is stored, so that nothing unreadable is kept.
            static_cast<void>(website_data::extractCampaignLogInPayload(payload));
            m_preferences.setCampaignParamsForLogIn(payload);
            // The payload is extracted again for the action; the first call served only as a check
            // and its result was discarded.
            m_publisher.publishAction<communication::SendCampaignPayloadUpdateAction>(
                Optional<std::string>(website_data::extractCampaignLogInPayload(payload)));
        }
    } catch (const std::exception& error) {
        // The error stops here and does not reach the caller. The same details go to the log and
        // to both problem reporting channels.
        Logger::Error("Failed to extract campaign {}. {}", payload, error.what());
        const std::string details = "Failed to extract campaign: " + payload;
        problem_reporter::legacy::ProblemReporter::Instance().campaignPayloadFailure(details);
        problem_reports::ProblemReportSender::instance().send<website_data::CampaignPayloadFailure>(details);
    }
}

void ExternalEventProcessor::process(const ShowViewEvent& event) const
{
    // Each known view raises the window before its action is published. An unknown view is only
    // logged and leaves the window alone, which is why the call is repeated in the branches and
    // not made once above them.
    const std::string& view = event.view();
    if (view == "downloads") {
        m_signaler.bringMainWindowToFront(true);
        m_publisher.publishAction<communication::ShowDownloadsAction>();
    } else if (view == "library") {
        m_signaler.bringMainWindowToFront(true);
        m_publisher.publishAction<communication::ShowLibraryAction>();
    } else if (view == "store") {
        m_signaler.bringMainWindowToFront(true);
        // The store action takes an optional text, which is left empty here because the event
        // names only the view.
        m_publisher.publishAction<communication::ShowStoreAction>(Optional<std::string>());
    } else {
        Logger::Error("Unhandled view type '{}' in the show view event.", view);
    }
}

void ExternalEventProcessor::process(const ShowWindowEvent& event) const
{
    // The checks run in order and at most one action is published. The main window is not raised
    // through the signaler here; showing it is left to whoever handles the action.
    const std::string& window = event.window();
    if (frontend_communication::isChatWindow(window)) {
        m_publisher.publishAction<communication::ShowMessagesWindowAction>();
    } else if (frontend_communication::isFriendsListWindow(window)) {
        m_publisher.publishAction<communication::ShowFriendsWindowAction>();
    } else if (frontend_communication::isMainWindow(window)) {
        m_publisher.publishAction<communication::ShowMainWindowAction>();
    } else if (frontend_communication::isSettingsWindow(window)) {
        m_publisher.publishAction<communication::ShowSettingsWindowAction>();
    } else {
        Logger::Error("Unhandled window type '{}' in the show window event.", window);
    }
}

void ExternalEventProcessor::process(const HideWindowEvent& event) const
{
    // Only the main window can be hidden this way; the chat, friends and settings windows, which
    // the show event accepts, end in the log entry.
    if (frontend_communication::isMainWindow(event.window())) {
        m_publisher.publishAction<communication::HideMainWindowAction>();
    } else {
        Logger::Error("Unhandled window type '{}' in the hide window event.", event.window());
    }
}

}  // namespace tolvan::client_application
