#pragma once

#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/localdb_visitors/LocalDbVisitor.h"

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals::localdb_visitors {

// Answers the pieces the cache keeps as texts: a per-user piece is first given the signed-in
// user and a localised one the client language, so that only texts of this user and language are
// found. A text that does not read raises the deserialisation error to the puller.
class GenericallyCachedVisitor : public LocalDbVisitor<GamePieceFullId, GamePieceStringSerialisation> {
public:
    GenericallyCachedVisitor(Map cached, PullerEnvironmentInterface& environment);

    void visit(FriendsOwningGamePiece& piece) override;
    void visit(MediaGamePiece& piece) override;
    void visit(MetaGamePiece& piece) override;
    void visit(MyAchievementsCountGamePiece& piece) override;
    void visit(MyFriendsActivityGamePiece& piece) override;
    void visit(MyRatingGamePiece& piece) override;
    void visit(OriginalImagesGamePiece& piece) override;
    void visit(OriginalMetaGamePiece& piece) override;
    void visit(OriginalSortingTitleGamePiece& piece) override;
    void visit(OriginalTitleGamePiece& piece) override;
    void visit(SortingTitleGamePiece& piece) override;
    void visit(SummaryGamePiece& piece) override;
    void visit(TitleGamePiece& piece) override;

    void visit(PreferredLocalizationGamePiece& piece) override;
    void visit(StoreFeaturesGamePiece& piece) override;
    void visit(StoreTagsGamePiece& piece) override;

    void visit(AllGameReleasesGamePiece& piece) override;
    void visit(DlcsGamePiece& piece) override;
    void visit(LocalizationsGamePiece& piece) override;
    void visit(OsCompatibilityGamePiece& piece) override;
    void visit(ProductLinksGamePiece& piece) override;
    void visit(ReviewScoreGamePiece& piece) override;
    void visit(StoreImagesGamePiece& piece) override;
    void visit(StoreMediaGamePiece& piece) override;
    void visit(StoreOsCompatibilityGamePiece& piece) override;
    void visit(StoreProductStateGamePiece& piece) override;

private:
    void forCurrentUser(UserGamePiece& piece);
    void inClientLanguage(GamePiece& piece, addons::WithLocalization& localization);
    void deserializeIfAvailable(GamePiece& piece);

    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals::localdb_visitors
