#include "user_library/internals/QueryPiece.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "website_data/StoreLocale.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>
#include <fmt/format.h>

#include <functional>
#include <utility>

namespace tolvan::user_library::internals {

void errorMissingParameter(const std::string& parameter, const std::string& piece)
{
    throw error_handling::TracedError(fmt::format("Missing parameter '{}' for query piece '{}'", parameter, piece));
}

std::string QueryPieceFullId::str() const
{
    return fmt::format("QueryPieceId: {{ key: '{}', userId: '{}' }}", name, userId);
}

bool operator==(const QueryPieceFullId& left, const QueryPieceFullId& right)
{
    return left.name == right.name && left.userId == right.userId;
}

QueryPiece::QueryPiece(std::string name, unsigned requestId, std::unique_ptr<data_pieces::DataPieceValue> value)
    : DataPiece(std::move(name), std::move(value)), m_requestId(requestId), m_responseDate(creationTime())
{
}

QueryPieceFullId QueryPiece::fullId() const
{
    return {key(), {}};
}

UserQueryPiece::UserQueryPiece(std::string name, unsigned requestId, const unsigned long long& userId,
                               std::unique_ptr<data_pieces::DataPieceValue> value)
    : QueryPiece(std::move(name), requestId, std::move(value)), m_userId(userId)
{
}

bool UserQueryPiece::hasValue() const
{
    return QueryPiece::hasValue() && m_userId != 0;
}

QueryPieceFullId UserQueryPiece::fullId() const
{
    return {key(), std::uint64_t{m_userId}};
}

NewsQueryPiece::NewsQueryPiece(unsigned requestId, unsigned long long limit)
    : QueryPiece(newsQueryPieceName, requestId, nullptr), m_limit(limit)
{
}

namespace {

unsigned long long newsLimitOf(const QueryPieceParameters& parameters)
{
    const auto found = parameters.find("limit");
    if (found == parameters.end()) {
        throw error_handling::TracedError("Missing 'limit' parameter for news query piece");
    }
    return found->second.convert<unsigned long long>();
}

}  // namespace

NewsQueryPiece::NewsQueryPiece(unsigned requestId, const QueryPieceParameters& parameters)
    : NewsQueryPiece(requestId, newsLimitOf(parameters))
{
}

void NewsQueryPiece::accept(ConstQueryPieceVisitorInterface& visitor) const
{
    visitor.visit(*this);
}

void NewsQueryPiece::accept(QueryPieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

void NewsQueryPiece::setValue(const json::Array<json::Object>& items)
{
    json::Object object;
    object.set("items", items);
    storeValue(std::make_unique<data_pieces::UniversalPieceValue>(object.stringify()));
}

RecentlyPopularQueryPiece::RecentlyPopularQueryPiece(unsigned requestId)
    : QueryPiece(recentlyPopularQueryPieceName, requestId, nullptr)
{
}

void RecentlyPopularQueryPiece::accept(ConstQueryPieceVisitorInterface& visitor) const
{
    visitor.visit(*this);
}

void RecentlyPopularQueryPiece::accept(QueryPieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

void RecentlyPopularQueryPiece::setValue(const std::string& text)
{
    storeValue(std::make_unique<data_pieces::UniversalPieceValue>(text));
}

ScoreboardQueryPiece::ScoreboardQueryPiece(unsigned requestId, std::string period,
                                           std::unordered_set<fundamentals::ScoreboardType> types,
                                           const unsigned long long& userId)
    : UserQueryPiece(scoreboardQueryPieceName, requestId, userId, nullptr), m_period(std::move(period)),
      m_types(std::move(types))
{
}

void ScoreboardQueryPiece::accept(ConstQueryPieceVisitorInterface& visitor) const
{
    visitor.visit(*this);
}

void ScoreboardQueryPiece::accept(QueryPieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

void ScoreboardQueryPiece::setValue(const std::string& text)
{
    storeValue(std::make_unique<data_pieces::UniversalPieceValue>(text));
}

StoreLocaleQueryPiece::StoreLocaleQueryPiece(unsigned requestId)
    : QueryPiece(storeLocaleQueryPieceName, requestId, nullptr)
{
}

void StoreLocaleQueryPiece::accept(ConstQueryPieceVisitorInterface& visitor) const
{
    visitor.visit(*this);
}

void StoreLocaleQueryPiece::accept(QueryPieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

void StoreLocaleQueryPiece::setValue(const website_data::StoreLocale& locale)
{
    json::Object object;
    object.set("country", locale.country.str());
    object.set("currency", locale.currency.str());
    storeValue(std::make_unique<data_pieces::UniversalPieceValue>(object.stringify()));
}

UnknownQueryPiece::UnknownQueryPiece(std::string name, unsigned requestId)
    : QueryPiece(std::move(name), requestId, nullptr)
{
}

void UnknownQueryPiece::accept(ConstQueryPieceVisitorInterface& visitor) const
{
    visitor.visit(*this);
}

void UnknownQueryPiece::accept(QueryPieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

QueryPieceVisitorInterface::~QueryPieceVisitorInterface() = default;
ConstQueryPieceVisitorInterface::~ConstQueryPieceVisitorInterface() = default;

void QueryPieceVisitor::visit(NewsQueryPiece&) {}
void QueryPieceVisitor::visit(RecentlyPopularQueryPiece&) {}
void QueryPieceVisitor::visit(ScoreboardQueryPiece&) {}
void QueryPieceVisitor::visit(StoreLocaleQueryPiece&) {}
void QueryPieceVisitor::visit(UnknownQueryPiece&) {}

void ConstQueryPieceVisitor::visit(const NewsQueryPiece&) {}
void ConstQueryPieceVisitor::visit(const RecentlyPopularQueryPiece&) {}
void ConstQueryPieceVisitor::visit(const ScoreboardQueryPiece&) {}
void ConstQueryPieceVisitor::visit(const StoreLocaleQueryPiece&) {}
void ConstQueryPieceVisitor::visit(const UnknownQueryPiece&) {}

}  // namespace tolvan::user_library::internals

std::size_t std::hash<tolvan::user_library::internals::QueryPieceFullId>::operator()(
    const tolvan::user_library::internals::QueryPieceFullId& id) const noexcept
{
    std::size_t hash = std::hash<std::string>{}(id.name);
    if (id.userId) {
        hash ^= static_cast<std::size_t>(*id.userId);
    }
    return hash;
}
