/*
 * Each publish call wraps its arguments in a closure and queues it in the process-wide registry,
 * which later applies it to the monitors it holds. The title and ids are captured by value, as the
 * caller's references may be gone when the closure runs.
 */
#include "user_library/internals/GamesRequestPublisher.h"

#include <typeinfo>

namespace tolvan::user_library::internals {

GamesRequestMonitor::~GamesRequestMonitor() = default;

GamesRequestPublisher::GamesRequestPublisher() = default;

GamesRequestPublisher::~GamesRequestPublisher() = default;

void GamesRequestPublisher::publishSearchGameDataRequest(const std::string& title)
{
    communication::ClientMonitorRegistry::Instance().push(
        [title](communication::AbstractMonitor* monitor) {
            // AbstractMonitor is a virtual base, so static_cast cannot go down from it; a monitor
            // of another kind gives null and is skipped.
            if (auto* games = dynamic_cast<GamesRequestMonitor*>(monitor)) {
                games->handleSearchGameData(title);
            }
        },
        typeid(GamesRequestPublisher));
}

void GamesRequestPublisher::publishGetGamesDataById(const std::vector<games_db_data::GameId>& gameIds)
{
    communication::ClientMonitorRegistry::Instance().push(
        [gameIds](communication::AbstractMonitor* monitor) {
            if (auto* games = dynamic_cast<GamesRequestMonitor*>(monitor)) {
                games->handleGetGamesDataById(gameIds);
            }
        },
        typeid(GamesRequestPublisher));
}

}  // namespace tolvan::user_library::internals
