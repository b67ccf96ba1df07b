#pragma once

#include "communication/AbstractMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "games_db_data/GamesDbIds.h"

#include <string>
#include <vector>

namespace tolvan::user_library::internals {

// Answers the games requests of the library pages; the games request scheduler is one. Registered in
// the process-wide registry while it exists; called on the main thread.
class GamesRequestMonitor : public virtual communication::AbstractMonitor {
public:
    ~GamesRequestMonitor() override;

    virtual void handleSearchGameData(const std::string& title) = 0;
    virtual void handleGetGamesDataById(const std::vector<games_db_data::GameId>& gameIds) = 0;
};

// Hands the pages' games requests to every GamesRequestMonitor. Its registry base holds nothing:
// each call is queued in the process-wide instance, which delivers it with the actions in its next
// service step; with no such monitor registered the request reaches no one. Main thread only, as
// every push onto the registry.
class GamesRequestPublisher : public communication::ClientMonitorRegistry {
public:
    GamesRequestPublisher();
    ~GamesRequestPublisher() override;

    static void publishSearchGameDataRequest(const std::string& title);
    static void publishGetGamesDataById(const std::vector<games_db_data::GameId>& gameIds);
};

}  // namespace tolvan::user_library::internals
