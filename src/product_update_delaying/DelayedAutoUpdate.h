#pragma once

#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/EntityTrait.h"

#include <chrono>
#include <functional>
#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_update_delaying {

// A postponed automatic update of an installed base product: one row of table DelayedAutoUpdates,
// keyed by the product id, with the time (whole seconds) after which the update may run. Made
// from the product id alone (run-after at the epoch) to read or forget the postponement; an empty
// id throws TracedError. A plain value used by one thread at a time.
class DelayedAutoUpdate : public sql_fundamentals::Entity {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    explicit DelayedAutoUpdate(fundamentals::ProductId productId, TimePoint runAfter = TimePoint{});
    DelayedAutoUpdate(const DelayedAutoUpdate&) = default;
    DelayedAutoUpdate& operator=(const DelayedAutoUpdate&) = default;
    ~DelayedAutoUpdate() override;

    const fundamentals::ProductId& productId() const { return m_productId; }
    TimePoint runAfter() const { return m_runAfter; }
    void setRunAfter(TimePoint runAfter) { m_runAfter = runAfter; }

    // A product without a row is MissingEntity.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts the product's row or updates its time (AlreadyUpToDate when it holds this time); the
    // product must be an installed base product.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Forgets the postponement. A product without a row has nothing to forget: that is no error,
    // so that every installed product can be cleared in one pass.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // Tells the library that the game's postponement changed.
    std::function<void()> changeAnnouncement() const override;

    friend bool operator==(const DelayedAutoUpdate& left, const DelayedAutoUpdate& right);

private:
    fundamentals::ProductId m_productId;
    TimePoint m_runAfter;
};

}  // namespace tolvan::product_update_delaying

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::product_update_delaying::DelayedAutoUpdate> {
    // Every row, by product id.
    static const std::string& allEntriesSql();
    static tolvan::product_update_delaying::DelayedAutoUpdate toEntity(Poco::Data::Row& row, DatabaseSession& session);
    static const std::string& deleteAllEntriesSql();
};
