#pragma once

#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class ProductId;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::product_management {
class ProductConfiguration;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::website_data {

// A game's configuration (cloud saves, overlay, installation), taken in this order from a local
// override in "config.json", from a copy in the main database that is still fresh, or from the
// backend with the game's own client credentials, which the caller passes in; a fetched copy is
// written back. Holds only references; one object may serve many retrievals on the calling thread.
class ProductConfigurationRetrieval {
public:
    ProductConfigurationRetrieval(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);
    // With the clock that decides whether a stored copy is still fresh.
    ProductConfigurationRetrieval(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort,
                                  const fundamentals::SimpleClock<std::chrono::system_clock>& clock);

    // A stored copy older than the refresh interval, or created in the future, is fetched again;
    // when that fetch fails the stored copy is still used. Without a stored copy a failed fetch
    // throws.
    product_management::ProductConfiguration retrieve(sql_fundamentals::DatabaseSession& session,
                                                      const fundamentals::ProductId& productId,
                                                      const std::string& clientId, const std::string& clientSecret);
    // Fetches from the backend and stores the result unless aborted meanwhile; a failed store is
    // logged and the fetched copy returned all the same. Fetch failures throw.
    product_management::ProductConfiguration fetchAndSerialize(sql_fundamentals::DatabaseSession& session,
                                                               const fundamentals::ProductId& productId,
                                                               const std::string& clientId,
                                                               const std::string& clientSecret);

private:
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    const fundamentals::SimpleClock<std::chrono::system_clock>& m_clock;
};

}  // namespace tolvan::website_data
