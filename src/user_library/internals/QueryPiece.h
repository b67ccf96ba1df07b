#pragma once

#include "data_pieces/DataPiece.h"
#include "data_pieces/DataPiecesCollection.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ScoreboardType.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Poco::Dynamic {
class Var;
}

namespace tolvan::json {
class Object;
template <typename T>
class Array;
}  // namespace tolvan::json

namespace tolvan::website_data {
struct StoreLocale;
}

namespace tolvan::user_library::internals {

inline constexpr const char* newsQueryPieceName = "news";
inline constexpr const char* recentlyPopularQueryPieceName = "recentlyPopular";
inline constexpr const char* scoreboardQueryPieceName = "scoreboards";
inline constexpr const char* storeLocaleQueryPieceName = "storeLocale";

// The HTTP-style status of a query's answer: NotImplemented while nobody answered.
enum class QueryPieceResponseStatus : std::uint16_t {
    Ok = 200,
    Unauthorized = 401,
    NotFound = 404,
    InternalError = 500,
    NotImplemented = 501,
};

using QueryPieceParameters = std::unordered_map<std::string, Poco::Dynamic::Var>;

// Throws a traced error naming the missing parameter and the query piece.
[[noreturn]] void errorMissingParameter(const std::string& parameter, const std::string& piece);

// A query piece's identity: its name and, for a piece per user, the user (also when still 0).
struct QueryPieceFullId {
    std::string name;
    fundamentals::Optional<std::uint64_t> userId;

    // "QueryPieceId: { key: '<name>', userId: '<id or <NULL>>' }", for log lines.
    std::string str() const;
};

bool operator==(const QueryPieceFullId& left, const QueryPieceFullId& right);

class QueryPieceVisitorInterface;
class ConstQueryPieceVisitorInterface;

// The answer to one query of a page that is not about one release. Its key is its name. Not
// synchronised: a piece belongs to one request and one thread at a time.
class QueryPiece : public data_pieces::DataPiece<std::string> {
public:
    QueryPiece(std::string name, unsigned requestId, std::unique_ptr<data_pieces::DataPieceValue> value);

    const std::string& identifier() const override { return key(); }
    virtual void accept(ConstQueryPieceVisitorInterface& visitor) const = 0;
    virtual void accept(QueryPieceVisitorInterface& visitor) = 0;
    virtual QueryPieceFullId fullId() const;

    unsigned requestId() const { return m_requestId; }
    QueryPieceResponseStatus responseStatus() const { return m_responseStatus; }
    void setResponseStatus(QueryPieceResponseStatus status) { m_responseStatus = status; }
    const fundamentals::chrono_algorithms::EpochSeconds& responseDate() const { return m_responseDate; }
    void setResponseDate(const fundamentals::chrono_algorithms::EpochSeconds& date) { m_responseDate = date; }

private:
    unsigned m_requestId;
    QueryPieceResponseStatus m_responseStatus = QueryPieceResponseStatus::NotImplemented;
    fundamentals::chrono_algorithms::EpochSeconds m_responseDate;
};

// A query piece of one user; the empty user id 0 means no user was set yet, and such a piece
// does not count as filled.
class UserQueryPiece : public QueryPiece {
public:
    UserQueryPiece(std::string name, unsigned requestId, const unsigned long long& userId,
                   std::unique_ptr<data_pieces::DataPieceValue> value);

    bool hasValue() const override;
    QueryPieceFullId fullId() const override;

    const unsigned long long& userId() const { return m_userId; }
    void setUserId(const unsigned long long& userId) { m_userId = userId; }

private:
    unsigned long long m_userId;
};

class NewsQueryPiece : public QueryPiece {
public:
    NewsQueryPiece(unsigned requestId, unsigned long long limit);
    NewsQueryPiece(unsigned requestId, const QueryPieceParameters& parameters);

    void accept(ConstQueryPieceVisitorInterface& visitor) const override;
    void accept(QueryPieceVisitorInterface& visitor) override;
    unsigned long long itemLimit() const { return m_limit; }
    // The value is {"items": items}.
    void setValue(const json::Array<json::Object>& items);

private:
    unsigned long long m_limit;
};

class RecentlyPopularQueryPiece : public QueryPiece {
public:
    explicit RecentlyPopularQueryPiece(unsigned requestId);

    void accept(ConstQueryPieceVisitorInterface& visitor) const override;
    void accept(QueryPieceVisitorInterface& visitor) override;
    void setValue(const std::string& text);
};

class ScoreboardQueryPiece : public UserQueryPiece {
public:
    ScoreboardQueryPiece(unsigned requestId, std::string period, std::unordered_set<fundamentals::ScoreboardType> types,
                         const unsigned long long& userId);

    void accept(ConstQueryPieceVisitorInterface& visitor) const override;
    void accept(QueryPieceVisitorInterface& visitor) override;
    void setValue(const std::string& text);
    const std::string& period() const { return m_period; }
    const std::unordered_set<fundamentals::ScoreboardType>& types() const { return m_types; }

private:
    std::string m_period;
    std::unordered_set<fundamentals::ScoreboardType> m_types;
};

class StoreLocaleQueryPiece : public QueryPiece {
public:
    explicit StoreLocaleQueryPiece(unsigned requestId);

    void accept(ConstQueryPieceVisitorInterface& visitor) const override;
    void accept(QueryPieceVisitorInterface& visitor) override;
    // The value is {"country": ..., "currency": ...}.
    void setValue(const website_data::StoreLocale& locale);
};

// A query the client does not know or could not make; it only carries its name and request id back.
class UnknownQueryPiece : public QueryPiece {
public:
    UnknownQueryPiece(std::string name, unsigned requestId);

    void accept(ConstQueryPieceVisitorInterface& visitor) const override;
    void accept(QueryPieceVisitorInterface& visitor) override;
};

class QueryPieceVisitorInterface {
public:
    QueryPieceVisitorInterface() = default;
    QueryPieceVisitorInterface(const QueryPieceVisitorInterface&) = default;
    QueryPieceVisitorInterface& operator=(const QueryPieceVisitorInterface&) = default;
    virtual ~QueryPieceVisitorInterface();

    virtual void visit(NewsQueryPiece& piece) = 0;
    virtual void visit(RecentlyPopularQueryPiece& piece) = 0;
    virtual void visit(ScoreboardQueryPiece& piece) = 0;
    virtual void visit(StoreLocaleQueryPiece& piece) = 0;
    virtual void visit(UnknownQueryPiece& piece) = 0;

    void process(QueryPiece& piece) { piece.accept(*this); }
};

// Does nothing for every kind; derived visitors handle the kinds they need.
class QueryPieceVisitor : public QueryPieceVisitorInterface {
public:
    void visit(NewsQueryPiece& piece) override;
    void visit(RecentlyPopularQueryPiece& piece) override;
    void visit(ScoreboardQueryPiece& piece) override;
    void visit(StoreLocaleQueryPiece& piece) override;
    void visit(UnknownQueryPiece& piece) override;
};

class ConstQueryPieceVisitorInterface {
public:
    ConstQueryPieceVisitorInterface() = default;
    ConstQueryPieceVisitorInterface(const ConstQueryPieceVisitorInterface&) = default;
    ConstQueryPieceVisitorInterface& operator=(const ConstQueryPieceVisitorInterface&) = default;
    virtual ~ConstQueryPieceVisitorInterface();

    virtual void visit(const NewsQueryPiece& piece) = 0;
    virtual void visit(const RecentlyPopularQueryPiece& piece) = 0;
    virtual void visit(const ScoreboardQueryPiece& piece) = 0;
    virtual void visit(const StoreLocaleQueryPiece& piece) = 0;
    virtual void visit(const UnknownQueryPiece& piece) = 0;

    void process(const QueryPiece& piece) { piece.accept(*this); }
};

class ConstQueryPieceVisitor : public ConstQueryPieceVisitorInterface {
public:
    void visit(const NewsQueryPiece& piece) override;
    void visit(const RecentlyPopularQueryPiece& piece) override;
    void visit(const ScoreboardQueryPiece& piece) override;
    void visit(const StoreLocaleQueryPiece& piece) override;
    void visit(const UnknownQueryPiece& piece) override;
};

// The query pieces of one request. Not synchronised: one request, one thread at a time.
class QueryPiecesCollection : public data_pieces::DataPiecesCollection<QueryPiecesCollection, QueryPiece> {};

}  // namespace tolvan::user_library::internals

template <>
struct std::hash<tolvan::user_library::internals::QueryPieceFullId> {
    std::size_t operator()(const tolvan::user_library::internals::QueryPieceFullId& id) const noexcept;
};
