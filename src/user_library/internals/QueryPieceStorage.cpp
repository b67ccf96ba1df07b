#include "user_library/internals/QueryPieceStorage.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "user_library/internals/QueryPieceFactory.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Nullable.h>
#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

using namespace Poco::Data::Keywords;
using fundamentals::chrono_algorithms::EpochSeconds;
using sql_fundamentals::bind;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

Poco::Nullable<Poco::UInt64> nullableQueryPieceUser(unsigned long long userId)
{
    return userId != 0 ? Poco::Nullable<Poco::UInt64>(Poco::UInt64{userId}) : Poco::Nullable<Poco::UInt64>();
}

std::vector<std::string> sortedValuesOf(const QueryPieceStringSerialization::Parameters& parameters,
                                        const std::string& name)
{
    std::vector<std::string> values;
    const auto [begin, end] = parameters.equal_range(name);
    for (auto entry = begin; entry != end; ++entry) {
        values.push_back(entry->second);
    }
    std::sort(values.begin(), values.end());
    return values;
}

bool sameParameters(const QueryPieceStringSerialization::Parameters& left,
                    const QueryPieceStringSerialization::Parameters& right)
{
    if (left.size() != right.size()) {
        return false;
    }
    for (auto entry = left.begin(); entry != left.end(); entry = left.upper_bound(entry->first)) {
        if (sortedValuesOf(left, entry->first) != sortedValuesOf(right, entry->first)) {
            return false;
        }
    }
    return true;
}

QueryPieceStringSerialization::Parameters parametersOfQueryPiece(const QueryPiece& piece)
{
    ParameterStringifyVisitor visitor;
    visitor.process(piece);
    return visitor.parameters();
}

bool storeQueryPiece(DatabaseSession& session, const QueryPiece& piece, unsigned long long userId)
{
    QueryPieceStringSerialization::Parameters parameters = parametersOfQueryPiece(piece);
    QueryPieceStringSerialization stored(piece.identifier(), parameters, userId);
    const std::string text = piece.value()->serialized();
    bool changed = true;
    if (sql_fundamentals::hasEntry(session, stored)) {
        session >> stored;
        changed = stored.value() != text;
    }
    session << QueryPieceStringSerialization(piece.identifier(), std::move(parameters), text, piece.responseDate(),
                                             userId);
    return changed;
}

void fillQueryPiece(DatabaseSession& session, QueryPiece& piece, unsigned long long userId)
{
    QueryPieceStringSerialization stored(piece.identifier(), parametersOfQueryPiece(piece), userId);
    if (!sql_fundamentals::hasEntry(session, stored)) {
        return;
    }
    session >> stored;
    piece.storeValue(std::make_unique<data_pieces::UniversalPieceValue>(stored.value()));
    piece.setResponseDate(stored.createdAt());
}

}  // namespace

QueryPieceStringSerialization::QueryPieceStringSerialization(std::string key, Parameters parameters,
                                                             unsigned long long userId)
    : m_key(fundamentals::string_algorithms::trim(key)), m_parameters(std::move(parameters)), m_userId(userId)
{
    if (m_key.empty()) {
        throw error_handling::TracedError("The type of the query piece cannot be empty.");
    }
}

QueryPieceStringSerialization::QueryPieceStringSerialization(std::string key, Parameters parameters, std::string value,
                                                             EpochSeconds createdAt, unsigned long long userId)
    : QueryPieceStringSerialization(std::move(key), std::move(parameters), userId)
{
    m_value = fundamentals::string_algorithms::trim(value);
    m_createdAt = createdAt;
    if (m_value.empty()) {
        throw error_handling::TracedError("The value of the query piece type '" + m_key + "' cannot be empty.");
    }
}

QueryPieceStringSerialization::~QueryPieceStringSerialization() = default;

std::string QueryPieceStringSerialization::str() const
{
    return m_key + ": " + m_value;
}

void QueryPieceStringSerialization::retrieveDatabaseId(DatabaseSession& session) const
{
    const Poco::Nullable<Poco::UInt64> user = nullableQueryPieceUser(m_userId);
    const std::string matchesPiece =
        " (qp.userId = :userIdNonNull OR qp.userId IS NULL AND :userIdNull IS NULL) AND qp.queryPieceTypeId = "
        "(SELECT id FROM QueryPieceTypes WHERE type = :type)";
    sql_fundamentals::ReadStatement statement(session);
    if (m_parameters.empty()) {
        statement >> ("SELECT qp.id AS id FROM QueryPieces qp WHERE" + matchesPiece +
                      " AND NOT EXISTS(SELECT queryPieceId FROM QueryPieceParameters WHERE queryPieceId = qp.id)"),
            bind(user), bind(user), bind(m_key), sql_fundamentals::now;
    } else {
        // Every value is a bound parameter of its own; stored texts never become SQL.
        std::string listed;
        for (std::size_t index = 0; index < m_parameters.size(); ++index) {
            listed += fmt::format("{}(:value{})", index == 0 ? "" : ", ", index);
        }
        std::vector<std::string> values;
        for (const auto& [name, value] : m_parameters) {
            values.push_back(value);
        }
        const std::string sql =
            "WITH listed(value) AS (VALUES " + listed +
            "), stored(id, value) AS (SELECT qp.id, p.value FROM QueryPieces qp JOIN QueryPieceParameters p ON "
            "p.queryPieceId = qp.id WHERE" +
            matchesPiece +
            ") SELECT DISTINCT s.id AS id FROM stored s WHERE NOT EXISTS (SELECT 1 FROM stored m WHERE m.id = s.id "
            "AND m.value NOT IN (SELECT value FROM listed)) AND (SELECT COUNT(*) FROM stored c WHERE c.id = s.id) = "
            ":count";
        statement >> sql;
        for (const std::string& value : values) {
            statement, bind(value);
        }
        statement, bind(user), bind(user), bind(m_key), bind(static_cast<Poco::UInt32>(values.size())),
            sql_fundamentals::now;
    }
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        m_rowId.reset();
        return;
    }
    m_rowId = sql_fundamentals::readColumn<std::uint32_t>(records.row(0), "id");
}

bool QueryPieceStringSerialization::exists(DatabaseSession& session) const
{
    retrieveDatabaseId(session);
    return m_rowId.hasValue();
}

DatabaseOperationOutcome QueryPieceStringSerialization::retrieve(DatabaseSession& session)
{
    if (!m_rowId) {
        retrieveDatabaseId(session);
    }
    if (!m_rowId) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Failed to locate query piece type '{}' for user {}.", m_key, m_userId)};
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT [value], STRFTIME('%s', createdAt) AS createdAt FROM QueryPieces WHERE id = :id;",
        bind(Poco::UInt32{*m_rowId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        m_rowId.reset();
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Failed to locate query piece type '{}' for user {}.", m_key, m_userId)};
    }
    m_value = sql_fundamentals::readColumn<std::string>(records.row(0), "value");
    // A stored date that is no date text reads as NULL, which fails the read as the database's error.
    m_createdAt =
        EpochSeconds(std::chrono::seconds(sql_fundamentals::readColumn<Poco::Int64>(records.row(0), "createdAt")));
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome QueryPieceStringSerialization::store(DatabaseSession& session) const
{
    sql_fundamentals::internals::Savepoint savepoint(session, "store_query_piece");
    if (m_userId != 0) {
        sql_fundamentals::UserSerialization(m_userId).store(session);
    }
    DatabaseOperationOutcome outcome;
    if (exists(session)) {
        QueryPieceStringSerialization stored(m_key, m_parameters, m_userId);
        session >> stored;
        outcome =
            stored == *this ? DatabaseOperationOutcome{DatabaseOperationResult::AlreadyUpToDate, {}} : update(session);
    } else {
        outcome = insert(session);
    }
    if (sql_fundamentals::isSuccess(outcome.first)) {
        savepoint.release();
    }
    return outcome;
}

DatabaseOperationOutcome QueryPieceStringSerialization::update(DatabaseSession& session) const
{
    std::uint32_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "UPDATE QueryPieces SET [value] = :value, createdAt = DATETIME(:createdAt, 'unixepoch') WHERE id = "
                 ":id; SELECT CHANGES();",
        bind(m_value), bind(static_cast<Poco::Int64>(m_createdAt.time_since_epoch().count())),
        bind(Poco::UInt32{m_rowId.valueOr(0)}), into(changes), sql_fundamentals::now;
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified, "Failed to update " + str() + "."};
    }
    return {DatabaseOperationResult::Updated, {}};
}

DatabaseOperationOutcome QueryPieceStringSerialization::insert(DatabaseSession& session) const
{
    {
        sql_fundamentals::WriteStatement types(session);
        types << "INSERT OR IGNORE INTO QueryPieceTypes([type]) VALUES(:insertType);", bind(m_key),
            sql_fundamentals::now;
    }
    std::uint32_t rowId = 0;
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO QueryPieces (queryPieceTypeId, [value], userId, createdAt) VALUES((SELECT id FROM "
                     "QueryPieceTypes WHERE [type] = :selectType), :value, :userId, DATETIME(:createdAt, "
                     "'unixepoch')); SELECT LAST_INSERT_ROWID();",
            bind(m_key), bind(m_value), bind(nullableQueryPieceUser(m_userId)),
            bind(static_cast<Poco::Int64>(m_createdAt.time_since_epoch().count())), into(rowId), sql_fundamentals::now;
    }
    if (rowId == 0) {
        return {DatabaseOperationResult::NoRecordsModified, "Failed to insert " + str() + "."};
    }
    m_rowId = rowId;
    for (const auto& [name, value] : m_parameters) {
        {
            sql_fundamentals::WriteStatement names(session);
            names << "INSERT OR IGNORE INTO QueryPieceParameterNames([name]) VALUES(:insertName);", bind(name),
                sql_fundamentals::now;
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO QueryPieceParameters (queryPieceId, parameterNameId, [value]) VALUES(:id, (SELECT id "
                     "FROM QueryPieceParameterNames WHERE [name] = :selectName), :value);",
            bind(Poco::UInt32{rowId}), bind(name), bind(value), sql_fundamentals::now;
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void QueryPieceStringSerialization::remove(DatabaseSession& session) const
{
    if (!exists(session)) {
        return;
    }
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM QueryPieces WHERE id = :id;", bind(Poco::UInt32{*m_rowId}), sql_fundamentals::now;
}

bool operator==(const QueryPieceStringSerialization& left, const QueryPieceStringSerialization& right)
{
    return left.key() == right.key() && left.value() == right.value() && left.userId() == right.userId() &&
           sameParameters(left.parameters(), right.parameters());
}

bool storeQueryPieceInDb(DatabaseSession& session, const UserQueryPiece& piece)
{
    if (!piece.hasValue()) {
        return false;
    }
    return storeQueryPiece(session, piece, piece.userId());
}

bool storeQueryPieceInDb(DatabaseSession& session, const QueryPiece& piece)
{
    if (!piece.hasValue()) {
        return false;
    }
    return storeQueryPiece(session, piece, 0);
}

void fillQueryPieceFromDb(DatabaseSession& session, UserQueryPiece& piece)
{
    fillQueryPiece(session, piece, piece.userId());
}

void fillQueryPieceFromDb(DatabaseSession& session, QueryPiece& piece)
{
    fillQueryPiece(session, piece, 0);
}

}  // namespace tolvan::user_library::internals
