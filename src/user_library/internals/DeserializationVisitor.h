#pragma once

#include "user_library/internals/GamePieceVisitor.h"

#include <string>

namespace tolvan::user_library::internals {

// Makes a piece's value from its one text form, as the cache keeps it and a page pushes it. The
// pieces whose value is JSON text take any text unchanged; a typed piece whose text does not read
// throws GamePieceDeserializationFailure or another traced error, never the JSON library's own,
// and keeps the value it had. Made for one text and one piece, on the caller's thread.
class DeserializationVisitor : public GamePieceVisitorInterface {
public:
    // A text the caller keeps: read where it is, without a copy; it must outlive the visitor.
    struct BorrowedText {
        const std::string& text;
    };

    explicit DeserializationVisitor(std::string text);
    explicit DeserializationVisitor(BorrowedText text);
    DeserializationVisitor(const DeserializationVisitor&) = delete;
    DeserializationVisitor& operator=(const DeserializationVisitor&) = delete;

    void visit(AchievementsRankGamePiece& piece) override;
    void visit(AddedToLibraryDatesGamePiece& piece) override;
    void visit(AllGameReleasesGamePiece& piece) override;
    void visit(AvailableFeaturesGamePiece& piece) override;
    void visit(AvailableOperationsGamePiece& piece) override;
    void visit(ChangelogGamePiece& piece) override;
    void visit(CurrentGameSessionGamePiece& piece) override;
    void visit(CurrentVersionGamePiece& piece) override;
    void visit(DelayedUpdateGamePiece& piece) override;
    void visit(DiskSizeGamePiece& piece) override;
    void visit(DlcsGamePiece& piece) override;
    void visit(ErrorsGamePiece& piece) override;
    void visit(FeatureSettingsGamePiece& piece) override;
    void visit(FriendsOwningGamePiece& piece) override;
    void visit(GoodiesGamePiece& piece) override;
    void visit(ImagesGamePiece& piece) override;
    void visit(InstallationDateGamePiece& piece) override;
    void visit(IsDlcGamePiece& piece) override;
    void visit(IsVisibleInLibraryGamePiece& piece) override;
    void visit(LocalizationsGamePiece& piece) override;
    void visit(LocalStateGamePiece& piece) override;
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
    void visit(PlatformGamePiece& piece) override;
    void visit(PreferredLocalizationGamePiece& piece) override;
    void visit(PriceGamePiece& piece) override;
    void visit(ProductLinksGamePiece& piece) override;
    void visit(ReviewScoreGamePiece& piece) override;
    void visit(SortingTitleGamePiece& piece) override;
    void visit(StoreFeaturesGamePiece& piece) override;
    void visit(StoreImagesGamePiece& piece) override;
    void visit(StoreMediaGamePiece& piece) override;
    void visit(StoreOsCompatibilityGamePiece& piece) override;
    void visit(StoreProductStateGamePiece& piece) override;
    void visit(StoreTagsGamePiece& piece) override;
    void visit(SubscriptionsGamePiece& piece) override;
    void visit(SummaryGamePiece& piece) override;
    void visit(TitleGamePiece& piece) override;
    void visit(UnknownGamePiece& piece) override;

private:
    std::string m_ownText;
    const std::string& m_text;
};

}  // namespace tolvan::user_library::internals
