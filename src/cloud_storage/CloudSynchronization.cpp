#include "cloud_storage/CloudSynchronization.h"

#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Nullable.h>

#include <chrono>
#include <string_view>
#include <utility>

namespace tolvan::cloud_storage {

using namespace Poco::Data::Keywords;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

CloudSynchronization::TimePoint cloudSynchronizationNow()
{
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

Poco::Nullable<Poco::Int64>
cloudSynchronizationSeconds(const fundamentals::Optional<CloudSynchronization::TimePoint>& time)
{
    if (!time) {
        return {};
    }
    return Poco::Nullable<Poco::Int64>(static_cast<Poco::Int64>(time->time_since_epoch().count()));
}

}  // namespace

CloudSynchronization::CloudSynchronization(fundamentals::ProductId productId,
                                           fundamentals::Optional<TimePoint> lastFailure,
                                           fundamentals::Optional<TimePoint> lastSuccess)
    : m_productId(std::move(productId)), m_lastFailure(std::move(lastFailure)), m_lastSuccess(std::move(lastSuccess))
{
}

CloudSynchronization::~CloudSynchronization() = default;

bool CloudSynchronization::hasLastSyncFailed() const
{
    // A success at the same second as the failure counts as the later one.
    return m_lastFailure && (!m_lastSuccess || *m_lastSuccess < *m_lastFailure);
}

void CloudSynchronization::updateLastSuccess()
{
    m_lastSuccess = cloudSynchronizationNow();
}

void CloudSynchronization::updateLastFailure()
{
    m_lastFailure = cloudSynchronizationNow();
}

sql_fundamentals::DatabaseOperationOutcome CloudSynchronization::retrieve(DatabaseSession& session)
{
    // Read for every installed release a page shows and every periodic sync: a statement compiled
    // once per session. The seconds are cast to integers, as the column reads take them.
    static const std::string sql =
        "SELECT CAST(STRFTIME('%s', lastSucceededOn) AS INTEGER) AS lastSucceededOn, CAST(STRFTIME('%s', "
        "lastFailedOn) AS INTEGER) AS lastFailedOn FROM CloudSynchronisations WHERE productId = ?;";
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber());
    if (!query.step()) {
        return {DatabaseOperationResult::MissingEntity,
                "Entity for cloud synchronization for product '" + m_productId.str() + "' is missing."};
    }
    const auto secondsAt = [&query](std::string_view name) -> fundamentals::Optional<TimePoint> {
        const auto column = query.column(name);
        if (query.isNull(column)) {
            return fundamentals::nullOpt;
        }
        return sql_fundamentals::internals::timePointFromCount<TimePoint, std::chrono::seconds>(
            query.readInt64(column));
    };
    m_lastSuccess = secondsAt("lastSucceededOn");
    m_lastFailure = secondsAt("lastFailedOn");
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome CloudSynchronization::store(DatabaseSession& session) const
{
    // Written after every synchronisation: a record that did not change is not written again. The
    // comparison is part of the one write statement, which takes the write lock before it reads, so
    // that two connections that both read first cannot lock each other out.
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT OR REPLACE INTO CloudSynchronisations (productId, lastSucceededOn, lastFailedOn) SELECT "
                 ":productId, DATETIME(:lastSucceededOn, 'unixepoch'), DATETIME(:lastFailedOn, 'unixepoch') WHERE "
                 "NOT EXISTS (SELECT 1 FROM CloudSynchronisations WHERE productId = :productId AND lastSucceededOn "
                 "IS DATETIME(:lastSucceededOn, 'unixepoch') AND lastFailedOn IS DATETIME(:lastFailedOn, "
                 "'unixepoch')); SELECT CHANGES();",
        bind(m_productId.asNumber()), bind(cloudSynchronizationSeconds(m_lastSuccess)),
        bind(cloudSynchronizationSeconds(m_lastFailure)), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void CloudSynchronization::remove(DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM CloudSynchronisations WHERE productId = :productId; SELECT CHANGES();",
        bind(m_productId.asNumber()), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        throw sql_fundamentals::GeneralDatabaseError("No cloud synchronisation record found to delete for product '" +
                                                     m_productId.str() + "'");
    }
}

bool CloudSynchronization::exists(DatabaseSession& session) const
{
    // Checked for every installed release a page shows: a statement compiled once per session.
    static const std::string sql = "SELECT COUNT(*) AS count FROM CloudSynchronisations WHERE productId = ?;";
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber());
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

bool operator==(const CloudSynchronization& left, const CloudSynchronization& right)
{
    return left.m_productId == right.m_productId && left.m_lastFailure == right.m_lastFailure &&
           left.m_lastSuccess == right.m_lastSuccess;
}

}  // namespace tolvan::cloud_storage
