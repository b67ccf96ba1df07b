#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <chrono>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::cloud_storage {

// When a product's cloud saves last synchronised and when a synchronisation last failed: one row
// of table CloudSynchronisations per installed base product, the times kept to the second. A plain
// value used by one thread at a time.
class CloudSynchronization : public sql_fundamentals::Entity {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    explicit CloudSynchronization(fundamentals::ProductId productId, fundamentals::Optional<TimePoint> lastFailure = {},
                                  fundamentals::Optional<TimePoint> lastSuccess = {});
    CloudSynchronization(const CloudSynchronization&) = default;
    CloudSynchronization& operator=(const CloudSynchronization&) = default;
    ~CloudSynchronization() override;

    const fundamentals::ProductId& productId() const { return m_productId; }
    const fundamentals::Optional<TimePoint>& lastSuccess() const { return m_lastSuccess; }
    const fundamentals::Optional<TimePoint>& lastFailure() const { return m_lastFailure; }
    // True when a failure is recorded and no success came after it.
    bool hasLastSyncFailed() const;
    // Set to the current system time.
    void updateLastSuccess();
    void updateLastFailure();

    // A product without a row is MissingEntity.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts or replaces the product's row; the product must be installed.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Throws GeneralDatabaseError when there is no row.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const CloudSynchronization& left, const CloudSynchronization& right);

private:
    fundamentals::ProductId m_productId;
    fundamentals::Optional<TimePoint> m_lastFailure;
    fundamentals::Optional<TimePoint> m_lastSuccess;
};

}  // namespace tolvan::cloud_storage
