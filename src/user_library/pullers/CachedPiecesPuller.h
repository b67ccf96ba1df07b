#pragma once

#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Answers game pieces from what the library database already holds: the piece cache and the
// library, games-database, play-time, achievement and web-cache tables. It reads only; requests of
// more than 50 pieces are served in bulk first. Lives on its own puller thread with that thread's
// session; keeps nothing between requests.
class CachedPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    CachedPiecesPuller(const fundamentals::AbortSignal& abortSignal, sql_fundamentals::DatabaseSession& session,
                       PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(AllGameReleasesGamePiece& piece) override;
    void visit(ChangelogGamePiece& piece) override;
    void visit(DlcsGamePiece& piece) override;
    void visit(FriendsOwningGamePiece& piece) override;
    void visit(GoodiesGamePiece& piece) override;
    void visit(ImagesGamePiece& piece) override;
    void visit(IsDlcGamePiece& piece) override;
    void visit(IsVisibleInLibraryGamePiece& piece) override;
    void visit(LocalizationsGamePiece& piece) override;
    void visit(MediaGamePiece& piece) override;
    void visit(MetaGamePiece& piece) override;
    void visit(MyAchievementsCountGamePiece& piece) override;
    void visit(MyAchievementsGamePiece& piece) override;
    void visit(MyFriendsActivityGamePiece& piece) override;
    void visit(MyIsHiddenGamePiece& piece) override;
    void visit(MyLastPlayedDateGamePiece& piece) override;
    void visit(MyPlayTimeGamePiece& piece) override;
    void visit(MyRatingGamePiece& piece) override;
    void visit(MyTagsGamePiece& piece) override;
    void visit(OriginalGameLinkGamePiece& piece) override;
    void visit(OriginalImagesGamePiece& piece) override;
    void visit(OriginalMetaGamePiece& piece) override;
    void visit(OriginalSortingTitleGamePiece& piece) override;
    void visit(OriginalTitleGamePiece& piece) override;
    void visit(OsCompatibilityGamePiece& piece) override;
    void visit(ParentGamePiece& piece) override;
    void visit(PreferredLocalizationGamePiece& piece) override;
    void visit(ProductLinksGamePiece& piece) override;
    void visit(ReviewScoreGamePiece& piece) override;
    void visit(SortingTitleGamePiece& piece) override;
    void visit(StoreFeaturesGamePiece& piece) override;
    void visit(StoreImagesGamePiece& piece) override;
    void visit(StoreMediaGamePiece& piece) override;
    void visit(StoreOsCompatibilityGamePiece& piece) override;
    void visit(StoreProductStateGamePiece& piece) override;
    void visit(StoreTagsGamePiece& piece) override;
    void visit(SummaryGamePiece& piece) override;
    void visit(TitleGamePiece& piece) override;

private:
    unsigned long long currentUserId() const;
    // The cached text of a piece every user shares.
    void readShared(GamePiece& piece);
    // The user's cached text: the user goes into the piece first, so that only their row is found.
    void readForCurrentUser(UserGamePiece& piece);
    // The cached text in the client language.
    void readInClientLanguage(GamePiece& piece, addons::WithLocalization& localization);

    const fundamentals::AbortSignal& m_abortSignal;
    sql_fundamentals::DatabaseSession& m_session;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
