/*
 * Follows a game session from start to end and tells the rest of the client about it. Start, close
 * and finish each push a game-data change first; the core then counts the session, and the finish
 * also records its time. Sessions still running can be stored locally through
 * storePendingGameSessionsLocally. A separate timer syncs game times at intervals, and its start
 * and stop methods share m_gameTimeSyncTimer, where an empty pointer means that no timer is set
 * up.
 */
#include "client_core/ClientCoreProxy.h"

#include "client_base/GameDataChangedReason.h"
#include "client_core/ClientCore.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/GameTimeEventData.h"
#include "game_tracking/GameTrackingReports.h"
#include "message_queues/GameDataChangedPush.h"
#include "preferences/ConfigPreferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/Timer.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <chrono>
#include <exception>
#include <string>

namespace TolvanClient {

namespace {

using tolvan::client_base::GameDataChangedReason;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::service_library::Logger;

// Used when the configuration gives no interval or delay. 600 seconds become 600000 milliseconds
// for the timer, and the delay becomes 0.
constexpr std::chrono::seconds defaultGameTimesSyncInterval{600};
constexpr std::chrono::seconds defaultGameTimesSyncDelay{0};

}  // namespace

// Raises the core's session count with true; onFinishedGameSession passes false for the same key.
// The two calls must stay paired, or the count for the release no longer matches the sessions.
void ClientCoreProxy::onGameSessionStarted(const GameReleaseKey& releaseKey)
{
    tolvan::communication::message_queues::pushGameDataChangedForGrk(GameDataChangedReason::GameSessionStarted,
                                                                     releaseKey);
    if (m_core) {
        m_core->handleGameSessionCount(releaseKey, true);
    }
}

void ClientCoreProxy::onPlayTaskLauncherGameClosed(const GameReleaseKey& releaseKey)
{
    tolvan::communication::message_queues::pushGameDataChangedForGrk(GameDataChangedReason::GameClosed, releaseKey);
    // The overlay is told only for Qov releases, whose key is turned into a product id for the
    // messenger.
    if (releaseKey.platform() == tolvan::fundamentals::known_platform::Qov) {
        m_overlaysMessenger->overlayClosed(tolvan::fundamentals::ProductId(releaseKey));
    }
    publishAction<tolvan::communication::SendGameSessionAction>(releaseKey, false);
    emit gameClosed(releaseKey);
}

// The push and the signal go out even without a core. With one, Qov and Generic sessions are sent
// or stored, and the count is lowered for every platform. The short-session report and the update
// check are for Qov only. A Generic game thus gets its time recorded but no check.
void ClientCoreProxy::onFinishedGameSession(const tolvan::game_tracking::GameTimeEventData& data)
{
    const auto& key = data.releaseKey;
    tolvan::communication::message_queues::pushGameDataChangedForGrk(GameDataChangedReason::GameSessionFinished, key);
    emit gameFinished(key, m_gamePlay->trackedGames());
    if (!m_core) {
        return;
    }
    const auto platform = key.platform();
    const bool isStore = platform == tolvan::fundamentals::known_platform::Qov;
    if (isStore || platform == tolvan::fundamentals::known_platform::Generic) {
        // Signed in, this session goes out together with the pending ones. Signed out, it is
        // stored locally, so the play time is not lost.
        if (m_core->isSignedIn()) {
            m_core->sendFinishedAndPendingGameSessions(key, data.duration, data.sessionEnd, data.sessionStart);
        } else {
            m_core->storeFinishedGameSessionLocally(key, data.duration, data.sessionEnd, data.sessionStart);
        }
    }
    m_core->handleGameSessionCount(key, false);
    if (isStore) {
        if (tolvan::game_tracking::shouldSendShortGameSessionReport(data)) {
            sendShortGameSessionProblemReport(data);
        }
        m_core->scheduleSingleProductCheckTask("game session finished", tolvan::fundamentals::ProductId(key),
                                               tolvan::product_management::UpdateCheckMode::ForceUpdate);
    }
}

void ClientCoreProxy::onGameSessionSuccessful(const tolvan::game_tracking::GameSession& session)
{
    publishAction<tolvan::communication::SendGameSessionFinishedAction>(session.releaseKey, session.duration.count());
}

// Hands the work to the generic executor as a producer with a success and a failure callback. An
// exception while collecting or sending the report ends in the failure callback as a warning, so a
// failed report does not disturb the handling of the finished session.
void ClientCoreProxy::sendShortGameSessionProblemReport(const tolvan::game_tracking::GameTimeEventData& data)
{
    const auto key = data.releaseKey;
    m_genericExecutor.runProducer<bool>(
        "Sending short game session problem report for " + key.str() + ".",
        [data](const tolvan::fundamentals::AbortSignal&) {
            const tolvan::fundamentals::ProductId productId(data.releaseKey);
            const auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
            tolvan::product_modification::ProductState state(productId);
            {
                tolvan::product_storage::tolvan_db::TolvanDb database("sendShortGmeSessionProblemReport");
                database.session() >> state;
            }
            const auto category = fmt::format("{}", data.launchCategory);
            static_cast<void>(tolvan::problem_reports::ProblemReportSender::instance()
                                  .send<tolvan::game_tracking::ShortGameSessionReport>(
                                      tolvan::problem_reports::GameIssue(
                                          data.releaseKey, fmt::format("{}", state.operationState()),
                                          product.buildIdentification.buildId, tolvan::fundamentals::nullOpt,
                                          product.buildIdentification.language.code()),
                                      tolvan::problem_reports::PlaytaskIssue(category, data.executablePath)));
            const auto buildId = product.buildIdentification.buildId;
            // Sent after the newer report, whose result is dropped. The build id is optional, and
            // 0 stands in when there is none.
            tolvan::problem_reporter::legacy::ProblemReporter::Instance().shortGameSession(
                data.releaseKey.str(), buildId ? *buildId : 0ULL, category, data.executablePath);
            return true;
        },
        [](bool&&) {},
        [key](const std::exception& error) {
            Logger::Warning("Failed to send short game session problem report for game '{}', error {}.", key.str(),
                            tolvan::error_handling::shortErrorMessage(error));
        });
}

// Writes each running session with the duration and end that the game play reports at this moment.
// It uses the "Now" variant of the store call, unlike onFinishedGameSession.
void ClientCoreProxy::storePendingGameSessionsLocally() const
{
    if (!m_core) {
        return;
    }
    for (const auto& running : m_gamePlay->runningSessions()) {
        m_core->storeFinishedGameSessionLocallyNow(running.releaseKey, running.duration, running.sessionEnd,
                                                   running.sessionStart);
    }
}

void ClientCoreProxy::startPeriodicGameTimeSyncTask()
{
    // A second start is ignored, so there is one timer at a time and its interval stays as it was
    // first read. A changed setting takes effect only after a stop and a new start.
    if (m_gameTimeSyncTimer) {
        return;
    }
    const auto interval = tolvan::preferences::config_preferences::updateGameTimesSyncInterval();
    const auto delay = tolvan::preferences::config_preferences::updateGameTimesSyncDelay();
    // The callback holds a plain pointer and does not keep the core alive, so the timer must be
    // stopped before the core is destroyed. The null test covers only a start without a core: a
    // core built later is not picked up by this timer.
    auto* core = m_core.get();
    m_gameTimeSyncTimer = std::make_shared<tolvan::scheduling::MillisecondsTimer>(
        "Periodic Game Times Sync",
        std::chrono::duration_cast<std::chrono::milliseconds>(interval ? *interval : defaultGameTimesSyncInterval),
        [core] {
            if (core != nullptr) {
                core->syncGameTimes();
            }
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(delay ? *delay : defaultGameTimesSyncDelay),
        m_parts.timerClock ? *m_parts.timerClock : tolvan::scheduling::internals::defaultClock());
}

void ClientCoreProxy::stopPeriodicGameTimeSyncTask()
{
    // The cast is not checked at run time and relies on startPeriodicGameTimeSyncTask having
    // stored a MillisecondsTimer. An empty member skips the stop, so calling this twice does no
    // harm. The reset afterwards lets a new start create a timer.
    if (auto timer = std::static_pointer_cast<tolvan::scheduling::MillisecondsTimer>(m_gameTimeSyncTimer)) {
        timer->stop();
    }
    m_gameTimeSyncTimer.reset();
}

}  // namespace TolvanClient
