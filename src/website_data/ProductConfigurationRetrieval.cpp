#include "website_data/ProductConfigurationRetrieval.h"

#include "fundamentals/ProductId.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

namespace tolvan::website_data {

ProductConfigurationRetrieval::ProductConfigurationRetrieval(http::AuthenticatedRequestSender& sender,
                                                             const fundamentals::AbortSignal& abort)
    : m_sender(sender), m_abort(abort)
{
}

product_management::ProductConfiguration
ProductConfigurationRetrieval::retrieve(sql_fundamentals::DatabaseSession& session,
                                        const fundamentals::ProductId& productId, const std::string&,
                                        const std::string&)
{
    (void)m_sender;
    (void)m_abort;
    product_management::ProductConfiguration configuration(productId);
    session >> sql_fundamentals::noThrowMissingEntity >> configuration;
    return configuration;
}

}  // namespace tolvan::website_data
