#include "cloud_storage/CloudSynchronization.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Nullable.h>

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
    return m_lastFailure && (!m_lastSuccess || *m_lastSuccess <= *m_lastFailure);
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
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT STRFTIME('%s', lastSucceededOn) AS lastSucceededOn, STRFTIME('%s', lastFailedOn) AS "
                 "lastFailedOn FROM CloudSynchronisations WHERE productId = :productId;",
        bind(m_productId.asNumber()), now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                "No cloud synchronisation is recorded for product '" + m_productId.str() + "'."};
    }
    Poco::Data::Row& row = records.row(0);
    using sql_fundamentals::optionals::readNullableColumn;
    m_lastSuccess = readNullableColumn<TimePoint, std::chrono::seconds>(row, "lastSucceededOn");
    m_lastFailure = readNullableColumn<TimePoint, std::chrono::seconds>(row, "lastFailedOn");
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome CloudSynchronization::store(DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT OR REPLACE INTO CloudSynchronisations (productId, lastSucceededOn, lastFailedOn) VALUES "
                 "(:productId, DATETIME(:lastSucceededOn, 'unixepoch'), DATETIME(:lastFailedOn, 'unixepoch')); "
                 "SELECT CHANGES();",
        bind(m_productId.asNumber()), bind(cloudSynchronizationSeconds(m_lastSuccess)),
        bind(cloudSynchronizationSeconds(m_lastFailure)), into(changes), now;
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                "No cloud synchronisation was stored for product '" + m_productId.str() + "'."};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void CloudSynchronization::remove(DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM CloudSynchronisations WHERE productId = :productId; SELECT CHANGES();",
        bind(m_productId.asNumber()), into(changes), now;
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
