#include "user_library/internals/SynthesizedGamePieces.h"

#include <typeinfo>

namespace tolvan::user_library::internals {

const GamePieceSynthesizer::Table& synthesizedPiecesByPullerType()
{
    // The pullers' classes are only declared here, so the table is keyed by pointers to them
    // until the scheduler, which sees their definitions, keys it by the classes themselves.
    static const GamePieceSynthesizer::Table synthesizedPieces = {
        {typeid(GamesDbPiecesPullerByRelease*),
         {"allGameReleases", "dlcs", "isDlc", "isVisibleInLibrary", "media", "originalGameLink", "originalMeta",
          "originalSortingTitle", "originalTitle", "originalImages", "osCompatibility"}},
        {typeid(LibraryPiecesPuller*),
         {"images", "meta", "myIsHidden", "myRating", "myTags", "sortingTitle", "summary", "title"}},
        {typeid(LegacyProductDetailsPuller*), {"changelog", "goodies"}},
        {typeid(CatalogPuller*),
         {"preferredLocalization", "storeFeatures", "storeMedia", "storeOsCompatibility", "storeProductState",
          "storeTags"}},
        {typeid(ProductDetailsPuller*), {"localizations", "productLinks", "storeImages"}},
        {typeid(GameTouchesPuller*), {"myLastPlayedDate"}},
        {typeid(GamePlayPiecesPuller*), {"myPlayTime"}},
    };
    return synthesizedPieces;
}

}  // namespace tolvan::user_library::internals
