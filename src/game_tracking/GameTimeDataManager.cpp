#include "game_tracking/GameTimeDataManager.h"

#include "authentication/OnlineStateMonitor.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "communication/Actions.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/TimePointToString.h"
#include "fundamentals/Waiting.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/GameTimesUpdatedAction.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "http/RequestSender.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/EntryOperations.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::game_tracking::game_time {

namespace {

using external_platforms_fundamentals::ImportedGameTime;
using fundamentals::GameReleaseKey;
using TimePoint = backend_apis::GameTimePoint;

std::string gameTimeOptionalText(const fundamentals::Optional<std::uint64_t>& value)
{
    return value.hasValue() ? std::to_string(*value) : std::string("<NULL>");
}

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
    fundamentals::waitWhile(
        [&] { return isOffline() && !abort; }, clock, GameTimeDataManager::offlinePollInterval,
        std::chrono::duration_cast<std::chrono::milliseconds>(GameTimeDataManager::offlineWaitLimit));
}

void sendGameTimeUpdate(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                        const GameReleaseKey& key, const ImportedGameTime& imported)
{
    executor.runProducer(
        fmt::format("Uploading game time data for {}.", key),
        [&sender, key, imported](const fundamentals::AbortSignal& abort) {
            backend_apis::GameTimeTrackingApi api(abort, sender);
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
        [key, imported](const std::exception& error) {
            service_library::Logger::Error("Failed to upload external platform game time data ({}) for {}, error {}.",
                                           gameTimeOptionalText(imported.timePlayed), key,
                                           error_handling::shortErrorMessage(error));
        });
}

void sendGameTouchUpdate(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                         const GameTimeDataManager::OfflineQuery& isOffline, const GameTimeDataManager::Clock& clock,
                         const GameReleaseKey& key, const ImportedGameTime& imported)
{
    executor.runProducer(
        fmt::format("Uploading game touch data for {}.", key),
        [&sender, &isOffline, &clock, key, imported](const fundamentals::AbortSignal& abort) {
            gameTimeWaitWhileOffline(isOffline, clock, abort);
            if (!abort) {
                backend_apis::GameTimeTrackingApi api(abort, sender);
                api.touchRelease(key, *gameTimeLastPlayed(imported));
            }
            return true;
        },
        [key](bool&&) {
            service_library::Logger::Info("Successfully uploaded external platform game touch data for {}.", key);
        },
        [key](const std::exception& error) {
            service_library::Logger::Error("Failed to upload external platform game touch data for {}, error {}.", key,
                                           error_handling::shortErrorMessage(error));
        });
}

}  // namespace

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

void GameTimeDataManager::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void GameTimeDataManager::visit(const GameTimesUpdatedAction& action)
{
    const auto count = action.times().size();
    m_executor.runProducer(
        fmt::format("Syncing {} games times with GamePlay", count),
        [this, times = action.times()](const fundamentals::AbortSignal& abort) {
            const auto userId = m_sender.userId();
            for (const auto& [key, imported] : times) {
                if (abort) {
                    break;
                }
                const auto lastPlayed = gameTimeLastPlayed(imported);
                if (imported.timePlayed.hasValue() && *imported.timePlayed != 0) {
                    bool upToDate = false;
                    {
                        product_storage::tolvan_db::TolvanDb database(
                            "shouldSendGameTimeUpdate: check if time is up-to-date");
                        GameTime stored(userId, key);
                        if (sql_fundamentals::hasEntry(database.session(), stored)) {
                            (void)stored.retrieve(database.session());
                            if (stored.time() >= *imported.timePlayed) {
                                service_library::Logger::Debug(
                                    "Skipping the upload of game time for game '{}'; local cache: {} minute(s), time "
                                    "played received: {} minutes, last played date: {}.",
                                    key, stored.time(), *imported.timePlayed, gameTimePointText(lastPlayed));
                                upToDate = true;
                            }
                        }
                    }
                    if (!upToDate) {
                        if (abort) {
                            break;
                        }
                        // The upload carries the last played time as well.
                        sendGameTimeUpdate(m_executor, m_sender, key, imported);
                        continue;
                    }
                } else {
                    service_library::Logger::Debug(
                        "Skipping the upload of game time data for game '{}'; time played: {}.", key,
                        gameTimeOptionalText(imported.timePlayed));
                }
                if (!lastPlayed.hasValue() || lastPlayed->time_since_epoch().count() == 0) {
                    service_library::Logger::Debug("Skipping the upload of game touch for game '{}'; no last played "
                                                   "time specified (or equals 0).",
                                                   key);
                    continue;
                }
                {
                    product_storage::tolvan_db::TolvanDb database(
                        "shouldSendGameTimeUpdate: check if last played time is up-to-date");
                    LastPlayedDateEntity stored = LastPlayedDateEntity::checked(userId, key);
                    if (sql_fundamentals::hasEntry(database.session(), stored)) {
                        (void)stored.retrieve(database.session());
                        if (stored.lastPlayedDate() == *lastPlayed) {
                            service_library::Logger::Debug("Skipping the upload of game touch for game '{}'; local "
                                                           "cache is up-to-date, last played time: {}.",
                                                           key, gameTimePointText(lastPlayed));
                            continue;
                        }
                    }
                }
                if (abort) {
                    break;
                }
                sendGameTouchUpdate(m_executor, m_sender, m_isOffline, m_clock, key, imported);
            }
            return true;
        },
        [count](bool&&) {
            service_library::Logger::Info("GameTimesUpdatedAction handler finished successfully for {} games.", count);
        },
        [](const std::exception& error) {
            service_library::Logger::Error("GameTimesUpdatedAction handler reported error: {}",
                                           error_handling::shortErrorMessage(error));
        });
}

void GameTimeDataManager::visit(const communication::GameLaunchedAction& action)
{
    const auto key = action.key();
    if (key.platform() == fundamentals::known_platform::Qov) {
        service_library::Logger::Debug("QOV release '{}' does not need GamePlay 'touching'. Skipping", key);
        return;
    }
    m_executor.runProducer(
        fmt::format("Touching {} in GamePlay", key),
        [this, key](const fundamentals::AbortSignal& abort) {
            gameTimeWaitWhileOffline(m_isOffline, m_clock, abort);
            if (!abort) {
                backend_apis::GameTimeTrackingApi api(abort, m_sender);
                api.touchRelease(key, std::chrono::time_point_cast<std::chrono::seconds>(
                                          fundamentals::chrono_algorithms::epochNow()));
            }
            return true;
        },
        [key](bool&&) { service_library::Logger::Info("Successfully touched external game {}.", key); },
        [key](const std::exception& error) {
            service_library::Logger::Error("Failed to touch external game {}, error: {}.", key,
                                           error_handling::shortErrorMessage(error));
        });
}

}  // namespace tolvan::game_tracking::game_time
