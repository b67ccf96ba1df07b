/*
 * Holds finished game pieces back for a short while and publishes them as one batch. Adding merges
 * pieces into the pending collection, raises the batch's highest priority and arms two timers from
 * that priority's settings; a call of process sends everything if either timer has run out. Adding
 * and processing lock the same mutex, which stays held while a batch is published. The rest builds
 * the per-priority settings by laying configured values over the defaults.
 */
#include "user_library/GamePiecesSink.h"

#include "fundamentals/ToString.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesLogChannels.h"

#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace tolvan::user_library {

using data_pieces::PieceResponsePriority;

// Each row is {last add, total wait} in milliseconds. The None row is needed although such a batch
// is not sent: addToSink looks up the settings of whatever priority is highest, and a missing row
// would throw.
const GamePiecesSink::PrioritySettings GamePiecesSink::defaultPrioritySettings_ = {
    {PieceResponsePriority::None, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()}},
    {PieceResponsePriority::Low, {1000, 5000}},
    {PieceResponsePriority::Normal, {200, 600}},
    {PieceResponsePriority::High, {50, 150}},
};

GamePiecesSink::GamePiecesSink(const Clock& clock, PrioritySettings settings)
    : GamePiecesSink(clock, &internals::GamePiecesPublisher::publishGamePieces, std::move(settings))
{
}

// Both timers start with duration 0, which hasExpired treats as never expiring; the first addition
// arms them. The clock is kept by reference and must outlive the sink.
GamePiecesSink::GamePiecesSink(const Clock& clock, PublishCallback publish, PrioritySettings settings)
    : m_publish(std::move(publish)), m_settings(std::move(settings)),
      m_clock(clock), m_lastAddTimer{clock.now(), 0}, m_totalWaitTimer{clock.now(), 0}
{
}

GamePiecesSink::~GamePiecesSink() = default;

void GamePiecesSink::addToSink(internals::GamePiecesCollection& collection)
{
    const std::lock_guard lock(m_mutex);
    if (collection.empty()) {
        return;
    }
    const bool wasPending = !m_pendingPieces.empty();
    internals::GamePiecesCollection incoming = std::move(collection);
    collection = internals::GamePiecesCollection();
    incoming.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                          [this](std::unique_ptr<internals::GamePiece>& piece) {
                              // An incoming piece raises the priority even if the merge then drops
                              // it in favour of a younger pending one.
                              if (piece->responsePriority() > m_highestPendingPriority) {
                                  m_highestPendingPriority = piece->responsePriority();
                              }
                          });
    // A piece already pending stays when the new one is older: the younger value is the one to send
    // (a refreshed value may be pending when an answer read from the cache before it arrives).
    m_pendingPieces.mergeYoungerIntoSelf(std::move(incoming));

    const PiecePrioritySettings& settings = m_settings.at(m_highestPendingPriority);
    const auto now = m_clock.now();
    m_lastAddTimer = {now, settings.lastAddTimeoutMs};
    // The total timer is replaced only for a new batch or when the new total wait is below the
    // time left. With the defaults, a Low batch 1000 ms old has 4000 ms left, so a High piece,
    // with 150 ms, restarts the timer; another High piece 100 ms later finds 50 ms left and
    // changes nothing. Restarting it at each addition would let steady traffic postpone the batch
    // again and again.
    const std::int64_t timeLeft = m_totalWaitTimer.durationMs - elapsedMs(m_totalWaitTimer);
    if (!wasPending || settings.totalWaitTimeoutMs < timeLeft) {
        m_totalWaitTimer = {now, settings.totalWaitTimeoutMs};
    }
}

void GamePiecesSink::process()
{
    const std::lock_guard lock(m_mutex);
    // Pieces of priority None do not leave by themselves; they wait until one of higher priority
    // joins and then go out with it.
    if (m_highestPendingPriority == PieceResponsePriority::None || m_pendingPieces.empty()) {
        return;
    }
    if (hasExpired(m_lastAddTimer) || hasExpired(m_totalWaitTimer)) {
        sendPendingPieces();
    }
}

void GamePiecesSink::sendPendingPieces()
{
    if (service_library::Logger::IsChannelEnabled(gamePiecesChannel) && service_library::Logger::IsDebugEnabled()) {
        service_library::Logger::ChannelDebug(
            gamePiecesChannel,
            "Sink is publishing {} game piece(s). Priority={}, last add timeout={}ms(expired={}), total wait "
            "timeout={}ms (expired={})",
            m_pendingPieces.size(), fundamentals::string_algorithms::toString(m_highestPendingPriority),
            m_lastAddTimer.durationMs, hasExpired(m_lastAddTimer), m_totalWaitTimer.durationMs,
            hasExpired(m_totalWaitTimer));
    }
    // The sink is emptied before the callback runs, so a callback that throws does not cause the
    // batch to be sent twice. The timers stay as they are: process ignores them while nothing is
    // pending, and the next addition restarts both.
    internals::GamePiecesCollection batch = std::move(m_pendingPieces);
    m_pendingPieces = internals::GamePiecesCollection();
    m_highestPendingPriority = PieceResponsePriority::None;
    // Runs with the mutex held, so the callback must not call addToSink or process on this sink.
    m_publish(std::move(batch));
}

std::int64_t GamePiecesSink::elapsedMs(const SinkTimer& timer) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - timer.start).count();
}

bool GamePiecesSink::hasExpired(const SinkTimer& timer) const
{
    return timer.durationMs != 0 && elapsedMs(timer) >= timer.durationMs;
}

namespace {

// Rows refer to the overrides they were built from and must not outlive them.
struct SinkOverrideOfPriority {
    PieceResponsePriority priority;
    const GamePiecesSinkOverrides::Timeout& lastAdd;
    const GamePiecesSinkOverrides::Timeout& totalWait;
};

// The value the key gives, or the current one when the key is absent or negative.
std::int64_t sinkTimeoutOverride(const GamePiecesSinkOverrides::Timeout& timeout, std::int64_t current,
                                 std::string_view name, PieceResponsePriority priority)
{
    if (!timeout.hasValue()) {
        return current;
    }
    const std::int64_t value = timeout->count();
    // Zero is let through, as it switches off just one timer; gamePiecesSinkSettings checks that
    // the other one remains.
    if (value < 0) {
        service_library::Logger::Warning(
            "Ignoring game pieces sink '{}' of {}ms for priority={}: a time-out cannot be negative. Keeping {}ms.",
            name, value, fundamentals::string_algorithms::toString(priority), current);
        return current;
    }
    service_library::Logger::Info("Overriding game pieces sink '{}' for priority={}. New timeout: {}ms.", name,
                                  fundamentals::string_algorithms::toString(priority), value);
    return value;
}

}  // namespace

GamePiecesSink::PrioritySettings gamePiecesSinkSettings(const GamePiecesSinkOverrides& overrides)
{
    GamePiecesSink::PrioritySettings settings = GamePiecesSink::defaultPrioritySettings_;
    const SinkOverrideOfPriority rows[] = {
        {PieceResponsePriority::Low, overrides.lastAddLow, overrides.totalWaitLow},
        {PieceResponsePriority::Normal, overrides.lastAddNormal, overrides.totalWaitNormal},
        {PieceResponsePriority::High, overrides.lastAddHigh, overrides.totalWaitHigh},
    };
    for (const auto& row : rows) {
        const PiecePrioritySettings defaults = settings.at(row.priority);
        const PiecePrioritySettings overridden{
            sinkTimeoutOverride(row.lastAdd, defaults.lastAddTimeoutMs, "last add timeout", row.priority),
            sinkTimeoutOverride(row.totalWait, defaults.totalWaitTimeoutMs, "total wait timeout", row.priority)};
        // The pair is judged after each value fell back on its own: for Low, a last add of 0 with
        // no total wait given makes {0, 5000} and is accepted, while 0 and 0 are both dropped for
        // {1000, 5000}.
        if (overridden.lastAddTimeoutMs == 0 && overridden.totalWaitTimeoutMs == 0) {
            service_library::Logger::Warning(
                "Ignoring game pieces sink overrides for priority={}: with both time-outs at 0 its pieces would never "
                "be sent. Keeping last add timeout={}ms, total wait timeout={}ms.",
                fundamentals::string_algorithms::toString(row.priority), defaults.lastAddTimeoutMs,
                defaults.totalWaitTimeoutMs);
            continue;
        }
        settings[row.priority] = overridden;
    }
    return settings;
}

GamePiecesSinkOverrides configuredGamePiecesSinkOverrides()
{
    namespace config = preferences::config_preferences;
    // Filled by position: the order must match the members of the struct, and as all six have the
    // same type, a swap would compile unnoticed.
    return {config::gamePiecesSinkLastAddTimeoutLow(),    config::gamePiecesSinkTotalWaitTimeoutLow(),
            config::gamePiecesSinkLastAddTimeoutNormal(), config::gamePiecesSinkTotalWaitTimeoutNormal(),
            config::gamePiecesSinkLastAddTimeoutHigh(),   config::gamePiecesSinkTotalWaitTimeoutHigh()};
}

}  // namespace tolvan::user_library
