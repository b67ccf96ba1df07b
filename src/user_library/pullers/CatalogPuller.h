#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <cstddef>
#include <set>
#include <string>

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Fills the store description pieces of many of the store's own releases at once from the catalog,
// up to a hundred products per request; smaller requests than the catalog answers, cache
// invalidations and products the catalog does not list go on unfilled to the product-details
// pullers after it. Runs on its puller thread.
class CatalogPuller final : public GamePiecesPuller {
public:
    // The catalog answers from this many products on, and at most this many at once.
    static constexpr std::size_t minimumChunk = 10;
    static constexpr std::size_t maximumChunk = 100;

    CatalogPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void fillPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener);

    // The piece types the catalog fills.
    static const std::set<std::string>& catalogPieceTypes();

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
