#pragma once

#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <string>

namespace tolvan::backend_apis {
class ProductConfigurationRequestAhead;
}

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
    // The same; a fetch takes the answer of the request sent ahead when it is for this product and
    // client id. A request not taken stays with the caller.
    product_management::ProductConfiguration retrieve(sql_fundamentals::DatabaseSession& session,
                                                      const fundamentals::ProductId& productId,
                                                      const std::string& clientId, const std::string& clientSecret,
                                                      backend_apis::ProductConfigurationRequestAhead& ahead);
    // Whether the database leaves retrieve() to go to the backend for the product: no stored copy,
    // one that cannot be read, or one no longer fresh. Only reads, logs nothing and leaves the
    // session's error state as it found it; the local override is not looked at, so a product with
    // one may be answered without the fetch this foresaw.
    bool needsFetch(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId);
    // Fetches from the backend and stores the result unless aborted meanwhile; a failed store is
    // logged and the fetched copy returned all the same. Fetch failures throw.
    product_management::ProductConfiguration fetchAndSerialize(sql_fundamentals::DatabaseSession& session,
                                                               const fundamentals::ProductId& productId,
                                                               const std::string& clientId,
                                                               const std::string& clientSecret);

private:
    product_management::ProductConfiguration retrieveTaking(sql_fundamentals::DatabaseSession& session,
                                                            const fundamentals::ProductId& productId,
                                                            const std::string& clientId,
                                                            const std::string& clientSecret,
                                                            backend_apis::ProductConfigurationRequestAhead* ahead);
    product_management::ProductConfiguration fetchAndStore(sql_fundamentals::DatabaseSession& session,
                                                           const fundamentals::ProductId& productId,
                                                           const std::string& clientId, const std::string& clientSecret,
                                                           backend_apis::ProductConfigurationRequestAhead* ahead);
    std::chrono::microseconds refreshInterval() const;
    // Neither older than the interval nor from the future (a clock set back, a copied database):
    // such a copy cannot prove its age.
    using Microseconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    static bool isFresh(const product_management::ProductConfiguration& stored, Microseconds now,
                        std::chrono::microseconds interval);

    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    const fundamentals::SimpleClock<std::chrono::system_clock>& m_clock;
};

}  // namespace tolvan::website_data
