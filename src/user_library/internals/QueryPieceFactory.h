#pragma once

#include "user_library/QueryPiecesRequests.h"
#include "user_library/internals/QueryPiece.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvan::user_library::internals {

// Makes the empty query piece of a page request. A name it does not know or parameters a kind
// cannot take give an UnknownQueryPiece with one error line; nothing is thrown. Used on the one
// thread that delivers the page requests.
class QueryPieceFactory {
public:
    using Constructor = std::function<std::unique_ptr<QueryPiece>(unsigned, const QueryPieceParameters&)>;

    QueryPieceFactory();

    std::unique_ptr<QueryPiece> createEmpty(const std::string& name, unsigned requestId,
                                            const QueryPieceParameters& parameters);
    QueryPiecesCollection createEmpty(const QueryPiecesPullRequest& request);

private:
    std::unordered_map<std::string, Constructor> m_constructors;
};

// The parameters of a query piece as texts by name, as the cache keys a stored query by them.
class ParameterStringifyVisitor : public ConstQueryPieceVisitorInterface {
public:
    void visit(const NewsQueryPiece& piece) override;
    void visit(const RecentlyPopularQueryPiece& piece) override;
    void visit(const ScoreboardQueryPiece& piece) override;
    void visit(const StoreLocaleQueryPiece& piece) override;
    void visit(const UnknownQueryPiece& piece) override;

    const std::multimap<std::string, std::string>& parameters() const { return m_parameters; }

private:
    std::multimap<std::string, std::string> m_parameters;
};

}  // namespace tolvan::user_library::internals
