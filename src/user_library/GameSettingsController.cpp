/*
 * Applies the game settings that two kinds of action carry and asks for a product update where one
 * is needed. Each visit checks that the action belongs to the signed-in user, then gives the
 * executor a producer that does the database work, a consumer for its result and a handler for
 * failures. Both producers prepare the settings and then apply them within one database session.
 * Just the store path can lead to an update request, through the callback given at construction.
 */
#include "user_library/GameSettingsController.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "frontend_communication/ApplyGameSettingsAction.h"
#include "fundamentals/ProductId.h"
#include "preferences/Preferences.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobStateMonitor.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/internals/GameSettings.h"
#include "user_library/internals/SynchronizerOperations.h"
#include "website_data/UserDataMonitor.h"

#include <set>
#include <string>
#include <utility>

namespace tolvan::user_library {

using external_platforms::ExternalApplyGameSettingsAction;
using frontend_communication::ApplyGameSettingsAction;
using fundamentals::Optional;
using fundamentals::ProductId;
using product_management::ProductBuildIdentification;
using service_library::Logger;

namespace {

std::string gameSettingsTransactionName(const fundamentals::GameReleaseKey& key)
{
    return "GameSettingsController -- " + key.str();
}

std::string gameSettingsOperationName(const fundamentals::GameReleaseKey& key)
{
    return "Apply Game Settings to " + key.str();
}

bool isGameBeingModified(const ProductId& productId, sql_fundamentals::DatabaseSession& session)
{
    product_modification::ProductState state(productId);
    // A product without a row keeps the operation state it was constructed with.
    if (sql_fundamentals::hasEntry(session, state)) {
        session >> state;
    }
    // The stored state and the scheduled jobs are both asked, so a change that has a job but does
    // not show in the row also counts.
    return product_modification::isBeingModified(state.operationState()) ||
           scheduling::JobStateMonitor::Instance().scheduledJobChangesProduct(productId);
}

Optional<ProductBuildIdentification> applyStoreGameSettings(const ApplyGameSettingsAction& action)
{
    const fundamentals::GameReleaseKey key = action.key();
    const ProductId productId(key);
    product_storage::tolvan_db::TolvanDb database(gameSettingsTransactionName(key));
    if (isGameBeingModified(productId, database.session())) {
        Logger::Warning("Game settings for '{}' cannot be applied while the game is being modified.", key.str());
        // The consumer cannot tell this empty result from 'no update needed'; the Warning above is
        // what records that the settings were not applied.
        return fundamentals::nullOpt;
    }
    // Keeps absent and empty apart: without a list the optional stays empty, while an empty list
    // becomes an empty set.
    Optional<std::set<ProductId>> dlcs;
    if (action.dlcs()) {
        std::set<ProductId> ids;
        for (const fundamentals::GameReleaseKey& dlc : *action.dlcs()) {
            ids.insert(ProductId(dlc));
        }
        dlcs = std::move(ids);
    }
    const auto settings = internals::prepareGameSettings(
        key, action.selectedBuild(), action.branch(), action.branchPassword(), action.overlayEnabled(),
        action.playTasksEnabled(), action.cloudStorageEnabled(), action.autoUpdatesEnabled(), database.session());
    // Works on the settings prepared above and in the same session. The value it returns decides
    // in the consumer whether an update is requested.
    auto update = internals::applyGameSettings(key, action.userId(), settings, action.selectedBuild(), action.branch(),
                                               action.autoUpdatesEnabled(), action.language(), dlcs,
                                               preferences::Preferences::Instance().featureAutoUpdateGames(),
                                               action.playTasks(), database.session());
    // Reached only when both steps returned; an exception from either leaves the function without
    // this call.
    database.release();
    return update;
}

void applyExternalGameSettings(const ExternalApplyGameSettingsAction& action)
{
    const fundamentals::GameReleaseKey key = action.key();
    product_storage::tolvan_db::TolvanDb database(gameSettingsTransactionName(key));
    // The client neither updates nor synchronises another platform's games.
    const auto settings = internals::prepareGameSettings(key, {}, {}, {}, {}, action.playTasksEnabled(), false, false,
                                                         database.session());
    // The empty arguments are those for build, branch, automatic updates, language and DLCs, in
    // that order. The result is discarded, as this path requests no update.
    static_cast<void>(internals::applyGameSettings(key, action.userId(), settings, {}, {}, {}, {}, {}, false,
                                                   action.playTasks(), database.session()));
    database.release();
}

void logGameSettingsFailure(const fundamentals::GameReleaseKey& key, const std::exception& error)
{
    Logger::Error("Error during the application of game settings for '{}'. {}", key.str(),
                  error_handling::shortErrorMessage(error));
}

}  // namespace

// The id is asked for at each action, not stored, so a change of user is seen by the next action.
GameSettingsController::GameSettingsController(scheduling::OperationExecutor& executor, UpdateCallback update)
    : GameSettingsController(executor, std::move(update),
                             [] { return website_data::UserDataMonitor::Instance().userId(); })
{
}

GameSettingsController::GameSettingsController(scheduling::OperationExecutor& executor, UpdateCallback update,
                                               UserIdProvider signedInUser)
    : m_executor(executor), m_update(std::move(update)), m_signedInUser(std::move(signedInUser))
{
    // The consumer calls the callback without checking it, so an empty one is refused at
    // construction rather than discovered after settings were already applied.
    if (!m_update) {
        throw error_handling::TracedError("The game settings controller needs an update request.");
    }
    // The producers ask the job-state monitor, which must first be met on the main thread.
    scheduling::JobStateMonitor::Instance();
}

GameSettingsController::~GameSettingsController() = default;

void GameSettingsController::handleAction(const communication::Action& action)
{
    // Double dispatch: the action receives the controller as its visitor, which leads to the visit
    // overload for its type.
    action.execute(*this);
}

bool GameSettingsController::isForSignedInUser(const communication::GameAction& action, unsigned long long userId) const
{
    const unsigned long long signedIn = m_signedInUser();
    if (userId == signedIn) {
        return true;
    }
    Logger::Error("Game settings for '{}' of user '{}' are not applied: the signed-in user is '{}'.",
                  action.key().str(), userId, signedIn);
    return false;
}

void GameSettingsController::visit(const ApplyGameSettingsAction& action)
{
    internals::runVisitKeepingFailures("GameSettingsController::visit(ApplyGameSettingsAction)", [&] {
        const fundamentals::GameReleaseKey key = action.key();
        Logger::Debug("Handling ApplyGameSettingsAction by GameSettingsController for '{}' game.", key.str());
        // Decided before anything is scheduled; the producer does not check the user again.
        if (!isForSignedInUser(action, action.userId())) {
            return;
        }
        // The action is copied into the producer and the key into the callbacks, so that none of
        // them depends on the caller's action still existing when it runs.
        m_executor.runProducer(
            gameSettingsOperationName(key),
            [request = ApplyGameSettingsAction(action)](const fundamentals::AbortSignal&) {
                return applyStoreGameSettings(request);
            },
            [key, &update = m_update](Optional<ProductBuildIdentification>&& identification) {
                if (!identification) {
                    Logger::Info("No product update is needed after the application of game settings for '{}'.",
                                 key.str());
                    return;
                }
                Logger::Info("A product update is needed after the application of game settings for '{}'.", key.str());
                // The callback is captured by reference to the member, so the controller must
                // outlive the consumer.
                update(*identification);
            },
            [key](const std::exception& error) { logGameSettingsFailure(key, error); });
    });
}

void GameSettingsController::visit(const ExternalApplyGameSettingsAction& action)
{
    internals::runVisitKeepingFailures("GameSettingsController::visit(ExternalApplyGameSettingsAction)", [&] {
        const fundamentals::GameReleaseKey key = action.key();
        Logger::Debug("Handling ExternalApplyGameSettingsAction by GameSettingsController for '{}' game.", key.str());
        if (!isForSignedInUser(action, action.userId())) {
            return;
        }
        m_executor.runProducer(
            gameSettingsOperationName(key),
            [request = ExternalApplyGameSettingsAction(action)](const fundamentals::AbortSignal&) {
                // The call has no result to hand over, so the producer returns true to give the
                // consumer something to receive; a failure arrives as an exception, never as
                // false.
                applyExternalGameSettings(request);
                return true;
            },
            [key](bool&&) { Logger::Debug("Applied external game settings for '{}'.", key.str()); },
            [key](const std::exception& error) { logGameSettingsFailure(key, error); });
    });
}

}  // namespace tolvan::user_library
