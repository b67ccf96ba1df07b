#pragma once

#include "backend_apis/AchievementsTrackingApi.h"
#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
class OptimizedSessionInterface;
}  // namespace tolvan::sql_fundamentals

namespace tolvan::user_library::internals {

// Uploads the unlocks of one game's imported achievements that the backend can take and does not
// record yet: each keeps the backend id of the first known achievement of the same identity (the
// cached ones of the user first, else the backend's list, fetched at most once and cached), no
// backend id serves two, and the rest go in batches of at most 1500, in list order. Lives for one
// upload on one thread.
class AchievementsUploadController {
public:
    using LanguageProvider = std::function<fundamentals::language::Language()>;

    static constexpr std::size_t batchSize = 1500;

    // The provider must not be empty (TracedError otherwise). The references must outlive it.
    AchievementsUploadController(sql_fundamentals::DatabaseSession& session, http::AuthenticatedRequestSender& sender,
                                 const fundamentals::AbortSignal& abort, fundamentals::GameReleaseKey key,
                                 LanguageProvider languageProvider);
    // The same on a database unit of work, whose transaction it commits once the cache is written
    // and before the first batch is sent: the batches may wait on the network for long, and a write
    // transaction held that long would block every other writer of the database.
    AchievementsUploadController(sql_fundamentals::OptimizedSessionInterface& database,
                                 http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort,
                                 fundamentals::GameReleaseKey key, LanguageProvider languageProvider);

    // Sends what pruning a copy of the list keeps. A failing batch throws; earlier ones stay sent.
    // Once the abort signal is raised no further batch goes.
    void upload(const std::vector<client_base::Achievement>& achievements);
    // Keeps, in order, the achievements the backend can take, each with its backend id.
    void pruneNotUploadableAchievements(std::vector<client_base::Achievement>& achievements);
    // Stores each achievement for the sender's current user; one the cache cannot hold (without a
    // backend id or key) is left out with a Warning.
    void cacheAchievements(const std::vector<client_base::Achievement>& achievements);

private:
    sql_fundamentals::DatabaseSession& m_session;
    sql_fundamentals::OptimizedSessionInterface* m_database = nullptr;
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    backend_apis::AchievementsTrackingApi m_api;
    fundamentals::GameReleaseKey m_key;
    LanguageProvider m_languageProvider;
};

}  // namespace tolvan::user_library::internals
