/*
 * Turns title searches, lookups by id, additions and removals of games into operations of one
 * executor. Each operation has a producer that does the slow work on a worker, a consumer that
 * takes its result when processData() runs, and a handler for an exception. The searches and
 * lookups end in a published action, the additions and removals in the shared
 * ProductOperationResultStorage. The two library changes run in opposite order: an addition writes
 * the local settings before it asks the service, a removal deletes local data only after the
 * service has agreed.
 */
#include "user_library/GamesRequestScheduler.h"

#include "user_library/CacheManagement.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "game_tracking/GameTime.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductSettings.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "user_library/GamesDbApi.h"
#include "user_library/GamesRequestActions.h"
#include "user_library/LibraryActions.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/SynchronizerOperations.h"
#include "user_library/internals/TolvanLibraryApi.h"
#include "website_data/ProductImagesManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library {

namespace {

using fundamentals::GameReleaseKey;
using product_management::ProductOperationResult;
using service_library::Logger;

// The cached pieces of a game that a removal by hand wipes; "images" also takes its cached image
// files.
const std::vector<std::string>& gamesSchedulerWipedPieces()
{
    // Built on the first call, so it does not depend on the order in which global objects are set
    // up. Removals run on workers, and C++ lets only one thread build a local static while the
    // others wait for it.
    static const std::vector<std::string> pieces = {
        internals::titleGamePieceName,          internals::originalSortingTitleGamePieceName,
        internals::originalTitleGamePieceName,  internals::summaryGamePieceName,
        internals::imagesGamePieceName,         internals::isVisibleInLibraryGamePieceName,
        internals::originalImagesGamePieceName, internals::mediaGamePieceName,
        internals::metaGamePieceName,
    };
    return pieces;
}

bool gamesSchedulerIsGeneric(const GameReleaseKey& key)
{
    return key.platform() == fundamentals::known_platform::Generic;
}

// Additions and removals share the ManualAddRemove type, so only the result value tells which of
// the two failed.
void gamesSchedulerRecordResult(const GameReleaseKey& key, ProductOperationResult result)
{
    ProductOperationResultStorage::Instance().addResult(key, ProductOperationType::ManualAddRemove, result);
}

}  // namespace

GamesRequestScheduler::GamesRequestScheduler(http::AuthenticatedRequestSender& sender,
                                             website_data::WebCacheDownloaderInterface& webCacheDownloader)
    : m_sender(sender), m_webCacheDownloader(webCacheDownloader),
      m_executor(std::make_unique<scheduling::OperationExecutor>("GameIdRequestScheduler executor", 2))
{
}

GamesRequestScheduler::~GamesRequestScheduler()
{
    // Nothing of a running operation may reach a scheduler that is going.
    m_executor->shutdown();
}

// Until this is called, a finished search or lookup stays unpublished and a finished addition or
// removal has no success recorded.
void GamesRequestScheduler::processData()
{
    m_executor->runConsumers();
}

void GamesRequestScheduler::handleSearchGameData(const std::string& title)
{
    // The lambdas run after this method has returned, so each takes its own copy of the title. The
    // sender is captured by reference because it outlives the scheduler.
    m_executor->runProducer(
        fmt::format("Searching for titleQuery '{}' in GamesDb", title),
        [title, &sender = m_sender](const fundamentals::AbortSignal& abortSignal) {
            Logger::Info("Querying gamesDb for title '{}'", title);
            // The request can be aborted through the signal but not paused.
            auto games =
                GamesDbApi(sender).fetchGamesDataByQuery(abortSignal, fundamentals::PauseSignal::nonPauseable_, title,
                                                         fundamentals::language::Language::NeutralLanguage);
            Logger::Info("ZidavAV response for title '{}' received.", title);
            return games;
        },
        [this, title](std::vector<games_db::GamesDbGame>&& games) {
            Logger::Info("Publishing action of sending game query result for title '{}'", title);
            // The title travels with the games because two searches can run at once and finish in
            // either order; it tells the receiver which search is answered.
            publishAction<SendGamesDataForQueryAction>(title, std::move(games));
        },
        [title, &sender = m_sender](const std::exception& error) {
            // A failed search publishes no action, not even one with an empty list; the log is its
            // only trace here.
            http::logFailureUnlessTheStop(
                sender, error,
                fmt::format("There was an exception while querying for '{}' from Games DB, error", title),
                fmt::format("The query for '{}' from Games DB is not done", title));
        });
}

void GamesRequestScheduler::handleGetGamesDataById(const std::vector<games_db_data::GameId>& gameIds)
{
    // Taken before the lambdas are made, so that the failure handler carries a number and not a
    // second copy of the ids.
    const std::size_t count = gameIds.size();
    m_executor->runProducer(
        fmt::format("Getting data for {} gameIds from GamesDb", count),
        [gameIds, &sender = m_sender](const fundamentals::AbortSignal& abortSignal) {
            return GamesDbApi(sender).fetchGamesDataByIds(abortSignal, fundamentals::PauseSignal::nonPauseable_,
                                                          gameIds, fundamentals::language::Language::NeutralLanguage);
        },
        [this](GamesDbApi::GamesById&& games) { publishAction<SendGamesDataByIdAction>(std::move(games)); },
        [count, &sender = m_sender](const std::exception& error) {
            // The ids are fetched as one batch: when the call throws for 3 ids, no action is
            // published for any of them.
            http::logFailureUnlessTheStop(
                sender, error, fmt::format("There was an exception while getting details for {} games, error", count),
                fmt::format("The details of {} games are not fetched", count));
        });
}

// The action calls back the visit() overload for its own type, so a new kind of action is handled
// here by adding an overload.
void GamesRequestScheduler::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void GamesRequestScheduler::visit(const AddToLibraryAction& action)
{
    internals::runVisitKeepingFailures("GamesRequestScheduler::visit(AddToLibraryAction)", [&] {
        const GameReleaseKey key = action.key();
        // The return leaves only the lambda. A key of another platform ends with the warning:
        // nothing is stored, asked of the service or recorded as a result.
        if (!gamesSchedulerIsGeneric(key)) {
            Logger::Warning("Not adding {} to library manually as it's not of the generic platform.", key.str());
            return;
        }
        {
            // An exception in this block skips both the push and the service request below. The
            // block also closes the database before the push goes out.
            product_storage::tolvan_db::TolvanDb database(fmt::format("adding '{}' to library manually", key.str()));
            database.session() << product_management::ProductSettings(key, true, true, true, false, true);
            // Committed before the service is asked: the game must not be added without its settings.
            database.release();
        }
        communication::message_queues::pushGenericGameDataChangedForGrk(key);
        m_executor->runProducer(
            fmt::format("Add to library grk '{}'", key.str()),
            [key, &sender = m_sender](const fundamentals::AbortSignal& abortSignal) {
                internals::TolvanLibraryApi(sender, abortSignal)
                    .add(fundamentals::known_platform::Generic, internals::GameReleaseInformation(key));
                // There is no data to hand on, which is why the consumer takes an unnamed void*.
                return scheduling::OperationExecutor::NoProducerReturnValue;
            },
            [key](void*&&) {
                Logger::Info("Successfully added game '{}' to library.", key.str());
                gamesSchedulerRecordResult(key, ProductOperationResult::Success);
            },
            [key, &sender = m_sender](const std::exception& error) {
                http::logFailureUnlessTheStop(
                    sender, error,
                    fmt::format("There was an exception while adding release '{}' to library, error", key.str()),
                    fmt::format("The release '{}' is not added to library", key.str()));
                // The settings were committed before the request and are not taken back here.
                gamesSchedulerRecordResult(key, ProductOperationResult::FailManualGameAdding);
            });
    });
}

void GamesRequestScheduler::visit(const RemoveFromLibraryAction& action)
{
    internals::runVisitKeepingFailures("GamesRequestScheduler::visit(RemoveFromLibraryAction)", [&] {
        const GameReleaseKey key = action.key();
        if (!gamesSchedulerIsGeneric(key)) {
            Logger::Warning("Won't remove {} from library as it's not of generic platform.", key.str());
            return;
        }
        m_executor->runProducer(
            fmt::format("Remove from library grk '{}'", key.str()),
            [this, key](const fundamentals::AbortSignal& abortSignal) {
                // When this throws, nothing below it runs: settings and cache stay, and the
                // failure handler records the result.
                internals::TolvanLibraryApi(m_sender, abortSignal).remove(key);
                // An aborted removal returns quietly, unconfirmed: nothing local may go then.
                if (abortSignal) {
                    return scheduling::OperationExecutor::NoProducerReturnValue;
                }
                {
                    product_storage::tolvan_db::TolvanDb database(
                        fmt::format("removing product settings of '{}'", key.str()));
                    // The key alone is enough to find the row. A game without stored settings
                    // skips the delete and goes on to the cache wipe.
                    const product_management::ProductSettings settings(key);
                    if (sql_fundamentals::hasEntry(database.session(), settings)) {
                        sql_fundamentals::deleteEntry(database.session(), settings);
                    }
                    // Settled before wipeLocalCacheForGame opens a database of its own, so a wipe
                    // that throws does not bring the settings back.
                    database.release();
                }
                wipeLocalCacheForGame(key);
                return scheduling::OperationExecutor::NoProducerReturnValue;
            },
            [key](void*&&) {
                Logger::Info("Successfully removed game '{}' from library.", key.str());
                // Pushed from the consumer, after the producer has deleted the local data, so
                // whoever reads the game again on this push does not find the old pieces.
                communication::message_queues::pushGenericGameDataChangedForGrk(key);
                // Clears what earlier attempts left, for example a FailManualGameRemoving from a
                // first try that the second one made good.
                ProductOperationResultStorage::Instance().removeResultsForGame(key);
            },
            [key, &sender = m_sender](const std::exception& error) {
                http::logFailureUnlessTheStop(sender, error,
                                              fmt::format("Failed to remove game '{}' from library, error", key.str()),
                                              fmt::format("The game '{}' is not removed from library", key.str()));
                gamesSchedulerRecordResult(key, ProductOperationResult::FailManualGameRemoving);
            });
    });
}

void GamesRequestScheduler::wipeLocalCacheForGame(const GameReleaseKey& key)
{
    // Read once, so that the pieces, the game time and the purchase date are all deleted for the
    // same user even if the sign-in changes meanwhile. Zero means nobody is signed in.
    const unsigned long long userId = m_sender.userId();
    if (userId == 0) {
        Logger::Warning("No user present, can't wipe local cache for game '{}'.", key.str());
        return;
    }
    const website_data::ProductImagesManager images(m_webCacheDownloader, *m_executor);
    // Done before the database below is opened, so that one is not held during the cache wipe.
    cache_management::wipeSelectedCache(userId, key, images, gamesSchedulerWipedPieces());
    product_storage::tolvan_db::TolvanDb database(
        fmt::format("removing local game time and product purchases dates for '{}'", key.str()));
    game_tracking::game_time::wipeLocalGameTime(database.session(), key, userId);
    const sql_fundamentals::ProductPurchaseDate purchaseDate(key, userId);
    // Not every game has a purchase date, so the row is deleted only when it is there.
    if (sql_fundamentals::hasEntry(database.session(), purchaseDate)) {
        sql_fundamentals::deleteEntry(database.session(), purchaseDate);
    }
    // Commits the deletes of the game time and the purchase date together.
    database.release();
}

}  // namespace tolvan::user_library
