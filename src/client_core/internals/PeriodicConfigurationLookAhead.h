#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace tolvan::backend_apis {
class ProductConfigurationRequestAhead;
}
namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::product_management {
class InstalledProduct;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace TolvanClient::internals {

// The configuration requests of the next products of a periodic synchronisation, sent while the
// current product is worked on: each product's answer then travels while the one before commits
// its refreshed configuration, instead of after it. A request goes out only for a product whose
// stored credentials and stored configuration show that its retrieval will go to the backend, so
// that products with a fresh copy cost nothing; the retrieval itself still decides, logs and
// stores as it always does, and a request it does not take is aborted.
class PeriodicConfigurationLookAhead {
public:
    // How many products after the current one have their request on the way.
    static constexpr std::size_t window = 2;

    PeriodicConfigurationLookAhead(tolvan::http::AuthenticatedRequestSender& sender,
                                   const tolvan::fundamentals::AbortSignal& abort,
                                   const std::vector<tolvan::product_management::InstalledProduct>& products);
    PeriodicConfigurationLookAhead(const PeriodicConfigurationLookAhead&) = delete;
    PeriodicConfigurationLookAhead& operator=(const PeriodicConfigurationLookAhead&) = delete;
    ~PeriodicConfigurationLookAhead();

    // Before the product at `index` is worked on: drops the requests of the products before it and
    // sends those of the next `window` products that need one. Only reads through the session,
    // leaving its error state as it was; logs nothing and never throws (a product it cannot look
    // at is simply fetched when its turn comes).
    void advanceTo(std::size_t index, tolvan::sql_fundamentals::DatabaseSession& session);
    // The request sent ahead for the product at `index`; null when none was.
    tolvan::backend_apis::ProductConfigurationRequestAhead* requestFor(std::size_t index);

private:
    void lookAt(std::size_t index, tolvan::sql_fundamentals::DatabaseSession& session);

    tolvan::http::AuthenticatedRequestSender& m_sender;
    const tolvan::fundamentals::AbortSignal& m_abort;
    const std::vector<tolvan::product_management::InstalledProduct>& m_products;
    std::map<std::size_t, std::unique_ptr<tolvan::backend_apis::ProductConfigurationRequestAhead>> m_sent;
    std::size_t m_nextToLookAt = 0;
};

}  // namespace TolvanClient::internals
