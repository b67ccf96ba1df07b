#include "app/TolvanApp.h"
#include "client_application/ExternalUrlHandler.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "commandline_tolvan/CommandLineAnswers.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductType.h"
#include "fundamentals/Tribool.h"
#include "games_db_data/IsGameDlc.h"
#include "preferences/Preferences.h"
#include "product_management/GoneGameFolders.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/Product.h"

#include <Poco/Exception.h>

#include <QString>
#include <QTimer>
#include <QUrl>

#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace tolvan::client_application {

using service_library::Logger;
namespace commands = commandline_tolvan::command_strings;

namespace {

// The handed-over commands that install, start or record software. The launch-argument socket
// takes only starts of this user, so these are commands the user's own programs gave; each is
// still written down as such.
bool tolvanAppChangesSoftware(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const std::string& command = *options.command();
    return command == commands::installGame || command == commands::installed ||
           command == commands::uninstallComplete ||
           (command == commands::runGame && options.gameParameters().hasValue());
}

// Whether the text forms a URL; anything else is not handled.
bool tolvanAppIsUrl(const std::string& text)
{
    return QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid();
}

std::unique_ptr<ExternalEvent> tolvanAppInstallGameEvent(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    auto& preferences = preferences::Preferences::Instance();
    const std::string folder = options.installDir() ? *options.installDir() : preferences.libraryPath();
    const std::string language = options.language() ? *options.language() : preferences.preferredGameLanguage().code();
    // The name is only shown (in the log, on the terminal): it stays on one line there.
    return std::make_unique<ExternalEventInstallGameCommand>(
        *options.productId(), folder, language,
        fundamentals::string_algorithms::escapeControlCharacters(*options.gameName()), options.branch(),
        options.branchPassword());
}

// The event of the command row, for options usageMistake found nothing wrong with.
std::unique_ptr<ExternalEvent> tolvanAppCommandEvent(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const std::string& command = *options.command();
    if (command == commands::installGame) {
        return tolvanAppInstallGameEvent(options);
    }
    if (command == commands::installationScreen) {
        if (!options.authMethod()) {
            Logger::Warning("command=InstallationScreen: authMethod not given. Defaulting to login method.");
        }
        return std::make_unique<InstallationScreenRequestedCommand>(
            *options.productId(),
            options.authMethod() ? *options.authMethod() : std::string(commandline_tolvan::auth_methods::login));
    }
    if (command == commands::updateGame) {
        return std::make_unique<ExternalEventUpdateGameCommand>(
            *options.productId(),
            // Without a name the core speaks of the game by the library's.
            options.gameName() ? fundamentals::string_algorithms::escapeControlCharacters(*options.gameName())
                               : std::string(),
            options.buildId(), options.branch(), options.branchPassword());
    }
    if (command == commands::patchedExternally) {
        return std::make_unique<WindowsMessageExternalEvent>(command, *options.productId(), std::string(),
                                                             fundamentals::nullOpt);
    }
    if (command == commands::installedDlc) {
        return std::make_unique<ExternalEventDlcInstalled>(*options.productId(), options.dlcIds()->front());
    }
    return std::make_unique<WindowsMessageExternalEvent>(
        command, options.productId() ? *options.productId() : std::string(),
        options.gamePath() ? *options.gamePath() : std::string(), options.gameParameters());
}

std::string tolvanAppDlcRefusal(const std::string& name, const fundamentals::ProductId& productId)
{
    return fmt::format("{} (product {}) is downloadable content: it is installed with its game", name, productId.str());
}

// Whether the user's library (once it was read from the library service) lacks the product, which
// is not installed; false while the client cannot tell. Links ask the same.
bool tolvanAppNotInLibrary(const fundamentals::ProductId& productId)
{
    return ExternalUrlHandler::gameOfTheClient(fundamentals::GameReleaseKey(productId)) ==
           ExternalUrlHandler::LinkedGame::Unknown;
}

// Why an install of a product that is not installed would fail, from what the client holds: a
// product the user's library does not hold, or one the games database names downloadable content.
// Empty while the client cannot tell.
fundamentals::Optional<std::string> tolvanAppLibraryRefusal(const fundamentals::ProductId& productId,
                                                            const std::string& name)
{
    const fundamentals::GameReleaseKey key(productId);
    if (tolvanAppNotInLibrary(productId)) {
        return fmt::format("{} is not in your library: product {} cannot be installed", name, productId.str());
    }
    try {
        product_storage::tolvan_db::TolvanDb database("Refusal of a handed-over installGame");
        using sql_fundamentals::DatabaseOperationResult;
        // The games database says so, or the store's product details recorded the game it belongs to.
        games_db_data::IsGameDlc dlc(key);
        const bool namedDlc = dlc.retrieve(database.session()).first == DatabaseOperationResult::Retrieved &&
                              dlc.isDlc().value == fundamentals::Tribool::Yes;
        sql_fundamentals::Product product(productId);
        const bool hasGame = product.retrieve(database.session()).first == DatabaseOperationResult::Retrieved &&
                             product.parentId().hasValue();
        if (namedDlc || hasGame) {
            return tolvanAppDlcRefusal(name, productId);
        }
    } catch (const std::exception& error) {
        // The install itself tells what is wrong then.
        Logger::Warning("Could not read whether product {} is downloadable content: {}", productId.str(), error.what());
    }
    return fundamentals::nullOpt;
}

// The refusals a handed-over command gets from the state the client holds, before the core is
// asked: the "refused" rows of the commands' table (docs/commands.md) that do not need the core's
// own state. A start of a game that is not installed (one that names the game's folder adds the
// game from there first), a start of an installed one is left to the core, which knows what runs;
// an install of a game that is installed or that the library lacks; a limited install or an
// installation screen of a game the library lacks; a record of a DLC or of a patch of a game that
// is not installed. An update is left to the core in every state: it joins an install under way.
// A game of another store (its id no product id of this one) is left to the core as well.
// Only asked once the core runs, which has loaded the installed products.
fundamentals::Optional<std::string> tolvanAppStateRefusal(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const std::string& command = *options.command();
    if (!options.productId()) {
        return fundamentals::nullOpt;
    }
    const auto key = fundamentals::tryToGameReleaseKey(*options.productId());
    const auto productId = key ? fundamentals::tryToProductId(*key) : fundamentals::nullOpt;
    if (!productId) {
        return fundamentals::nullOpt;
    }
    const bool installed = product_management::InstalledProducts::Instance().hasProduct(*productId);
    const std::string name = fundamentals::string_algorithms::escapeControlCharacters(
        options.gameName() ? *options.gameName() : "product " + productId->str());
    if (command == commands::runGame || command == commands::launch) {
        if ((options.gamePath() && !options.gamePath()->empty()) || installed) {
            return fundamentals::nullOpt;
        }
        return product_management::gone_game_folders::notInstalledText(*productId, name);
    }
    if (command == commands::installGame) {
        if (installed) {
            return name + " is already installed";
        }
        // A command that lacks what it needs is refused for that first.
        return options.gameName() ? tolvanAppLibraryRefusal(*productId, name) : fundamentals::nullOpt;
    }
    if (command == commands::requestLimitedInstallation) {
        if (installed) {
            return name + " is already installed";
        }
        return tolvanAppLibraryRefusal(*productId, name);
    }
    if (command == commands::installationScreen && !installed && tolvanAppNotInLibrary(*productId)) {
        return fmt::format("{} is not in your library: its installation screen is not shown", name);
    }
    if ((command == commands::installedDlc || command == commands::patchedExternally) && !installed) {
        return name + " is not installed";
    }
    return fundamentals::nullOpt;
}

// A sign-in token handed over is not taken by a running client: the client that runs signs in on
// its own page, and a token stored under it would not be the one it uses.
constexpr const char* tolvanAppTokenRefusal =
    "a running client does not take a sign-in token: sign in on its login page, or quit it and run "
    "tolvan-client --refreshTokenFile=<file>";

// What only a start that finds no client running carries out: the running client has its data and
// its channel in use, and would otherwise accept them and do nothing.
fundamentals::Optional<std::string> tolvanAppOneShotRefusal(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const char* what = options.migrateDataFrom()        ? "--migrateDataFrom"
                       : options.enablePreviewUpdates() ? "--enablePreviewUpdates"
                                                        : nullptr;
    if (what == nullptr) {
        return fundamentals::nullOpt;
    }
    return fmt::format("{} is carried out only by a start with no client running: quit the running client, then "
                       "run it again",
                       what);
}

}  // namespace

LaunchArgumentsReply TolvanApp::handleArguments(const std::vector<std::string>& arguments)
{
    // What is decided by the time the arguments are handled; a decision that comes later is dropped.
    auto decided = std::make_shared<LaunchArgumentsReply>();
    handleArguments(arguments,
                    CommandDecisionSink([decided](const CommandDecision& decision) { decided->decision = decision; },
                                        CommandDecision{}));
    return *decided;
}

void TolvanApp::handleArguments(const std::vector<std::string>& arguments, const CommandDecisionSink& decision)
{
    std::optional<commandline_tolvan::CmdlineOptionsTolvan> parsed;
    try {
        parsed.emplace(arguments);
    } catch (const Poco::SyntaxException& error) {
        Logger::Warning("Refused the arguments handed over by another start: {}", error.message());
        decision.decide(CommandDecision::refused(error.message()));
        return;
    }
    const commandline_tolvan::CmdlineOptionsTolvan& options = *parsed;
    Logger::Info("Incoming inter-process message with args {}", options.createArgumentsStringForLogging());
    // The list is decided as a whole: what is wrong with a part of it refuses all of it, before a
    // link is held, a view shown or a command handed to the core.
    fundamentals::Optional<std::string> refusal = commandline_tolvan::usageMistake(options);
    if (!refusal && options.givesRefreshToken()) {
        refusal = tolvanAppTokenRefusal;
    }
    if (!refusal) {
        refusal = tolvanAppOneShotRefusal(options);
    }
    if (refusal) {
        Logger::Warning("Refused the arguments handed over by another start: {}", *refusal);
        decision.decide(CommandDecision::refused(*refusal));
        return;
    }
    if (options.command()) {
        const std::string& command = *options.command();
        if (tolvanAppChangesSoftware(options)) {
            Logger::Info("The command '{}' comes from a second start of the client.", command);
        }
        if (m_application != nullptr && m_application->hasClientCoreProxy() &&
            m_application->clientCoreProxy().isCoreConstructed()) {
            refusal = tolvanAppStateRefusal(options);
        }
        if (refusal) {
            Logger::Warning("Refused the command '{}' of another start: {}",
                            fundamentals::string_algorithms::escapeControlCharacters(command), *refusal);
            decision.decide(CommandDecision::refused(*refusal));
        } else {
            // The core decides the command: at once, or once the work it asks for is stored.
            auto event = tolvanAppCommandEvent(options);
            event->setDecision(decision);
            if (!handleExternalEvent(std::move(event))) {
                if (command == commands::shutdown) {
                    // Without a core (before or after a failed sign-in) the client still ends; after
                    // this reply, since the shut-down joins the thread that sends it.
                    Logger::Info("Received command=shutdown before the client core was constructed: the client "
                                 "shuts down.");
                    QTimer::singleShot(0, this, [this] { terminate(); });
                    decision.decide(CommandDecision::taken("the running client shuts down"));
                } else if (m_application != nullptr && m_application->onSignInPage()) {
                    decision.decide(CommandDecision::refused(
                        "the running client has not signed in (see its log), so it cannot run the command now"));
                } else {
                    // Its sign-in is not decided yet (or the client is ending): no core to ask.
                    decision.decide(CommandDecision::refused(
                        "the running client is still starting (its core is not ready); try again in a moment"));
                }
            }
        }
    }
    if (options.payload()) {
        handleExternalEvent(std::make_unique<ExternalEventCampaignPayload>(*options.payload()));
    }
    // A view or a window a second start asks for is shown as a first start's would be: the pages
    // move there (the window itself comes forward with any second start).
    if (options.showView()) {
        handleExternalEvent(std::make_unique<ShowViewEvent>(*options.showView()));
    }
    if (options.showWindow()) {
        handleExternalEvent(std::make_unique<ShowWindowEvent>(*options.showWindow()));
    }
    if (!options.urlProtocol().empty()) {
        if (tolvanAppIsUrl(options.urlProtocol())) {
            decision.decide(handleExternalUrl(options.urlProtocol()));
        } else {
            Logger::Error("Received external command from URL, but in the wrong format: {}.",
                          fundamentals::string_algorithms::escapeControlCharacters(options.urlProtocol()));
            decision.decide(CommandDecision::refused(
                fmt::format("the link {} is not a valid address",
                            fundamentals::string_algorithms::escapeControlCharacters(options.urlProtocol()))));
        }
    }
    // A hand-over with neither a command nor a link (a start from the desktop's launcher, a view or
    // a window to show) has been carried out: the window came forward.
    if (!options.command() && options.urlProtocol().empty()) {
        decision.decide(CommandDecision::taken({}));
    }
}

void TolvanApp::answerArguments(const std::vector<std::string>& arguments,
                                const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply)
{
    // The waiting start is answered with the decision, whichever thread gives it; a command nobody
    // decided is a failure (CommandDecision's default), never a success.
    const CommandDecisionSink decision(
        [reply](const CommandDecision& decided) { reply->answer(LaunchArgumentsReply{decided}); }, CommandDecision{});
    std::optional<commandline_tolvan::CmdlineOptionsTolvan> parsed;
    try {
        parsed.emplace(arguments);
    } catch (const Poco::SyntaxException&) {
        // handleArguments refuses it with the parser's words.
    }
    // A desktop's launcher starts a running single-instance program again to bring its window up:
    // every hand-over shows the window, whatever it asks besides, except one that ends the client.
    const bool endsTheClient = parsed && parsed->command() && *parsed->command() == commands::shutdown;
    if (m_application != nullptr && !endsTheClient) {
        m_application->showWindowAgain();
    }
    const bool coreRuns = m_application != nullptr && m_application->hasClientCoreProxy() &&
                          m_application->clientCoreProxy().isCoreConstructed();
    if (!parsed || !coreRuns || !parsed->command() || *parsed->command() != commands::installGame ||
        commandline_tolvan::usageMistake(*parsed) || parsed->givesRefreshToken() || tolvanAppOneShotRefusal(*parsed) ||
        tolvanAppStateRefusal(*parsed)) {
        handleArguments(arguments, decision);
        return;
    }
    const fundamentals::ProductId productId(*parsed->productId());
    const std::string name = fundamentals::string_algorithms::escapeControlCharacters(*parsed->gameName());
    m_application->checkProductType(productId, [this, arguments, decision, productId,
                                                name](const fundamentals::Optional<fundamentals::ProductType>& type) {
        if (type && *type == fundamentals::ProductType::Dlc) {
            const std::string refusal = tolvanAppDlcRefusal(name, productId);
            Logger::Warning("Refused the command 'installgame' of another start: {}", refusal);
            decision.decide(CommandDecision::refused(refusal));
            return;
        }
        handleArguments(arguments, decision);
    });
}

bool TolvanApp::handleExternalEvent(std::unique_ptr<ExternalEvent> event)
{
    try {
        if (m_application == nullptr || !m_application->hasClientCoreProxy()) {
            Logger::Warning("Received external event but core is not constructed.");
            return false;
        }
        m_application->clientCoreProxy().handleExternalEvent(std::move(event));
    } catch (const std::exception& error) {
        Logger::Error("Handling external event failed. {}", error.what());
    }
    return true;
}

CommandDecision TolvanApp::handleExternalUrl(const std::string& url)
{
    const std::string shown = fundamentals::string_algorithms::escapeControlCharacters(url);
    try {
        if (!m_appInitialized) {
            Logger::Info("Application not yet initialized, setting 'externalUrl'.");
            m_externalUrl = url;
            return CommandDecision::taken(
                fmt::format("the link {} is opened once the client's page has loaded", shown));
        }
        Logger::Info("Application initialized, using 'handleExternalUrl'.");
        if (m_application != nullptr) {
            return m_application->handleExternalUrl(url);
        }
    } catch (const std::exception& error) {
        Logger::Error("Invalid URL protocol command: {}", error.what());
        return CommandDecision::failed(
            fmt::format("the link {} could not be opened; the running client's log says why", shown));
    }
    return CommandDecision::refused(fmt::format("the link {} cannot be opened now: the client is ending", shown));
}

void TolvanApp::onContentPageLoaded()
{
    Logger::Info("'onContentPageLoaded' called, application initialized.");
    m_appInitialized = true;
    if (m_desktopIntegration != nullptr) {
        m_desktopIntegration->setAppInitialized(true);
    }
    const commandline_tolvan::CmdlineOptionsTolvan options(m_arguments);
    if (!options.urlProtocol().empty()) {
        if (tolvanAppIsUrl(options.urlProtocol())) {
            static_cast<void>(handleExternalUrl(options.urlProtocol()));
        }
        return;
    }
    if (m_externalUrl) {
        const std::string held = *m_externalUrl;
        m_externalUrl.reset();
        static_cast<void>(handleExternalUrl(held));
    }
}

}  // namespace tolvan::client_application
