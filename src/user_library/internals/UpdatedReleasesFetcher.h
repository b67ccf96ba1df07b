#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SimpleClock.h"
#include "http/ResponseFetcher.h"

#include <chrono>
#include <set>

namespace tolvan::user_library::internals {

// `since` rounded down to a multiple of `step`.
std::chrono::sys_seconds normalizeUpdatedSince(std::chrono::sys_seconds since, std::chrono::seconds step);

// Asks the games database which releases changed since a point in time, so that only their cached
// pieces are refreshed. Blocks the calling thread.
class UpdatedReleasesFetcher : public http::ResponseFetcher {
public:
    // The backend keeps its change list for five days.
    static constexpr std::chrono::seconds oldestAccepted{432000};
    // The time sent is rounded to this step, so that the answers of one step can be cached.
    static constexpr std::chrono::seconds roundingStep{1200};

    // All three must outlive the fetcher.
    UpdatedReleasesFetcher(const fundamentals::SimpleClock<std::chrono::system_clock>& clock,
                           http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);

    // The releases updated at or after `since`, in key order. Throws
    // TracedError before any request for a time older than the backend keeps, and the errors of
    // the paged walk. An item without a release the client can name is skipped.
    std::set<fundamentals::GameReleaseKey> fetchAllSince(std::chrono::sys_seconds since);

private:
    const fundamentals::SimpleClock<std::chrono::system_clock>& m_clock;
};

}  // namespace tolvan::user_library::internals
