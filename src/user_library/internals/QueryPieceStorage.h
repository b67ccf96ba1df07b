#pragma once

#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"
#include "user_library/internals/QueryPiece.h"

#include <cstdint>
#include <map>
#include <string>

namespace tolvan::user_library::internals {

// One cached query piece: a row of QueryPieces under its type and user (0 for every user, stored
// as NULL) with one QueryPieceParameters row per parameter value. A row is found by its
// parameter values, whatever their names and order.
class QueryPieceStringSerialization : public sql_fundamentals::Entity {
public:
    using Parameters = std::multimap<std::string, std::string>;

    // A key to look a row up; no value, created at the epoch.
    QueryPieceStringSerialization(std::string key, Parameters parameters, unsigned long long userId);
    // A complete row; the value may not be empty.
    QueryPieceStringSerialization(std::string key, Parameters parameters, std::string value,
                                  fundamentals::chrono_algorithms::EpochSeconds createdAt, unsigned long long userId);
    QueryPieceStringSerialization(const QueryPieceStringSerialization&) = default;
    ~QueryPieceStringSerialization() override;

    const std::string& key() const { return m_key; }
    const std::string& value() const { return m_value; }
    unsigned long long userId() const { return m_userId; }
    const Parameters& parameters() const { return m_parameters; }
    const fundamentals::chrono_algorithms::EpochSeconds& createdAt() const { return m_createdAt; }
    // "<key>: <value>", for failure messages.
    std::string str() const;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    // Looks the row up and caches its id (clears it when there is none).
    void retrieveDatabaseId(sql_fundamentals::DatabaseSession& session) const;
    sql_fundamentals::DatabaseOperationOutcome insert(sql_fundamentals::DatabaseSession& session) const;
    sql_fundamentals::DatabaseOperationOutcome update(sql_fundamentals::DatabaseSession& session) const;

private:
    // A cache of the row's id that the constant operations set; belongs to this one object.
    mutable fundamentals::Optional<std::uint32_t> m_rowId;
    std::string m_key;
    Parameters m_parameters;
    std::string m_value;
    unsigned long long m_userId;
    fundamentals::chrono_algorithms::EpochSeconds m_createdAt;
};

// Key, value, user and the values of each parameter name (in any order); not created at.
bool operator==(const QueryPieceStringSerialization& left, const QueryPieceStringSerialization& right);

// Store a filled query piece; true when the stored text changed. An unfilled piece writes nothing.
bool storeQueryPieceInDb(sql_fundamentals::DatabaseSession& session, const UserQueryPiece& piece);
bool storeQueryPieceInDb(sql_fundamentals::DatabaseSession& session, const QueryPiece& piece);
// Gives the piece the stored text and its date when a row matches; otherwise it stays as it was.
void fillQueryPieceFromDb(sql_fundamentals::DatabaseSession& session, UserQueryPiece& piece);
void fillQueryPieceFromDb(sql_fundamentals::DatabaseSession& session, QueryPiece& piece);

}  // namespace tolvan::user_library::internals
