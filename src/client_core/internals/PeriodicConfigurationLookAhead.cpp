#include "client_core/internals/PeriodicConfigurationLookAhead.h"

#include "backend_apis/RemoteConfigApi.h"
#include "fundamentals/AbortSignal.h"
#include "product_management/InstalledProduct.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <algorithm>
#include <exception>

namespace TolvanClient::internals {

PeriodicConfigurationLookAhead::PeriodicConfigurationLookAhead(
    tolvan::http::AuthenticatedRequestSender& sender, const tolvan::fundamentals::AbortSignal& abort,
    const std::vector<tolvan::product_management::InstalledProduct>& products)
    : m_sender(sender), m_abort(abort), m_products(products)
{
}

PeriodicConfigurationLookAhead::~PeriodicConfigurationLookAhead() = default;

void PeriodicConfigurationLookAhead::advanceTo(std::size_t index, tolvan::sql_fundamentals::DatabaseSession& session)
{
    m_sent.erase(m_sent.begin(), m_sent.lower_bound(index));
    m_nextToLookAt = std::max(m_nextToLookAt, index + 1);
    const std::size_t end = std::min(m_products.size(), index + 1 + window);
    for (; m_nextToLookAt < end && !m_abort; ++m_nextToLookAt) {
        lookAt(m_nextToLookAt, session);
    }
}

tolvan::backend_apis::ProductConfigurationRequestAhead* PeriodicConfigurationLookAhead::requestFor(std::size_t index)
{
    const auto found = m_sent.find(index);
    return found == m_sent.end() ? nullptr : found->second.get();
}

void PeriodicConfigurationLookAhead::lookAt(std::size_t index, tolvan::sql_fundamentals::DatabaseSession& session)
{
    const auto& productId = m_products[index].productId();
    const bool hadFailure = session.errorType() != tolvan::sql_fundamentals::DatabaseOperationResult::None;
    try {
        // Read as the retrieval's caller reads them, without its log lines.
        tolvan::website_data::ProductAuthorization authorization(productId);
        session >> tolvan::sql_fundamentals::noThrowMissingEntity >> authorization;
        if (!hadFailure) {
            session.reset();
        }
        if (authorization.clientId().empty() || authorization.clientSecret().empty()) {
            return;
        }
        tolvan::website_data::ProductConfigurationRetrieval retrieval(m_sender, m_abort);
        if (!retrieval.needsFetch(session, productId)) {
            return;
        }
        m_sent.emplace(index, std::make_unique<tolvan::backend_apis::ProductConfigurationRequestAhead>(
                                  m_sender, productId, authorization.clientId()));
    } catch (const std::exception&) {
        // Looked at again when its turn comes, by the retrieval itself.
        if (!hadFailure) {
            session.reset();
        }
    }
}

}  // namespace TolvanClient::internals
