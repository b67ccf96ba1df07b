/*
 * Turns a request to play into a session start in two stages. A producer waits for the product to
 * be installed, marks it as being launched and works out the launch action; a consumer then packs
 * the result into a notification that asks the GameSessionListener to start the session. The mark
 * set by beginLaunch outlives this code on success: handleGameSessionCount clears it when the
 * session is reported, while the error handler here clears it on failure. An exception thrown
 * while preparing is the way a launch is refused.
 */
#include "client_core/ClientCoreGames.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/GameSessionListener.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Waiting.h"
#include "game_tracking/GameTerminalLines.h"
#include "game_tracking/LaunchRequest.h"
#include "offline_products/LaunchAction.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/PlayTask.h"
#include "user_library/ScreenshotLocation.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace TolvanClient {

namespace {

using tolvan::service_library::Logger;

// A game the pages asked to play may still be taking its last install step; this long is waited
// for it to become installed before the launch fails.
constexpr std::chrono::seconds launchInstalledWait{15};

// Carries what the producer read over to the consumer, by move, so that the product and its
// manifest are looked up once per launch.
struct PreparedLaunch {
    tolvan::product_management::InstalledProduct product;
    tolvan::offline_products::MiniManifestContents contents;
    tolvan::offline_products::LaunchAction action;
};

}  // namespace

ClientCoreGames::ClientCoreGames(Services services) : m_services(std::move(services)) {}

ClientCoreGames::~ClientCoreGames() = default;

void ClientCoreGames::scheduleLaunchGame(const ProductId& productId, const tolvan::sql_fundamentals::PlayTask& playTask,
                                         const tolvan::fundamentals::Optional<std::string>& launchArguments)
{
    // The game's name, once its files tell it, for the line of a launch that fails.
    auto gameName = std::make_shared<std::string>("product " + productId.str());
    // Copies its arguments, because the caller's references may be gone by the time it runs. The
    // name is shared through a pointer instead, so that what is written here reaches the error
    // handler.
    auto producer = [this, productId, playTask, launchArguments,
                     gameName](const tolvan::fundamentals::AbortSignal& abort) -> PreparedLaunch {
        auto& installed = tolvan::product_management::InstalledProducts::Instance();
        // The wait ends on installation, on an abort or after the time limit, and which of them it
        // was is not examined: the lookup that follows has to deal with a product that is still
        // absent.
        tolvan::fundamentals::waitUntil(
            [&installed, &productId, &abort] { return installed.hasProduct(productId) || static_cast<bool>(abort); },
            m_services.clock, std::chrono::milliseconds(1), launchInstalledWait);
        auto product = installed.product(productId);
        tolvan::offline_products::MiniManifestContents contents(product.installPath(), productId, false);
        // Done before the launch is marked, so that a refusal below already names the game. With
        // an empty name the text stays "product" and the ID.
        if (!contents.name.empty()) {
            *gameName = contents.name;
        }
        // Marked as being launched until its process has started (which a writer of its files
        // then sees) or the launch has failed: no update, install or uninstall begins meanwhile.
        if (const auto writer = tolvan::product_management::GameFileWriters::Instance().beginLaunch(productId)) {
            throw tolvan::error_handling::TracedError(
                fmt::format("{} is being {}; it can be started when that ends", *gameName,
                            tolvan::product_management::gameFileWriterWork(*writer)));
        }
        auto action = contents.launchAction(playTask);
        // Arguments given with the request are added to those of the play task's action; without
        // them the action is used as it is.
        if (launchArguments) {
            tolvan::offline_products::concatenateLaunchParameters(action.arguments, *launchArguments);
        }
        return PreparedLaunch{std::move(product), std::move(contents), std::move(action)};
    };
    auto consumer = [this](PreparedLaunch&& prepared) {
        const auto& product = prepared.product;
        // Built before the contents are moved into the notification below, since it reads their
        // name.
        const tolvan::game_tracking::LaunchRequest request(
            prepared.action, GameReleaseKey(product.productId()), product.installPath(),
            product.buildIdentification.buildId, product.buildIdentification.language, prepared.contents.name,
            tolvan::user_library::screenshotLocation(product.productId()));
        const bool cloudSavesEnabled = product.settings.cloudStorageEnabled;
        m_services.notifications.enqueue(makeCoreNotification<GameSessionListener>(
            [request, contents = std::move(prepared.contents), cloudSavesEnabled](GameSessionListener* listener) {
                listener->startSession(request, contents, cloudSavesEnabled);
            }));
    };
    // Ends the launch mark first, so that writers of the game's files are no longer held off, then
    // reports the failure in three places: the log, the game's terminal line and the listener.
    auto errorHandler = [this, productId, gameName](const std::exception& error) {
        tolvan::product_management::GameFileWriters::Instance().launchEnded(productId);
        Logger::Error("Failed to launch game request for '{}'. {}", productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
        tolvan::game_tracking::writeGameTerminalLine(
            tolvan::game_tracking::gameCouldNotStartLine(*gameName, tolvan::error_handling::shortErrorMessage(error)));
        m_services.notifications.enqueue(makeCoreNotification<GameSessionListener>(
            [productId](GameSessionListener* listener) { listener->startSessionFailed(productId); }));
    };
    m_services.genericRunner.runProducer<PreparedLaunch>("Schedule Launching Game " + productId.str(), producer,
                                                         consumer, errorHandler);
}

}  // namespace TolvanClient
