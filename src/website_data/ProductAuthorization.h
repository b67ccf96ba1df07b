#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <chrono>
#include <iosfwd>
#include <string>

namespace tolvan::website_data {

// A game's own client credentials (client id and secret) for its game services and cloud saves,
// kept one row per product and environment in table ProductAuthorizations. The secret is stored
// only in its protected form and is part of no text form or log line. A plain value.
class ProductAuthorization : public sql_fundamentals::Entity {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    // Empty client id and secret, created now.
    explicit ProductAuthorization(fundamentals::ProductId productId);
    ProductAuthorization(fundamentals::ProductId productId, std::string clientId, std::string clientSecret,
                         const std::chrono::system_clock::time_point& createdAt);

    const fundamentals::ProductId& productId() const { return m_productId; }
    const std::string& clientId() const { return m_clientId; }
    const std::string& clientSecret() const { return m_clientSecret; }
    TimePoint createdAt() const { return m_createdAt; }

    // More than seven days old.
    bool isExpired() const;

    // Reads the row of the running environment; without one the entity keeps its values and the
    // result is still `Retrieved`.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts or updates the product's row, taking it over for the running environment.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Whether the product has a row in any environment.
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    // Id, client id and secret; the creation time is not compared.
    friend bool operator==(const ProductAuthorization& left, const ProductAuthorization& right);
    friend bool operator<(const ProductAuthorization& left, const ProductAuthorization& right);

private:
    fundamentals::ProductId m_productId;
    std::string m_clientId;
    std::string m_clientSecret;
    TimePoint m_createdAt;
};

// "product ID={id}, client ID={client id}"; never the secret.
std::string toText(const ProductAuthorization& authorization);
std::ostream& operator<<(std::ostream& stream, const ProductAuthorization& authorization);

// The stored credentials of the product, present only when both the client id and the secret are
// not empty. Never throws: a failure is logged and gives none.
fundamentals::Optional<ProductAuthorization> tryLoadAuthorisedProduct(sql_fundamentals::DatabaseSession& session,
                                                                      const fundamentals::ProductId& productId);

}  // namespace tolvan::website_data
