/*
 * Sends a piece held as a plain GamePiece to the visit() overload for its concrete type, and
 * supplies a visitor base whose overloads do nothing. A caller hands the piece to process(), the
 * piece's accept() calls back into the visitor, and the work happens in whichever visit() that
 * reaches. The visitors here keep no state between pieces, so whatever a visit should remember has
 * to live in the derived class.
 */
#include "user_library/internals/GamePieceVisitor.h"

#include "user_library/internals/GamePiece.h"

namespace tolvan::user_library::internals {

GamePieceVisitorInterface::~GamePieceVisitorInterface() = default;

// The caller knows only the base type, so the choice of overload is left to the piece: accept()
// receives this visitor and calls the visit() that fits. Nothing is caught here, so an exception
// from a visit reaches the caller, and GamePiecesCacher::cachePiece() depends on that to log a
// failed piece and go on with the next.
void GamePieceVisitorInterface::process(GamePiece& piece)
{
    piece.accept(*this);
}

// The empty bodies let a derived visitor override just the types it cares about, while other
// pieces pass without effect or message. Overriding one overload hides the others for direct calls
// on the derived type, but calls through process() still find them.
// GamePiecesCacher::PiecesVisitor derives from the interface instead, so it inherits none of these
// defaults and states for itself what happens to a piece.
void GamePieceVisitor::visit(AchievementsRankGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(AddedToLibraryDatesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(AllGameReleasesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(AvailableFeaturesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(AvailableOperationsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(ChangelogGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(CurrentGameSessionGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(CurrentVersionGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(DelayedUpdateGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(DiskSizeGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(DlcsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(ErrorsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(FeatureSettingsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(FriendsOwningGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(GoodiesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(ImagesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(InstallationDateGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(IsDlcGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(IsVisibleInLibraryGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(LocalizationsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(LocalStateGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MediaGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MetaGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyAchievementsCountGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyAchievementsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyFriendsActivityGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyIsHiddenGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyLastPlayedDateGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyPlayTimeGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyRatingGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(MyTagsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(OriginalGameLinkGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(OriginalImagesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(OriginalMetaGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(OriginalSortingTitleGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(OriginalTitleGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(OsCompatibilityGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(ParentGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(PlatformGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(PreferredLocalizationGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(PriceGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(ProductLinksGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(ReviewScoreGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(SortingTitleGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(StoreFeaturesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(StoreImagesGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(StoreMediaGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(StoreOsCompatibilityGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(StoreProductStateGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(StoreTagsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(SubscriptionsGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(SummaryGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(TitleGamePiece& /*piece*/) {}
void GamePieceVisitor::visit(UnknownGamePiece& /*piece*/) {}

}  // namespace tolvan::user_library::internals
