#include "user_library/internals/QueryPieceFactory.h"

#include "data_pieces/DataIds.h"
#include "error_handling/TracedError.h"
#include "service_library/Logger.h"

#include <Poco/Dynamic/Var.h>
#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

std::unique_ptr<QueryPiece> makeScoreboardQueryPiece(unsigned requestId, const QueryPieceParameters& parameters)
{
    const auto period = parameters.find("period");
    if (period == parameters.end()) {
        errorMissingParameter("period", scoreboardQueryPieceName);
    }
    using fundamentals::ScoreboardType;
    // The page cannot choose: every kind of scoreboard is asked for.
    std::unordered_set<ScoreboardType> types{ScoreboardType::GamesAcquired,   ScoreboardType::AchievementsTotal,
                                             ScoreboardType::Achievements100, ScoreboardType::AchievementsLegendary,
                                             ScoreboardType::GameTimeTotal,   ScoreboardType::GameTime100H};
    return std::make_unique<ScoreboardQueryPiece>(requestId, period->second.convert<std::string>(), std::move(types),
                                                  0ULL);
}

}  // namespace

QueryPieceFactory::QueryPieceFactory()
{
    m_constructors.emplace(newsQueryPieceName, [](unsigned requestId, const QueryPieceParameters& parameters) {
        return std::make_unique<NewsQueryPiece>(requestId, parameters);
    });
    m_constructors.emplace(recentlyPopularQueryPieceName, [](unsigned requestId, const QueryPieceParameters&) {
        return std::make_unique<RecentlyPopularQueryPiece>(requestId);
    });
    m_constructors.emplace(scoreboardQueryPieceName, &makeScoreboardQueryPiece);
    m_constructors.emplace(storeLocaleQueryPieceName, [](unsigned requestId, const QueryPieceParameters&) {
        return std::make_unique<StoreLocaleQueryPiece>(requestId);
    });
}

std::unique_ptr<QueryPiece> QueryPieceFactory::createEmpty(const std::string& name, unsigned requestId,
                                                           const QueryPieceParameters& parameters)
{
    std::unique_ptr<QueryPiece> piece;
    const auto constructor = m_constructors.find(name);
    if (constructor == m_constructors.end()) {
        service_library::Logger::Error("Unrecognized name '{}' of piece. Will create UnknownQueryPiece.", name);
    } else {
        try {
            piece = constructor->second(requestId, parameters);
        } catch (const std::exception& error) {
            service_library::Logger::Error("Failed to create query piece '{}'. Will create UnknownQueryPiece. {}", name,
                                           error_handling::shortErrorMessage(error));
        }
    }
    if (!piece) {
        piece = std::make_unique<UnknownQueryPiece>(name, requestId);
    }
    piece->setSerialNumber(data_pieces::nextDataId());
    return piece;
}

QueryPiecesCollection QueryPieceFactory::createEmpty(const QueryPiecesPullRequest& request)
{
    std::unique_ptr<QueryPiece> piece = createEmpty(request.queryName, request.requestId, request.queryParameters);
    piece->setQuerySource(request.querySource);
    QueryPiecesCollection collection;
    collection.add(std::move(piece));
    return collection;
}

void ParameterStringifyVisitor::visit(const NewsQueryPiece& piece)
{
    m_parameters.emplace("itemLimit", std::to_string(piece.itemLimit()));
}

void ParameterStringifyVisitor::visit(const RecentlyPopularQueryPiece&) {}

void ParameterStringifyVisitor::visit(const ScoreboardQueryPiece& piece)
{
    m_parameters.emplace("period", piece.period());
    for (const fundamentals::ScoreboardType type : piece.types()) {
        m_parameters.emplace("types", fmt::format("{}", type));
    }
}

void ParameterStringifyVisitor::visit(const StoreLocaleQueryPiece&) {}

void ParameterStringifyVisitor::visit(const UnknownQueryPiece&) {}

}  // namespace tolvan::user_library::internals
