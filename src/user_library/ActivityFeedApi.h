#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "user_library/ActivityFeedActions.h"

#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library {

// One request of the activity feed of a release's game, and how it ended. Blocks the calling worker
// thread; the references must outlive it, and the session is used on that thread only.
class ActivityFeedApi {
public:
    ActivityFeedApi(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& sender,
                    sql_fundamentals::DatabaseSession& session);

    // The page after the post `lastPostId` (the first page without one), with a single attempt.
    // The body of a 200 answer is not read here: the pages read it. Throws only what the lookup
    // of the release's games-database game throws.
    ActivityFeedResponse retrieveActivityFeed(const fundamentals::GameReleaseKey& key,
                                              const fundamentals::Optional<std::string>& lastPostId);

private:
    const fundamentals::AbortSignal& m_abortSignal;
    http::AuthenticatedRequestSender& m_sender;
    sql_fundamentals::DatabaseSession& m_session;
};

}  // namespace tolvan::user_library
