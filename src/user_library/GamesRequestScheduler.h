#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "user_library/internals/GamesRequestPublisher.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class GameReleaseKey;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}
namespace tolvan::website_data {
class WebCacheDownloaderInterface;
}

namespace tolvan::user_library {

// Carries out the games requests of the library pages that need the network: title searches and
// lookups by id in the games database (answered with SendGamesDataForQueryAction and
// SendGamesDataByIdAction), and adding a game of the generic platform to the library or removing
// it, recorded as product operation results. Each request is one operation of its own executor
// ("GameIdRequestScheduler executor", two at a time): the requests run on its workers, and the
// answers are published by processData() on the main thread. Visits, monitor calls and
// processData() belong to the main thread; the sender and the downloader must outlive the
// scheduler, whose destruction first shuts its executor down (what was still running is dropped).
class GamesRequestScheduler : public QObject,
                              public internals::GamesRequestMonitor,
                              public communication::ActionMonitor,
                              public communication::ActionPublisher,
                              public communication::ActionVisitor {
    Q_OBJECT

public:
    GamesRequestScheduler(http::AuthenticatedRequestSender& sender,
                          website_data::WebCacheDownloaderInterface& webCacheDownloader);
    ~GamesRequestScheduler() override;

    // Runs the consumers of the finished operations.
    void processData();

    void handleSearchGameData(const std::string& title) override;
    void handleGetGamesDataById(const std::vector<games_db_data::GameId>& gameIds) override;
    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    // A game of the generic platform only: its product settings are stored and its pieces refreshed
    // at once, then the library service is asked to add it.
    void visit(const AddToLibraryAction& action) override;
    // A game of the generic platform only: once the library service confirmed the removal, the game's
    // product settings and what the client keeps locally of it are deleted; when it refused, the game
    // and its settings stay.
    void visit(const RemoveFromLibraryAction& action) override;

    // Deletes the signed-in user's cached pieces, cached images, local game time and purchase date of
    // the game. Any thread; nothing without a signed-in user.
    void wipeLocalCacheForGame(const fundamentals::GameReleaseKey& key);

private:
    http::AuthenticatedRequestSender& m_sender;
    website_data::WebCacheDownloaderInterface& m_webCacheDownloader;
    std::unique_ptr<scheduling::OperationExecutor> m_executor;
};

}  // namespace tolvan::user_library
