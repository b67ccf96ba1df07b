#pragma once

#include "browser/InitialRendererInformation.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SingleGameMode.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::product_storage::tolvan_db {
class TolvanDb;
}

namespace tolvan::browser {

// The two main-database connections the start data of new pages is read through ("fillProductInfo"
// and "retrieveUserExperiments"), opened on first use and kept between pages, each holding its
// transaction only while a record is read: a new connection reads the whole schema before its
// first statement, which costs more than the reads themselves. A connection that failed, or one
// of another database file, is opened anew. Any thread, one record at a time.
class RendererStartConnections {
public:
    RendererStartConnections();
    ~RendererStartConnections();
    RendererStartConnections(const RendererStartConnections&) = delete;
    RendererStartConnections& operator=(const RendererStartConnections&) = delete;

    struct Slot {
        std::string name;
        std::string path;
        std::unique_ptr<product_storage::tolvan_db::TolvanDb> database;
    };
    std::mutex& lock() { return m_lock; }
    Slot& productInfo() { return m_productInfo; }
    Slot& experiments() { return m_experiments; }

private:
    std::mutex m_lock;
    Slot m_productInfo;
    Slot m_experiments;
};

// Where the start data of a new page comes from besides the main database: the signed-in user, the
// games the user owns, the client's installed products, the pages' endpoints and the graphics
// drivers. Each member may be replaced (tests, or the library once it answers for the owned games);
// the defaults read the process-wide services. Every member is called on the thread that builds the
// record and must be safe there.
struct RendererStartSources {
    std::function<unsigned long long()> userId;
    std::function<bool()> isLoggedIn;
    // The release keys of the games the user owns; the library's answer. Empty by default.
    std::function<std::vector<fundamentals::GameReleaseKey>(unsigned long long userId)> ownedGames;
    // Each installed product of the client: its own key followed by its DLCs' keys.
    std::function<std::vector<fundamentals::GameReleaseKey>()> installedStoreGames;
    std::function<std::unordered_map<std::string, std::string>()> endpoints;
    // The NVIDIA and the AMD driver versions as text, when known.
    std::function<std::pair<std::optional<std::string>, std::optional<std::string>>()> driverVersions;

    // The process-wide services.
    static RendererStartSources standard();
};

// The start settings of the browser application that every record copies.
struct RendererStartSettings {
    fundamentals::Optional<frontend_communication::LoginTypes> loginType;
    fundamentals::Optional<fundamentals::GameReleaseKey> brandedGame;
    std::string clientInstanceId;
    std::string loginVisitId;
    bool inSingleGameMode = false;
};

// The record of a new page: for a signed-in user the installed games of other platforms, the games
// with play tasks, the friends' sessions, the connected platforms, the subscriptions, the owned games
// and the installed store games (one main-database session "fillProductInfo"), then the experiments
// (session "retrieveUserExperiments"); always the start settings, the endpoints and the drivers.
// A failure while collecting is logged and keeps what was filled. Any thread; blocks for the reads.
// Without connections each record opens its own two.
InitialRendererInformation fillInitialRendererInformation(const RendererStartSettings& settings,
                                                          const RendererStartSources& sources,
                                                          RendererStartConnections* connections = nullptr);

}  // namespace tolvan::browser
