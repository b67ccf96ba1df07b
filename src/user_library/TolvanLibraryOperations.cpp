/*
 * Each operation hands runProducer a worker part, a follow-up and a failure handler, and the
 * worker part returns an empty optional (false in remove) when it stops early, so that the
 * follow-up does nothing. Additions and changes take two operations: the first builds records and,
 * for subscriptions, writes the local rows, and its follow-up starts the second, which calls the
 * library service and then announces the new state. Removals do the service call and the local
 * deletions in one operation. The lambdas capture the watcher and the lock, where there are any,
 * so that both live on across the chain, even in lambdas that never use the watcher. Methods that
 * take a lock pick their executor by it; the others run on m_executor.
 */
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/User.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/TolvanLibrary.h"
#include "user_library/internals/ExternalGameCompatibilityPruning.h"
#include "user_library/internals/HeldReleases.h"
#include "user_library/internals/LibraryWatcher.h"
#include "user_library/internals/TolvanLibraryApi.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <string>

// The operations by which the synchroniser changes the user's library: local bookkeeping and the
// library service calls on worker threads, announcements on the owner's thread.
namespace tolvan::user_library {

using error_handling::shortErrorMessage;
using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionName;
using fundamentals::AbortSignal;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using internals::GameInformationSource;
using internals::GameReleaseInformation;
using internals::HeldReleases;
using internals::TolvanLibraryApi;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;
using Action = internals::GameReleaseInformation::Action;

namespace {

// The most records one add request carries.
constexpr std::size_t libraryBackendBatchSize = 200;

// Writes value and action together, so that a field given a value here is also marked as set.
// Fields of a record not passed through this function keep what the record's constructor gave
// them.
template <typename T>
void tolvanLibrarySet(GameReleaseInformation::Value<T>& field, fundamentals::Optional<T> value)
{
    field.value = std::move(value);
    field.action = Action::Set;
}

GameReleaseInformation tolvanLibraryOwnedRecord(const ImportedGame& game)
{
    GameReleaseInformation record(game.releaseKey);
    tolvanLibrarySet(record.title, game.title);
    tolvanLibrarySet(record.owned, fundamentals::Optional<bool>(true));
    // An empty list is a value too, and differs from leaving the field alone:
    // addGamesToLibraryBackend finds the list present but empty and so announces the game as owned
    // and not as subscribed.
    tolvanLibrarySet(record.subscriptions,
                     fundamentals::Optional<std::vector<SubscriptionName>>(std::vector<SubscriptionName>{}));
    return record;
}

// The set has already sorted the names and dropped duplicates, so equal sets give equal lists.
std::vector<SubscriptionName> tolvanLibraryNames(const std::set<SubscriptionName>& names)
{
    return {names.begin(), names.end()};
}

// Counts games, not groups: groups of 3 and 0 games give 3, and a map whose groups are all empty
// gives 0, which the callers treat as nothing to do. A game listed under two groups counts twice.
std::size_t tolvanLibraryGameCount(const TolvanLibrary::GamesBySubscriptions& games)
{
    std::size_t count = 0;
    for (const auto& [names, list] : games) {
        count += list.size();
    }
    return count;
}

// Gives the bare keys, such as "a, b", without the quotes that grksListFromGris adds; no keys give
// an empty text.
std::string tolvanLibraryJoinedKeys(const std::vector<GameReleaseKey>& keys)
{
    std::string text;
    for (const GameReleaseKey& key : keys) {
        if (!text.empty()) {
            text += ", ";
        }
        text += key.str();
    }
    return text;
}

// Failure handler of operations that prepare ownership changes. It only logs: the follow-up that
// would call the library service is a separate callable and is not started from here.
void tolvanLibraryLogLocalFailure(const std::exception& error)
{
    Logger::Error("Failed to check and update ownerships locally: {}", error.what());
}

void tolvanLibraryLogSubscriptionFailure(const std::exception& error)
{
    Logger::Error("Failed to check and update subscribed games locally: {}", error.what());
}

// A request to the library service that the client's stop refused or cut is no failure of the
// service's.
void tolvanLibraryLogSendingFailure(const http::RequestSender& sender, const std::exception& error)
{
    http::logFailureUnlessTheStop(sender, error, "Failed sending batch request to library backend",
                                  "The batch request to library backend is not sent");
}

// Announces the owned and subscribed state of keys and keeps the record of held releases with it.
void tolvanLibraryPublishOwned(communication::ActionPublisher& publisher, std::uint64_t userId,
                               const std::vector<GameReleaseKey>& keys, bool isOwned)
{
    // The record of held releases changes before the action goes out, so that whoever reads it on
    // receiving the action finds the new state. The one flag applies to all the keys; callers with
    // mixed states must split them first.
    HeldReleases::Instance().ownedReleasesChanged(userId, keys, isOwned);
    publisher.publishAction(std::make_unique<communication::OwnedGameReleaseKeysChangedAction>(userId, keys, isOwned));
}

// Counterpart of tolvanLibraryPublishOwned for subscriptions, with the same order of steps. The
// two states are independent: a caller that changes both has to call both functions.
void tolvanLibraryPublishSubscribed(communication::ActionPublisher& publisher, std::uint64_t userId,
                                    const std::vector<GameReleaseKey>& keys, bool inSubscription)
{
    HeldReleases::Instance().subscribedReleasesChanged(userId, keys, inSubscription);
    publisher.publishAction(
        std::make_unique<communication::SubscribedGameReleaseKeysChangedAction>(userId, keys, inSubscription));
}

// Removes the releases at the library service and then from the local library, with an open session.
void tolvanLibraryRemoveReleases(http::AuthenticatedRequestSender& sender, const AbortSignal& abortSignal,
                                 sql_fundamentals::DatabaseSession& session, const std::vector<GameReleaseKey>& keys,
                                 const TolvanLibrary::WriteLockHandle& lock, bool single)
{
    // The service comes first: if its call throws, no local row has been deleted yet. With single
    // set, only the first key is sent and the lock is not looked at, so keys must hold exactly the
    // one release meant; the local part below goes through the whole list.
    TolvanLibraryApi api(sender, abortSignal);
    if (single) {
        api.remove(keys.front());
    } else if (lock) {
        api.remove(keys, *lock);
    } else {
        api.remove(keys);
    }
    // An abort ends the removal before the local library is touched. The function returns normally
    // then, so callers must test the signal themselves to tell this from a finished removal.
    if (abortSignal) {
        return;
    }
    const std::uint64_t userId = sender.userId();
    for (const GameReleaseKey& key : keys) {
        sql_fundamentals::deleteEntry(session, sql_fundamentals::LibraryRelease(fundamentals::User{userId}, key));
        const sql_fundamentals::ProductPurchaseDate purchaseDate(key, userId);
        // A purchase date is kept apart from the release and need not exist for it, hence the look
        // before the deletion.
        if (sql_fundamentals::hasEntry(session, purchaseDate)) {
            sql_fundamentals::deleteEntry(session, purchaseDate);
        }
    }
    // Runs once after the loop rather than per key, because the pruning works on the session as a
    // whole and should see all the releases gone.
    if (!keys.empty()) {
        external_platforms::pruneExternalGameCompatibilities(session);
    }
    communication::message_queues::pushAvailableOperationsGameDataChangedForGrk(
        communication::message_queues::GameReleaseKeys(keys.begin(), keys.end()));
}

}  // namespace

// The separator carries the inner quotes and the final format adds the outer ones. For keys a and
// b the text grows from "a" to "a', 'b" and comes out as "'a', 'b'". No records give a pair of
// quotes with nothing between them.
std::string grksListFromGris(const std::vector<GameReleaseInformation>& records)
{
    std::string text;
    for (const GameReleaseInformation& record : records) {
        text += text.empty() ? "" : "', '";
        text += record.grk().str();
    }
    return fmt::format("'{}'", text);
}

// Prepares one record per game, since titles differ, and touches no local table. The platform
// serves only the log and the operation's name; the records take theirs from the release keys.
void TolvanLibrary::addNewlyOwnedGames(const SupportedPlatform& platform, ImportedGames games)
{
    if (games.empty()) {
        Logger::Info("Ownership for platform '{}' didn't change, so it does not need to be sent to backend.",
                     platform.str());
        return;
    }
    // Built ahead of the call because the lambda's capture moves games away, and the order in
    // which a call's arguments are evaluated is not fixed: inside the call, games.size() could
    // already read 0.
    const std::string name = fmt::format("Adding {} newly owned games on platform '{}'", games.size(), platform.str());
    m_executor.runProducer<std::optional<AddPair>>(
        name,
        [games = std::move(games)](const AbortSignal& abortSignal) -> std::optional<AddPair> {
            AddPair pair;
            for (const ImportedGame& game : games) {
                if (abortSignal) {
                    return std::nullopt;
                }
                // Both lists grow in the same step, which keeps the key and the record at one
                // index belonging to the same game, as AddPair requires.
                pair.first.push_back(game.releaseKey);
                pair.second.push_back(tolvanLibraryOwnedRecord(game));
            }
            return pair;
        },
        [this](std::optional<AddPair>&& pair) {
            if (pair) {
                // No import is being watched here and no lock is handed over, so the service calls
                // take the write lock themselves.
                addGamesToLibraryBackend(std::move(*pair), nullptr, nullptr);
            }
        },
        &tolvanLibraryLogLocalFailure);
}

// All the games get the same change, so a single record serves for the whole list. It sets the
// owned field alone, so the follow-up chain announces ownership and says nothing of subscriptions.
void TolvanLibrary::markGamesAsOwned(const SupportedPlatform& platform, ImportedGames games)
{
    if (games.empty()) {
        Logger::Info("No games on platform '{}' need to be marked as owned.", platform.str());
        return;
    }
    const std::string name = fmt::format("Marking {} games as owned on platform '{}'.", games.size(), platform.str());
    m_executor.runProducer<std::optional<UpdatePair>>(
        name,
        [games = std::move(games)](const AbortSignal& abortSignal) -> std::optional<UpdatePair> {
            ReleaseKeys keys;
            for (const ImportedGame& game : games) {
                if (abortSignal) {
                    return std::nullopt;
                }
                keys.push_back(game.releaseKey);
            }
            // The record needs some key to be built from, and the early return above guarantees a
            // first one. It must be built before the return statement moves the keys away.
            GameReleaseInformation record(keys.front());
            tolvanLibrarySet(record.owned, fundamentals::Optional<bool>(true));
            return UpdatePair{std::move(keys), std::move(record)};
        },
        [this, platform](std::optional<UpdatePair>&& pair) {
            if (pair) {
                updateGamesInLibraryBackend(std::move(*pair), GameInformationSource::Imported, platform, nullptr,
                                            nullptr);
            }
        },
        &tolvanLibraryLogLocalFailure);
}

// Mirrors markGamesAsOwned with the value false. The field still holds a value, which
// updateGamesInLibraryBackend takes as a change to announce, unlike a field without one.
void TolvanLibrary::markGamesAsNotTrulyOwned(const SupportedPlatform& platform, ReleaseKeys keys)
{
    if (keys.empty()) {
        Logger::Info("No games on platform '{}' need to be marked as not owned.", platform.str());
        return;
    }
    const std::string name =
        fmt::format("Marking {} games as not owned on platform '{}'.", keys.size(), platform.str());
    m_executor.runProducer<std::optional<UpdatePair>>(
        name,
        [keys = std::move(keys)](const AbortSignal& abortSignal) -> std::optional<UpdatePair> {
            GameReleaseInformation record(keys.front());
            tolvanLibrarySet(record.owned, fundamentals::Optional<bool>(false));
            if (abortSignal) {
                return std::nullopt;
            }
            // The lambda is not mutable, so its captured keys are const and are copied here; a
            // std::move would copy them as well.
            return UpdatePair{keys, std::move(record)};
        },
        [this, platform](std::optional<UpdatePair>&& pair) {
            if (pair) {
                updateGamesInLibraryBackend(std::move(*pair), GameInformationSource::Imported, platform, nullptr,
                                            nullptr);
            }
        },
        &tolvanLibraryLogLocalFailure);
}

// Works in two passes: the first builds the records for the service, the second writes the local
// rows. Unlike the update methods it makes a record for each game, carrying the title and the
// names of the group: a group {A, B} with two games gives two records, each with both names.
void TolvanLibrary::addNewlySubscribedGames(const SupportedPlatform& platform, GamesBySubscriptions games,
                                            WatcherHandle watcher, WriteLockHandle lock)
{
    const std::size_t count = tolvanLibraryGameCount(games);
    if (count == 0) {
        Logger::Info("Subscriptions for platform '{}' didn't change so there is nothing to send to backend.",
                     platform.str());
        return;
    }
    // Read on the calling thread and captured, so that the local rows go to the user signed in
    // when the operation was queued, whenever the worker gets to run.
    const std::uint64_t userId = m_requestSender.userId();
    executorFor(lock).runProducer<std::optional<AddPair>>(
        fmt::format("Adding {} newly subscribed games on platform '{}'", count, platform.str()),
        [games = std::move(games), userId, watcher](const AbortSignal& abortSignal) -> std::optional<AddPair> {
            TolvanDb database("TolvanLibrary::addNewlySubscribedGames");
            AddPair pair;
            for (const auto& [names, list] : games) {
                // The signal is tested only in this pass, which writes nothing. An abort seen here
                // therefore leaves the local tables as they were, and once the second pass has
                // begun it goes through all the games.
                if (abortSignal) {
                    database.release();
                    return std::nullopt;
                }
                for (const SubscriptionGame& game : list) {
                    GameReleaseInformation record(game.key);
                    tolvanLibrarySet(record.title, game.title);
                    // Set to false explicitly, so that the service is told the game is held
                    // through a subscription only and addGamesToLibraryBackend leaves it out of
                    // the owned keys.
                    tolvanLibrarySet(record.owned, fundamentals::Optional<bool>(false));
                    tolvanLibrarySet(record.subscriptions,
                                     fundamentals::Optional<std::vector<SubscriptionName>>(tolvanLibraryNames(names)));
                    pair.first.push_back(game.key);
                    pair.second.push_back(std::move(record));
                }
            }
            for (const auto& [names, list] : games) {
                for (const SubscriptionGame& game : list) {
                    // A subscription entry belongs to a release of the local library, which a newly
                    // subscribed game does not have yet.
                    const sql_fundamentals::LibraryRelease release(fundamentals::User{userId}, game.key);
                    // The release may already be there, for instance when the same game appears in
                    // an earlier group of this loop, so it is added only if missing. It has to
                    // precede the subscription entry that refers to it.
                    if (!sql_fundamentals::hasEntry(database.session(), release)) {
                        database.session() << release;
                    }
                    database.session() << SubscriptionRelease(game.key, userId, names);
                }
            }
            database.release();
            return pair;
        },
        [this, watcher, lock](std::optional<AddPair>&& pair) {
            if (pair) {
                // Passing the lock on keeps a copy alive from the local step to the service call,
                // so the write lock is not given up between the two.
                addGamesToLibraryBackend(std::move(*pair), watcher, lock);
            }
        },
        [watcher](const std::exception& error) { tolvanLibraryLogSubscriptionFailure(error); });
}

// Groups the updates by subscription names, because the one record of an UpdatePair applies to all
// its keys. Three games under {A} and two under {A, B} give two pairs, and the follow-up starts
// two update operations.
void TolvanLibrary::markGamesAsSubscribed(const SupportedPlatform& platform, GamesBySubscriptions games,
                                          WatcherHandle watcher, WriteLockHandle lock)
{
    const std::size_t count = tolvanLibraryGameCount(games);
    if (count == 0) {
        Logger::Info("No games on platform '{}' need to be marked as subscribed.", platform.str());
        return;
    }
    using UpdatePairs = std::vector<UpdatePair>;
    const std::uint64_t userId = m_requestSender.userId();
    executorFor(lock).runProducer<std::optional<UpdatePairs>>(
        fmt::format("Marking {} games as subscribed on platform '{}'", count, platform.str()),
        [games = std::move(games), userId, watcher](const AbortSignal& abortSignal) -> std::optional<UpdatePairs> {
            TolvanDb database("TolvanLibrary::markGamesAsSubscribed");
            UpdatePairs pairs;
            for (const auto& [names, list] : games) {
                if (abortSignal) {
                    database.release();
                    return std::nullopt;
                }
                // The count above only proves that some group has games. With no games under {A}
                // and two under {B} it is 2, and the group {A} still arrives here, where
                // keys.front() below would have nothing to read.
                if (list.empty()) {
                    continue;
                }
                ReleaseKeys keys;
                for (const SubscriptionGame& game : list) {
                    keys.push_back(game.key);
                    database.session() << SubscriptionRelease(game.key, userId, names);
                }
                GameReleaseInformation record(keys.front());
                // Only the subscriptions are set. The owned field stays untouched, so a game that
                // the user also owns is not announced as changed in that respect.
                tolvanLibrarySet(record.subscriptions,
                                 fundamentals::Optional<std::vector<SubscriptionName>>(tolvanLibraryNames(names)));
                pairs.emplace_back(std::move(keys), std::move(record));
            }
            database.release();
            return pairs;
        },
        [this, platform, watcher, lock](std::optional<UpdatePairs>&& pairs) {
            if (!pairs) {
                return;
            }
            // Each pair becomes an operation of its own with its own copy of the lock, which is
            // therefore held until the last of them is done with it.
            for (UpdatePair& pair : *pairs) {
                updateGamesInLibraryBackend(std::move(pair), GameInformationSource::Imported, platform, watcher, lock);
            }
        },
        [watcher](const std::exception& error) { tolvanLibraryLogSubscriptionFailure(error); });
}

// Takes no lock from the caller and passes none on, so it runs on m_executor and the service call
// takes the write lock itself. The watcher is still carried through to the update.
void TolvanLibrary::markGamesAsNotSubscribed(const SupportedPlatform& platform, ReleaseKeys keys, WatcherHandle watcher)
{
    if (keys.empty()) {
        Logger::Info("No games on platform '{}' need to be marked as not subscribed.", platform.str());
        return;
    }
    const std::uint64_t userId = m_requestSender.userId();
    const std::string name =
        fmt::format("Marking {} games as not subscribed on platform '{}'.", keys.size(), platform.str());
    m_executor.runProducer<std::optional<UpdatePair>>(
        name,
        [keys = std::move(keys), userId, watcher](const AbortSignal& abortSignal) -> std::optional<UpdatePair> {
            TolvanDb database("TolvanLibrary::markGamesAsNotSubscribed");
            for (const GameReleaseKey& key : keys) {
                sql_fundamentals::deleteEntry(database.session(), SubscriptionRelease(key, userId));
            }
            database.release();
            GameReleaseInformation record(keys.front());
            // The list must be present and empty: updateGamesInLibraryBackend reads that as no
            // longer in a subscription, while a field without a value would lead to no
            // announcement at all.
            tolvanLibrarySet(record.subscriptions,
                             fundamentals::Optional<std::vector<SubscriptionName>>(std::vector<SubscriptionName>{}));
            if (abortSignal) {
                return std::nullopt;
            }
            return UpdatePair{keys, std::move(record)};
        },
        [this, platform, watcher](std::optional<UpdatePair>&& pair) {
            if (pair) {
                updateGamesInLibraryBackend(std::move(*pair), GameInformationSource::Imported, platform, watcher,
                                            nullptr);
            }
        },
        [watcher](const std::exception& error) { tolvanLibraryLogLocalFailure(error); });
}

// Works from the records alone; the keys in pair.first are not read. The records must all belong
// to one platform, because each batch is sent under the platform of its first record.
void TolvanLibrary::addGamesToLibraryBackend(AddPair pair, WatcherHandle watcher, WriteLockHandle lock)
{
    if (pair.second.empty()) {
        return;
    }
    using OwnedAndSubscribed = std::pair<ReleaseKeys, ReleaseKeys>;
    // Needs the first record, so it follows the check for an empty list and precedes the lambda
    // that moves the records away.
    const std::string name = fmt::format("Sending ownership status for platform '{}' to Library backend.",
                                         pair.second.front().grk().platform().str());
    executorFor(lock).runProducer<std::optional<OwnedAndSubscribed>>(
        name,
        [&sender = m_requestSender, records = std::move(pair.second), watcher,
         lock](const AbortSignal& abortSignal) -> std::optional<OwnedAndSubscribed> {
            TolvanLibraryApi api(sender, abortSignal);
            // With 450 records the batches cover the indexes 0 to 199, 200 to 399 and 400 to 449.
            // The loop condition keeps start below the size, so a batch has at least one record
            // and batch.front() is valid.
            for (std::size_t start = 0; start < records.size(); start += libraryBackendBatchSize) {
                const std::size_t end = std::min(records.size(), start + libraryBackendBatchSize);
                const Records batch(records.begin() + static_cast<std::ptrdiff_t>(start),
                                    records.begin() + static_cast<std::ptrdiff_t>(end));
                const SupportedPlatform& platform = batch.front().grk().platform();
                try {
                    // With a handle the batches all go out under the lock already held. Without
                    // one each call takes the lock for itself, so other writers may get in between
                    // two batches.
                    if (lock) {
                        api.add(platform, TolvanLibraryApi::Releases(batch), *lock);
                    } else {
                        api.add(platform, TolvanLibraryApi::Releases(batch));
                    }
                } catch (const std::exception& error) {
                    // Adds the keys of the failing batch, which the service's error need not
                    // contain, and keeps the original error as the cause. Throwing leaves the
                    // loop, so the batches after it are not sent.
                    throw error_handling::TracedError(
                        fmt::format("Error while uploading ownership of games in batch. Batch content: {}. Error: {}.",
                                    grksListFromGris(batch), shortErrorMessage(error)),
                        error);
                }
                if (abortSignal) {
                    return std::nullopt;
                }
                Logger::Info("Successfully sent ownership status to library back-end for GRKs {}.",
                             grksListFromGris(batch));
            }
            Logger::Info("Finished uploading ownership of GRKs: {}.", grksListFromGris(records));
            // Sorts the sent releases by what is to be announced. A record with owned true and an
            // empty list of subscriptions goes to the first list only, one with owned false and
            // the list {A} to the second only; a record with both would go to both.
            OwnedAndSubscribed result;
            for (const GameReleaseInformation& record : records) {
                // Two tests are needed: whether the field has a value, and whether that value is
                // true. For the subscriptions below it is likewise presence first, then a list
                // that is not empty.
                if (record.owned.value && *record.owned.value) {
                    result.first.push_back(record.grk());
                }
                if (record.subscriptions.value && !record.subscriptions.value->empty()) {
                    result.second.push_back(record.grk());
                }
            }
            return result;
        },
        [this, watcher](std::optional<OwnedAndSubscribed>&& keys) {
            if (!keys) {
                return;
            }
            const std::uint64_t userId = m_requestSender.userId();
            if (!keys->first.empty()) {
                tolvanLibraryPublishOwned(*this, userId, keys->first, true);
            }
            if (!keys->second.empty()) {
                tolvanLibraryPublishSubscribed(*this, userId, keys->second, true);
            }
        },
        [&sender = m_requestSender, watcher](const std::exception& error) {
            tolvanLibraryLogSendingFailure(sender, error);
        });
}

// Sends one change for all the keys in a single request call, without the batches of
// addGamesToLibraryBackend. What is announced afterwards follows from which fields of the record
// hold a value.
void TolvanLibrary::updateGamesInLibraryBackend(UpdatePair pair, GameInformationSource source,
                                                const SupportedPlatform& platform, WatcherHandle watcher,
                                                WriteLockHandle lock)
{
    if (pair.first.empty()) {
        return;
    }
    // What the follow-up announces. An optional without a value means that the update did not
    // concern that state; false means that it was taken away and must be announced just as true
    // is.
    struct UpdateOutcome {
        ReleaseKeys keys;
        std::optional<bool> owned;
        std::optional<bool> inSubscription;
    };
    const std::string name =
        fmt::format("Updating ownership status for platform '{}' in Library backend.", platform.str());
    executorFor(lock).runProducer<std::optional<UpdateOutcome>>(
        name,
        [&sender = m_requestSender, pair = std::move(pair), source, watcher,
         lock](const AbortSignal& abortSignal) -> std::optional<UpdateOutcome> {
            TolvanLibraryApi api(sender, abortSignal);
            if (lock) {
                api.update(pair.first, pair.second, source, *lock);
            } else {
                api.update(pair.first, pair.second, source);
            }
            if (abortSignal) {
                return std::nullopt;
            }
            Logger::Info("Finished updating games with GRKs: {}.", tolvanLibraryJoinedKeys(pair.first));
            UpdateOutcome outcome{pair.first, std::nullopt, std::nullopt};
            // Tests for presence, not for truth: a value of false has to reach the outcome, or a
            // game marked as not owned would never be announced as such.
            if (pair.second.owned.value) {
                outcome.owned = *pair.second.owned.value;
            }
            if (pair.second.subscriptions.value) {
                // A list {A} gives true and an empty list gives false, which is how
                // markGamesAsSubscribed and markGamesAsNotSubscribed lead to opposite
                // announcements.
                outcome.inSubscription = !pair.second.subscriptions.value->empty();
            }
            return outcome;
        },
        [this, watcher](std::optional<UpdateOutcome>&& outcome) {
            if (!outcome) {
                return;
            }
            const std::uint64_t userId = m_requestSender.userId();
            // Again presence and not truth; the value itself is passed on as the flag.
            if (outcome->owned) {
                tolvanLibraryPublishOwned(*this, userId, outcome->keys, *outcome->owned);
            }
            if (outcome->inSubscription) {
                tolvanLibraryPublishSubscribed(*this, userId, outcome->keys, *outcome->inSubscription);
            }
        },
        [&sender = m_requestSender, watcher](const std::exception& error) {
            tolvanLibraryLogSendingFailure(sender, error);
        });
}

// Removes the releases altogether, at the service and locally, and then announces both the owned
// and the subscribed state as gone.
void TolvanLibrary::removeGames(const SupportedPlatform& platform, ReleaseKeys keys, WatcherHandle watcher,
                                WriteLockHandle lock)
{
    if (keys.empty()) {
        Logger::Info("No games on platform '{}' need to be removed.", platform.str());
        return;
    }
    const std::string name =
        fmt::format("Removing {} games from platform '{}' in Library backend.", keys.size(), platform.str());
    executorFor(lock).runProducer<std::optional<ReleaseKeys>>(
        name,
        [&sender = m_requestSender, keys = std::move(keys), watcher,
         lock](const AbortSignal& abortSignal) -> std::optional<ReleaseKeys> {
            // A local copy, because the captured handle is const and may have to be replaced. It
            // is declared before the database object and so destroyed after it: a lock taken here
            // outlasts the database work.
            TolvanLibrary::WriteLockHandle held = lock;
            if (!held) {
                // Taken for the whole removal, local bookkeeping included.
                internals::TolvanLibraryWriteLock own = TolvanLibraryApi::lockForWriting(abortSignal);
                // The wait can end without the lock. Nothing is removed then, and the empty result
                // keeps the follow-up from announcing a removal.
                if (!own.owns_lock()) {
                    return std::nullopt;
                }
                // Wrapping the lock in a shared token gives both cases the same handle, so that
                // the helper below uses the held lock instead of taking it again.
                held = std::make_shared<const internals::TolvanLibraryWriteLockToken>(std::move(own));
            }
            TolvanDb database("TolvanLibrary::removeGames");
            tolvanLibraryRemoveReleases(sender, abortSignal, database.session(), keys, held, false);
            database.release();
            // The helper returns quietly on an abort, so only this test separates a finished
            // removal from one cut short.
            if (abortSignal) {
                return std::nullopt;
            }
            Logger::Info("Finished removing games with GRKs: {}.", tolvanLibraryJoinedKeys(keys));
            return keys;
        },
        [this, watcher](std::optional<ReleaseKeys>&& keys) {
            if (!keys) {
                return;
            }
            const std::uint64_t userId = m_requestSender.userId();
            // Both states are withdrawn for all the keys, without asking which of them a release
            // had.
            tolvanLibraryPublishOwned(*this, userId, *keys, false);
            tolvanLibraryPublishSubscribed(*this, userId, *keys, false);
        },
        [&sender = m_requestSender, watcher](const std::exception& error) {
            tolvanLibraryLogSendingFailure(sender, error);
        });
}

// Removes one release through the service's call for a single key. Unlike removeGames it takes no
// lock beforehand and publishes no action: its follow-up only writes to the log.
void TolvanLibrary::remove(const GameReleaseKey& key)
{
    m_executor.runProducer<bool>(
        "Removing ownership status from Library Backend.",
        [&sender = m_requestSender, key](const AbortSignal& abortSignal) {
            TolvanDb database("TolvanLibrary::remove -- " + key.str());
            tolvanLibraryRemoveReleases(sender, abortSignal, database.session(), {key}, nullptr, true);
            database.release();
            // False after an abort, when the helper may have stopped before the local deletions,
            // so that success is not logged.
            return !abortSignal;
        },
        [key](bool&& done) {
            if (done) {
                Logger::Info("Removed ownership from Library Backend for GRK: {}.", key.str());
            }
        },
        [&sender = m_requestSender, key](const std::exception& error) {
            http::logFailureUnlessTheStop(
                sender, error,
                fmt::format("Failed to remove game ownership from Library Backend for GRK: {}. Error", key.str()),
                fmt::format("The game ownership of GRK {} is not removed from Library Backend", key.str()));
        });
}

}  // namespace tolvan::user_library
