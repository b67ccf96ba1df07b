#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/SimpleClock.h"
#include "user_library/internals/CacheUpdateMethod.h"

#include <chrono>
#include <memory>

namespace tolvan::fundamentals {
class AbortSignal;
template <typename T>
class ConcurrentQueue;
}  // namespace tolvan::fundamentals
namespace tolvan::client_base {
struct GameDataChangedEvent;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

class GamePieceCacheUpdateDate;

// One invalidation run of the game piece cache: decides which cached games must be pulled again and
// says so with one game-data-changed event, which the game data observer turns into piece requests.
// It pulls nothing itself. Made for one run on an executor's worker thread and used only there; the
// session is the run's own.
class GamePieceCacheUpdater {
public:
    using EventQueue = fundamentals::ConcurrentQueue<client_base::GameDataChangedEvent>;
    using SystemClock = fundamentals::SimpleClock<std::chrono::system_clock>;

    // Beyond this the backend no longer knows what changed: every cached game is refreshed.
    static constexpr std::chrono::seconds maximumTimeSinceLastUpdate{432000};

    // The sender, the session and the clock must outlive the updater.
    GamePieceCacheUpdater(http::AuthenticatedRequestSender& sender, sql_fundamentals::DatabaseSession& session,
                          std::weak_ptr<EventQueue> queue, fundamentals::language::Language language,
                          const SystemClock& clock);

    // By the signed-in user's last update: all cached games when there was none or it is too old,
    // else the changed ones (all of them when asking for those fails).
    CacheUpdateMethod updateCacheFromBackends(const fundamentals::AbortSignal& abort);
    // True when an event was pushed.
    bool updateCacheForAllGames();
    // Throws what the question to the backend throws.
    CacheUpdateMethod updateCacheForChangedGames(const fundamentals::AbortSignal& abort,
                                                 const GamePieceCacheUpdateDate& lastUpdate);
    // True when an event was pushed. Stores no update date.
    bool updateCacheOfNonGamesDbPieces();

private:
    void storeUpdateDate(unsigned long long userId);

    http::AuthenticatedRequestSender& m_sender;
    sql_fundamentals::DatabaseSession& m_session;
    std::weak_ptr<EventQueue> m_queue;
    fundamentals::language::Language m_language;
    const SystemClock& m_clock;
};

}  // namespace tolvan::user_library::internals
