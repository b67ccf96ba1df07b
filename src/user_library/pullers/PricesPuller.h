#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <cstddef>
#include <vector>

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}
namespace tolvan::website_data {
class PricingApi;
struct StoreLocale;
}  // namespace tolvan::website_data

namespace tolvan::user_library::internals {

// Fills "price": releases of other platforms get an empty value at once, the store's own releases
// their personalized price and their lowest price before discount, five releases per request pair,
// the two requests of a pair sent at the same time from two threads. Runs on its puller thread.
class PricesPuller final : public GamePiecesPuller {
public:
    // The most releases the pricing service prices in one request.
    static constexpr std::size_t chunkSize = 5;

    PricesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void fillNonQovPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void fillQovPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    // Prices the chunk's releases and reports their pieces, taken out of the collection. On a
    // failure the chunk's pieces are back in the collection, unchanged, and the error is thrown.
    void fillPriceGamePiece(website_data::PricingApi& api, const website_data::StoreLocale& locale,
                            const std::vector<fundamentals::GameReleaseKey>& chunk, GamePiecesCollection& collection,
                            GamePiecesPullerListener& listener);

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
