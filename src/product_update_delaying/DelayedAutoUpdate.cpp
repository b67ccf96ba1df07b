#include "product_update_delaying/DelayedAutoUpdate.h"

#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "message_queues/GameDataChangedPush.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/RecordSet.h>

#include <functional>
#include <utility>

namespace tolvan::product_update_delaying {

using namespace Poco::Data::Keywords;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

DelayedAutoUpdate::DelayedAutoUpdate(fundamentals::ProductId productId, TimePoint runAfter)
    : m_productId(std::move(productId)), m_runAfter(runAfter)
{
    if (m_productId.empty()) {
        throw error_handling::TracedError("Scheduled auto update's product ID may not be empty");
    }
}

DelayedAutoUpdate::~DelayedAutoUpdate() = default;

sql_fundamentals::DatabaseOperationOutcome DelayedAutoUpdate::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT CAST(STRFTIME('%s', runAfter) AS INTEGER) AS runAfter FROM DelayedAutoUpdates WHERE "
                 "productId = :productId;",
        bind(m_productId.asNumber()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                "Couldn't find scheduled auto update for product '" + m_productId.str() + ".'"};
    }
    m_runAfter = sql_fundamentals::readColumn<TimePoint, std::chrono::seconds>(records.row(0), "runAfter");
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome DelayedAutoUpdate::store(DatabaseSession& session) const
{
    const bool existed = exists(session);
    if (existed) {
        DelayedAutoUpdate stored(m_productId);
        stored.retrieve(session);
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    std::size_t changes = 0;
    const auto seconds = static_cast<Poco::Int64>(m_runAfter.time_since_epoch().count());
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT INTO DelayedAutoUpdates (productId, runAfter) VALUES (:productId, DATETIME(:runAfter, "
                 "'unixepoch')) ON CONFLICT (productId) DO UPDATE SET runAfter = excluded.runAfter; SELECT CHANGES();",
        bind(m_productId.asNumber()), bind(seconds), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                "No delayed automatic update was stored for product '" + m_productId.str() + "'."};
    }
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void DelayedAutoUpdate::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM DelayedAutoUpdates WHERE productId = :productId;", bind(m_productId.asNumber()),
        sql_fundamentals::now;
}

bool DelayedAutoUpdate::exists(DatabaseSession& session) const
{
    // Checked for every installed release a page shows: a statement compiled once per session.
    static const std::string sql = "SELECT COUNT(*) AS count FROM DelayedAutoUpdates WHERE productId = ?;";
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_productId.asNumber());
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

std::function<void()> DelayedAutoUpdate::changeAnnouncement() const
{
    return [key = fundamentals::GameReleaseKey(m_productId)] {
        communication::message_queues::pushDelayedUpdateChangedForGrk(key);
    };
}

bool operator==(const DelayedAutoUpdate& left, const DelayedAutoUpdate& right)
{
    return left.m_productId == right.m_productId && left.m_runAfter == right.m_runAfter;
}

}  // namespace tolvan::product_update_delaying

namespace tolvan::sql_fundamentals {

const std::string& EntityTrait<product_update_delaying::DelayedAutoUpdate>::allEntriesSql()
{
    static const std::string sql = "SELECT productId, CAST(STRFTIME('%s', runAfter) AS INTEGER) AS runAfter FROM "
                                   "DelayedAutoUpdates ORDER BY productId;";
    return sql;
}

product_update_delaying::DelayedAutoUpdate
EntityTrait<product_update_delaying::DelayedAutoUpdate>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    using product_update_delaying::DelayedAutoUpdate;
    return DelayedAutoUpdate(fundamentals::ProductId(readColumn<std::uint64_t>(row, "productId")),
                             readColumn<DelayedAutoUpdate::TimePoint, std::chrono::seconds>(row, "runAfter"));
}

const std::string& EntityTrait<product_update_delaying::DelayedAutoUpdate>::deleteAllEntriesSql()
{
    static const std::string sql = "DELETE FROM DelayedAutoUpdates;";
    return sql;
}

}  // namespace tolvan::sql_fundamentals
