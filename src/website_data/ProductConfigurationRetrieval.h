#pragma once

#include "product_management/ProductConfiguration.h"

#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class ProductId;
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::website_data {

// Obtains a product's remote configuration with the product's own credentials. Until the
// remote-configuration requests are built it answers with the copy the main database holds (an
// empty configuration when none is stored). One object serves one caller on its thread.
class ProductConfigurationRetrieval {
public:
    ProductConfigurationRetrieval(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);

    // The credentials are never written to a log.
    product_management::ProductConfiguration retrieve(sql_fundamentals::DatabaseSession& session,
                                                      const fundamentals::ProductId& productId,
                                                      const std::string& clientId, const std::string& clientSecret);

private:
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
};

}  // namespace tolvan::website_data
