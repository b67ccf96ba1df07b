#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"

#include <chrono>
#include <vector>

namespace tolvan::sql_fundamentals {

// One row of table ProductPurchaseDates: when a user bought a release and when it was added to
// the library, either possibly unknown. Dates are whole seconds, kept in the table as SQLite UTC
// date-and-time text.
class ProductPurchaseDate : public Entity {
public:
    using Date = fundamentals::Optional<std::chrono::sys_seconds>;

    ProductPurchaseDate(fundamentals::GameReleaseKey key, unsigned long long userId);
    ProductPurchaseDate(fundamentals::GameReleaseKey key, unsigned long long userId, Date purchaseDate, Date addedDate);
    ProductPurchaseDate(const ProductPurchaseDate&) = default;
    ProductPurchaseDate(ProductPurchaseDate&&) = default;
    ProductPurchaseDate& operator=(const ProductPurchaseDate&) = default;
    ProductPurchaseDate& operator=(ProductPurchaseDate&&) = default;
    ~ProductPurchaseDate() override;

    const fundamentals::GameReleaseKey& key() const { return m_key; }
    unsigned long long userId() const { return m_userId; }
    const Date& purchaseDate() const { return m_purchaseDate; }
    const Date& addedDate() const { return m_addedDate; }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    void remove(DatabaseSession& session) const override;
    bool exists(DatabaseSession& session) const override;

    DatabaseOperationOutcome update(DatabaseSession& session) const;
    DatabaseOperationOutcome insert(DatabaseSession& session) const;

    friend bool operator==(const ProductPurchaseDate& left, const ProductPurchaseDate& right)
    {
        return left.m_key == right.m_key && left.m_userId == right.m_userId &&
               left.m_purchaseDate == right.m_purchaseDate && left.m_addedDate == right.m_addedDate;
    }

private:
    fundamentals::GameReleaseKey m_key;
    unsigned long long m_userId;
    Date m_purchaseDate;
    Date m_addedDate;
};

// Every stored date of the user.
std::vector<ProductPurchaseDate> allProductPurchaseDatesFor(DatabaseSession& session, const unsigned long long& userId);

// Replaces every stored date of the user with the list (written for `userId`, whatever user the
// elements name), all or nothing: when the list cannot be stored, the old dates stay. An empty
// list changes nothing; keys that may not be stored are skipped; the keys' rows must exist.
void storeProductPurchaseDates(DatabaseSession& session, unsigned long long userId,
                               const std::vector<ProductPurchaseDate>& dates);

}  // namespace tolvan::sql_fundamentals
