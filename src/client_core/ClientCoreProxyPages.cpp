#include "client_core/ClientCoreProxy.h"

#include "client_application/CommandDecision.h"
#include "client_core/ClientCore.h"
#include "communication/Actions.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/SupportedPlatform.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/GameTerminalLines.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"
#include "ui/ClientNotificationsFactory.h"
#include "website_data_legacy/ProductDetails.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cctype>
#include <string>

// The client page's start, game views and the page requests for product details.
namespace TolvanClient {

using tolvan::service_library::Logger;

void ClientCoreProxy::handleContentPageLoaded()
{
    handleTopFrameLoadedEvent();
}

void ClientCoreProxy::handleTopFrameLoadedEvent()
{
    if (m_launcherModeProduct && m_core) {
        // The core prepares the single game first and then asks for the page's start itself.
        m_core->prepareLauncherModeAdhocData(*m_launcherModeProduct);
        return;
    }
    onClientPageInitializationReady();
}

void ClientCoreProxy::onClientPageInitializationReady()
{
    Logger::Info("onClientPageInitializationReady");
    std::deque<tolvan::website_data_legacy::ProductDetails> details;
    if (m_core) {
        details = m_core->installedProductDetailsList();
    }
    publishClientPageInitialize(details, m_launcherModeProduct, m_apiStatus.load(), m_clientPageStartArgument);
    m_clientPageInitialized = true;
    // The page learns the games installed before it started as it learns each later install.
    tolvan::communication::GameReleaseKeys installedKeys;
    for (const auto& product : tolvan::product_management::InstalledProducts::Instance().products()) {
        installedKeys.push_back(
            tolvan::fundamentals::GameReleaseKey(tolvan::fundamentals::known_platform::Qov, product.productId().str()));
    }
    if (!installedKeys.empty()) {
        const auto first = installedKeys.front();
        publishAction(std::make_unique<tolvan::communication::NotifyGameInstalledAction>(first, installedKeys));
    }
    publishAction(std::make_unique<tolvan::communication::FrontendInitializedAction>());
    // The page is there to show it: why the library is empty.
    if (m_mainDatabaseSetAside.hasValue()) {
        const auto setAside = *m_mainDatabaseSetAside;
        m_mainDatabaseSetAside.reset();
        Logger::Info("The client's page is told that the library was set aside as '{}'.", setAside.path);
        std::string text = tolvan::product_storage::tolvan_db::setAsideNotice(setAside) + ".";
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
        publishUiNotification(
            tolvan::ui::ClientNotificationsFactory::CreateLibrarySetAside(setAside.path, setAside.reason, text));
    }
    Poco::EventArgs arguments;
    contentPageLoadedEvent.notify(this, arguments);
    if (m_core) {
        m_core->handleContentPageLoaded();
    }
    if (!m_singleGameMode.enabled && m_core) {
        startPeriodicCheckTimer();
    }
    if (m_launcherModeProduct) {
        const auto product = *m_launcherModeProduct;
        // Used once: a reload of the page must not launch the game again.
        m_launcherModeProduct.reset();
        const auto productId = tolvan::fundamentals::tryToProductId(product.releaseKey);
        if (product.runGame && productId && product.gamePath.empty() &&
            !tolvan::product_management::InstalledProducts::Instance().hasProduct(*productId)) {
            // The start asked for a game this client does not hold: it says so once, on its output.
            Logger::Warning("Not running game '{}' of the start's command: it is not installed.",
                            fmt::streamed(product.releaseKey));
            tolvan::game_tracking::writeGameTerminalLine(tolvan::game_tracking::gameCouldNotStartLine(
                product.gameName.empty() ? tolvan::product_storage::tolvan_db::gameNameInLibrary(*productId)
                                         : product.gameName,
                "it is not installed"));
        } else if (product.runGame) {
            Logger::Info("Command to run game '{}'.", fmt::streamed(product.releaseKey));
            scheduleLaunchGameRequest(product.releaseKey, tolvan::fundamentals::nullOpt, true, product.gameParameters);
        } else if (product.releaseKey.platform() != tolvan::fundamentals::known_platform::Qov) {
            publishAction(std::make_unique<tolvan::frontend_communication::ShowGameViewAction>(
                product.releaseKey, tolvan::frontend_communication::GameViewTabId::Activity));
        }
    }
    if (m_updateModeProduct && m_core) {
        const auto product = *m_updateModeProduct;
        m_updateModeProduct.reset();
        // Nobody waits on a socket for the start's own command: its decision is a line of the
        // client's output.
        m_core->handleGameUpdateCommand(product.productId, product.gameName.valueOr(std::string()), product.buildId,
                                        product.branch, product.branchPassword,
                                        tolvan::client_application::CommandDecisionSink(
                                            [](const tolvan::client_application::CommandDecision& decision) {
                                                tolvan::game_tracking::writeGameTerminalLine(fmt::format(
                                                    "The update this start asked for {}: {}",
                                                    decision.willBeDone() ? "is taken" : "is not done", decision.text));
                                            },
                                            tolvan::client_application::CommandDecision{}));
    }
}

void ClientCoreProxy::handleShowGameViewRequest(const tolvan::fundamentals::GameReleaseKey& key,
                                                tolvan::frontend_communication::GameViewTabId tab)
{
    const bool noGameRuns = m_gamePlay->trackedGames().empty();
    emit bringMainWindowToFrontRequested(noGameRuns);
    publishAction(std::make_unique<tolvan::frontend_communication::ShowGameViewAction>(key, tab));
}

void ClientCoreProxy::handleTolvanProtocolGameViewRequest(const tolvan::fundamentals::GameReleaseKey& key)
{
    publishAction(std::make_unique<tolvan::frontend_communication::ShowGameViewAction>(
        key, tolvan::frontend_communication::GameViewTabId::Activity));
}

void ClientCoreProxy::onShowGameViewScreenRequest(const tolvan::fundamentals::ProductId& productId)
{
    handleShowGameViewRequest(tolvan::fundamentals::GameReleaseKey(productId),
                              tolvan::frontend_communication::GameViewTabId::Activity);
}

void ClientCoreProxy::handleUpdateGameViewInformation(const tolvan::fundamentals::ProductId& productId)
{
    fetchGameViewInformation(productId, true);
}

void ClientCoreProxy::fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId, bool refresh) const
{
    if (m_core) {
        m_core->fetchGameViewInformation(productId, tolvan::preferences::Preferences::Instance().language(), refresh,
                                         refresh, refresh);
    }
}

void ClientCoreProxy::onBaseProductIdOrDetailsFetched(const tolvan::fundamentals::Optional<ProductId>& baseProductId,
                                                      const OptionalDetails& /*details*/,
                                                      tolvan::frontend_communication::GameViewTabId tab)
{
    if (!baseProductId) {
        Logger::Error("No product ID specified. Showing library.");
        publishAction(std::make_unique<tolvan::communication::ShowLibraryAction>());
        return;
    }
    handleShowGameViewRequest(tolvan::fundamentals::GameReleaseKey(*baseProductId), tab);
}

}  // namespace TolvanClient
