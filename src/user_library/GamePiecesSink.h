#pragma once

#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesPublisher.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tolvan::user_library {

// How long the sink holds back a batch whose highest priority is this one: after the latest
// addition, and at most after the oldest one. A time-out of 0 never expires.
struct PiecePrioritySettings {
    std::int64_t lastAddTimeoutMs = 0;
    std::int64_t totalWaitTimeoutMs = 0;

    friend bool operator==(const PiecePrioritySettings&, const PiecePrioritySettings&) = default;
};

// Collects finished game pieces from the scheduler's threads and lets them leave in batches, sooner
// for higher priorities, so that the many answers to one page request reach the page in one
// message. Any thread adds; process() runs on the main thread. One mutex guards everything.
class GamePiecesSink : public internals::GamePiecesPublisher {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using PublishCallback = std::function<void(internals::GamePiecesCollection)>;
    using PrioritySettings = std::map<data_pieces::PieceResponsePriority, PiecePrioritySettings>;

    static const PrioritySettings defaultPrioritySettings_;

    // Batches go to every GamePiecesSenderMonitor.
    GamePiecesSink(const Clock& clock, PrioritySettings settings);
    GamePiecesSink(const Clock& clock, PublishCallback publish, PrioritySettings settings);
    GamePiecesSink(const GamePiecesSink&) = delete;
    GamePiecesSink& operator=(const GamePiecesSink&) = delete;
    ~GamePiecesSink() override;

    // Takes every piece of the collection, which is empty afterwards; a piece of the same identifier
    // and release replaces a pending one unless the pending one is younger (a higher data id), which
    // then stays. Throws std::out_of_range when the settings lack the highest pending priority.
    void addToSink(internals::GamePiecesCollection& collection);
    // Sends the pending pieces when one of the two timers has expired.
    void process();

private:
    struct SinkTimer {
        std::chrono::steady_clock::time_point start;
        std::int64_t durationMs = 0;
    };

    // Called with the lock held.
    void sendPendingPieces();
    std::int64_t elapsedMs(const SinkTimer& timer) const;
    bool hasExpired(const SinkTimer& timer) const;

    PublishCallback m_publish;
    mutable std::mutex m_mutex;
    const PrioritySettings m_settings;
    const Clock& m_clock;
    SinkTimer m_lastAddTimer;
    SinkTimer m_totalWaitTimer;
    internals::GamePiecesCollection m_pendingPieces;
    data_pieces::PieceResponsePriority m_highestPendingPriority = data_pieces::PieceResponsePriority::None;
};

// The six optional tuning keys of the configuration that override the sink's time-outs.
struct GamePiecesSinkOverrides {
    using Timeout = fundamentals::Optional<std::chrono::milliseconds>;

    Timeout lastAddLow;
    Timeout totalWaitLow;
    Timeout lastAddNormal;
    Timeout totalWaitNormal;
    Timeout lastAddHigh;
    Timeout totalWaitHigh;
};

// The defaults with every given key applied, each logged. A negative value, or values that would
// leave both time-outs of a priority at 0 (its batches would never leave), are refused with a
// Warning and the default is kept.
GamePiecesSink::PrioritySettings gamePiecesSinkSettings(const GamePiecesSinkOverrides& overrides);
// The keys as the configuration holds them now.
GamePiecesSinkOverrides configuredGamePiecesSinkOverrides();

}  // namespace tolvan::user_library
