/*
 * Finds which imported play times and last played dates the backend still has to hear of and
 * uploads them, and touches a release when its game is launched. Actions enter through
 * handleAction and reach the visit for their type. An import is first compared with the local
 * database in one operation, whose result handler then starts a separate operation for each upload
 * due. The local tables are only read here, to decide what to send. The operations hold the sender
 * and the clock by address, so both must outlive them.
 */
#include "game_tracking/GameTimeDataManager.h"

#include "authentication/OnlineStateMonitor.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "communication/Actions.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/TimePointToString.h"
#include "fundamentals/Waiting.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/GameTimesUpdatedAction.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/EntryOperations.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::game_tracking::game_time {

namespace {

using external_platforms_fundamentals::ImportedGameTime;
using fundamentals::GameReleaseKey;
using TimePoint = backend_apis::GameTimePoint;

// Keeps a missing value apart from a 0 in the log, since the walk skips the play time for either.
std::string gameTimeOptionalText(const fundamentals::Optional<std::uint64_t>& value)
{
    return value.hasValue() ? std::to_string(*value) : std::string("<NULL>");
}

// Reads the imported number as seconds since the epoch: 86400 is the start of 2 January 1970, UTC.
// A 0 comes back as a value, not as empty, so the walk has to test for it separately.
fundamentals::Optional<TimePoint> gameTimeLastPlayed(const ImportedGameTime& imported)
{
    if (!imported.lastPlayedTime.hasValue()) {
        return {};
    }
    return TimePoint(std::chrono::seconds(static_cast<std::int64_t>(*imported.lastPlayedTime)));
}

std::string gameTimePointText(const fundamentals::Optional<TimePoint>& time)
{
    return time.hasValue() ? fundamentals::string_algorithms::toString(*time) : std::string("<NULL>");
}

// Waits while the client is offline, at most a minute; a whole minute offline fails with the
// waiting's time-out, which ends the operation through its error handler.
void gameTimeWaitWhileOffline(const GameTimeDataManager::OfflineQuery& isOffline,
                              const GameTimeDataManager::Clock& clock, const fundamentals::AbortSignal& abort)
{
    // The abort ends the wait as well, so a normal return does not prove the client is online:
    // callers check the abort signal before they send anything.
    fundamentals::waitWhile(
        [&] { return isOffline() && !abort; }, clock, GameTimeDataManager::offlinePollInterval,
        std::chrono::duration_cast<std::chrono::milliseconds>(GameTimeDataManager::offlineWaitLimit));
}

// Needs an import with a timePlayed, which is dereferenced unchecked; the walk marks an entry as
// Time only when it is present and not 0. Unlike a touch, this upload does not wait for the client
// to come online.
void sendGameTimeUpdate(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                        const GameReleaseKey& key, const ImportedGameTime& imported)
{
    executor.runProducer(
        fmt::format("Uploading game time data for {}.", key),
        [&sender, key, imported](const fundamentals::AbortSignal& abort) {
            // Built inside the operation because it takes that operation's own abort signal.
            backend_apis::GameTimeTrackingApi api(abort, sender);
            // The last played time travels with the total and may be empty here; a Time upload
            // does not depend on it.
            api.setTotalPlayTime(key, std::chrono::minutes(static_cast<std::int64_t>(*imported.timePlayed)),
                                 gameTimeLastPlayed(imported));
            return true;
        },
        [key](bool&&) {
            service_library::Logger::Info("Successfully uploaded external platform game time data for {}.", key);
            // The release's play time is the backend's: the pages hear of the uploaded one once it is
            // asked for again, not only at the next start. Without the library's observer (a client
            // that shuts down) nobody is left to ask.
            if (communication::MessageQueuesRegistry::Instance().isRegistered(
                    communication::MessageQueueId::GameDataChanged)) {
                communication::message_queues::pushGameTimeTrackingGameDataChangedForGrk(key);
            }
        },
        [&sender, key, imported](const std::exception& error) {
            http::logFailureUnlessTheStop(sender, error,
                                          fmt::format("Failed to upload external platform game time data ({}) for {}",
                                                      gameTimeOptionalText(imported.timePlayed), key),
                                          fmt::format("The game time of {} is not uploaded", key));
        });
}

// Needs an import with a last played time, dereferenced unchecked below; the walk marks an entry
// as Touch only when it has one other than 0.
void sendGameTouchUpdate(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                         const GameTimeDataManager::OfflineQuery& isOffline, const GameTimeDataManager::Clock& clock,
                         const GameReleaseKey& key, const ImportedGameTime& imported)
{
    // The key, the import and the offline query are copied, since the operation may run after this
    // call has returned. The clock goes as a pointer to the caller's object, so it does not dangle
    // when the parameter goes out of scope.
    executor.runProducer(
        fmt::format("Uploading game touch data for {}.", key),
        [&sender, isOffline, clock = &clock, key, imported](const fundamentals::AbortSignal& abort) {
            gameTimeWaitWhileOffline(isOffline, *clock, abort);
            // The wait also returns on an abort, possibly still offline; no request is started
            // then.
            if (!abort) {
                backend_apis::GameTimeTrackingApi api(abort, sender);
                api.touchRelease(key, *gameTimeLastPlayed(imported));
            }
            return true;
        },
        [key](bool&&) {
            service_library::Logger::Info("Successfully uploaded external platform game touch data for {}.", key);
        },
        [&sender, key](const std::exception& error) {
            http::logFailureUnlessTheStop(sender, error,
                                          fmt::format("Failed to upload external platform game touch data for {}", key),
                                          fmt::format("The game touch of {} is not uploaded", key));
        });
}

// An upload the walk found due: the play time (which carries the last played time too) or a
// touch of the last played time alone.
struct GameTimeDue {
    // An entry of the import leads to at most one upload: the walk goes on to the next key once it
    // has marked one as Time.
    enum class Kind { Time, Touch };
    GameReleaseKey key;
    ImportedGameTime imported;
    Kind kind;
};

// What the walk over an import found due, in key order, and the error that ended it early: the
// uploads found before the error are still made.
struct GameTimeWalk {
    std::vector<GameTimeDue> due;
    // Empty when the walk reached the end and also when an abort cut it short; only an exception
    // fills it.
    fundamentals::Optional<std::string> failure;
};

// True when the cached total is at least the imported one: with 120 minutes cached, an import of
// 100 or 120 is not sent, one of 130 is. lastPlayed only serves the log line.
bool gameTimeIsCached(std::uint64_t userId, const GameReleaseKey& key, std::uint64_t timePlayed,
                      const fundamentals::Optional<TimePoint>& lastPlayed)
{
    product_storage::tolvan_db::TolvanDb database("shouldSendGameTimeUpdate: check if time is up-to-date");
    GameTime stored(userId, key);
    // Without a row nothing is known about the release, so its time is due.
    if (!sql_fundamentals::hasEntry(database.session(), stored)) {
        return false;
    }
    (void)stored.retrieve(database.session());
    if (stored.time() < timePlayed) {
        return false;
    }
    service_library::Logger::Debug("Skipping the upload of game time for game '{}'; local cache: {} minute(s), time "
                                   "played received: {} minutes, last played date: {}.",
                                   key, stored.time(), timePlayed, gameTimePointText(lastPlayed));
    return true;
}

// Compares for equality, not for order: any date other than the cached one is due, an earlier one
// too. With 1000 seconds cached, an import of 900 leads to a touch.
bool gameTouchIsCached(std::uint64_t userId, const GameReleaseKey& key, const TimePoint& lastPlayed)
{
    product_storage::tolvan_db::TolvanDb database("shouldSendGameTimeUpdate: check if last played time is up-to-date");
    LastPlayedDateEntity stored = LastPlayedDateEntity::checked(userId, key);
    if (!sql_fundamentals::hasEntry(database.session(), stored)) {
        return false;
    }
    (void)stored.retrieve(database.session());
    if (stored.lastPlayedDate() != lastPlayed) {
        return false;
    }
    service_library::Logger::Debug(
        "Skipping the upload of game touch for game '{}'; local cache is up-to-date, last played time: {}.", key,
        gameTimePointText(lastPlayed));
    return true;
}

// Each check opens its own short session and closes it before the next entry: no transaction is
// held across the walk, nor across the uploads that follow it.
GameTimeWalk gameTimeDueUploads(std::uint64_t userId, const external_platforms_fundamentals::ImportedGameTimes& times,
                                const fundamentals::AbortSignal& abort)
{
    // Declared outside the try block so that the uploads found before an exception are still there
    // to return.
    GameTimeWalk walk;
    try {
        for (const auto& [key, imported] : times) {
            // Tested before each entry, so a stop waits for one entry's database checks at most.
            // What was found until then is returned.
            if (abort) {
                break;
            }
            const auto lastPlayed = gameTimeLastPlayed(imported);
            if (imported.timePlayed.hasValue() && *imported.timePlayed != 0) {
                // An entry whose time is cached falls through to the date check. With 120 minutes
                // both cached and imported but a new last played date, the result is a Touch.
                if (!gameTimeIsCached(userId, key, *imported.timePlayed, lastPlayed)) {
                    walk.due.push_back({key, imported, GameTimeDue::Kind::Time});
                    // The upload of the time takes the date along, so a touch for the same entry
                    // would be a second request with nothing new.
                    continue;
                }
            } else {
                service_library::Logger::Debug("Skipping the upload of game time data for game '{}'; time played: {}.",
                                               key, gameTimeOptionalText(imported.timePlayed));
            }
            // 0 seconds counts as no date, like a missing value; a touch with it would report play
            // in 1970.
            if (!lastPlayed.hasValue() || lastPlayed->time_since_epoch().count() == 0) {
                service_library::Logger::Debug(
                    "Skipping the upload of game touch for game '{}'; no last played time specified (or equals 0).",
                    key);
                continue;
            }
            if (!gameTouchIsCached(userId, key, *lastPlayed)) {
                walk.due.push_back({key, imported, GameTimeDue::Kind::Touch});
            }
        }
    } catch (const std::exception& error) {
        // Kept as text in the result instead of leaving the function: an exception would end the
        // operation in its error handler, and the uploads already found would be lost. The entries
        // after the failing one are not checked.
        walk.failure = error_handling::shortErrorMessage(error);
    }
    return walk;
}

}  // namespace

// An empty query falls back to the online state monitor, asked anew at each call, and a null clock
// to the standard one. A clock passed in stays the caller's to keep alive.
GameTimeDataManager::GameTimeDataManager(http::AuthenticatedRequestSender& sender,
                                         scheduling::OperationExecutor& executor, OfflineQuery isOffline,
                                         const Clock* clock)
    : m_sender(sender), m_executor(executor),
      m_isOffline(isOffline ? std::move(isOffline)
                            : OfflineQuery([] { return authentication::OnlineStateMonitor::Instance().isOffline(); })),
      m_clock(clock != nullptr ? *clock : fundamentals::stdChronoClock)
{
}

GameTimeDataManager::~GameTimeDataManager() = default;

// Double dispatch: the action knows its own type and picks the matching visit overload on this
// object.
void GameTimeDataManager::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void GameTimeDataManager::visit(const GameTimesUpdatedAction& action)
{
    // The number of releases in the import, not of uploads due; taken now because the action may
    // be gone when the handlers log it.
    const auto count = action.times().size();
    // The walk only reads: what it finds due goes back to the polling thread, which starts the
    // uploads, since a producer never calls its executor. It uses nothing of this object.
    m_executor.runProducer(
        fmt::format("Syncing {} games times with GamePlay", count),
        [userId = m_sender.userId(), times = action.times()](const fundamentals::AbortSignal& abort) {
            // The user id and the times were copied when the operation was set up, so every entry
            // is checked for the same user even if the sender's user changes meanwhile.
            return gameTimeDueUploads(userId, times, abort);
        },
        [this, count](GameTimeWalk&& walk) {
            // Unlike the walk, this handler uses the manager's members, so the manager must still
            // exist when it runs.
            for (const auto& [key, imported, kind] : walk.due) {
                if (kind == GameTimeDue::Kind::Time) {
                    sendGameTimeUpdate(m_executor, m_sender, key, imported);
                } else {
                    sendGameTouchUpdate(m_executor, m_sender, m_isOffline, m_clock, key, imported);
                }
            }
            // Checked after the loop, so a walk that failed halfway has its uploads started before
            // the error is logged. The return keeps the success line from following the error.
            if (walk.failure) {
                service_library::Logger::Error("GameTimesUpdatedAction handler reported error: {}", *walk.failure);
                return;
            }
            // Says that the walk is over and its uploads were started; each upload logs its own
            // end later.
            service_library::Logger::Info("GameTimesUpdatedAction handler finished successfully for {} games.", count);
        },
        [](const std::exception& error) {
            service_library::Logger::Error("GameTimesUpdatedAction handler reported error: {}",
                                           error_handling::shortErrorMessage(error));
        });
}

// Touches the release with the present time, without looking at the local database: each launch is
// reported, whatever date is cached.
void GameTimeDataManager::visit(const communication::GameLaunchedAction& action)
{
    const auto key = action.key();
    // Leaves before an operation is started, so a launch on this platform causes no request from
    // here.
    if (key.platform() == fundamentals::known_platform::Qov) {
        service_library::Logger::Debug("QOV release '{}' does not need GamePlay 'touching'. Skipping", key);
        return;
    }
    m_executor.runProducer(
        fmt::format("Touching {} in GamePlay", key),
        // Its own copy of the online query.
        [&sender = m_sender, isOffline = m_isOffline, clock = &m_clock, key](const fundamentals::AbortSignal& abort) {
            gameTimeWaitWhileOffline(isOffline, *clock, abort);
            if (!abort) {
                backend_apis::GameTimeTrackingApi api(abort, sender);
                // Taken after the wait, so it is the time of sending: a game launched 40 seconds
                // before the client came online is touched with a time 40 seconds after its
                // launch. The cast drops fractions, so 12.9 seconds become 12.
                api.touchRelease(key, std::chrono::time_point_cast<std::chrono::seconds>(
                                          fundamentals::chrono_algorithms::epochNow()));
            }
            return true;
        },
        [key](bool&&) { service_library::Logger::Info("Successfully touched external game {}.", key); },
        [&sender = m_sender, key](const std::exception& error) {
            // Also reached when the client stayed offline for the whole wait: the time-out arrives
            // here as an exception, and the touch is not tried again from here.
            http::logFailureUnlessTheStop(sender, error, fmt::format("Failed to touch external game {}, error", key),
                                          fmt::format("The launched game {} is not touched", key));
        });
}

}  // namespace tolvan::game_tracking::game_time
