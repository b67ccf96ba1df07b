#include "user_library/internals/localdb_visitors/GenericallyCachedVisitor.h"

#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/DeserializationVisitor.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <utility>

namespace tolvan::user_library::internals::localdb_visitors {

GenericallyCachedVisitor::GenericallyCachedVisitor(Map cached, PullerEnvironmentInterface& environment)
    : LocalDbVisitor(std::move(cached)), m_environment(environment)
{
}

void GenericallyCachedVisitor::forCurrentUser(UserGamePiece& piece)
{
    // The user goes into the identity first, so that a text another user left is never found.
    piece.setUserId(m_environment.userIdProvider()());
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::inClientLanguage(GamePiece& piece, addons::WithLocalization& localization)
{
    localization.language = m_environment.clientLanguage()();
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::deserializeIfAvailable(GamePiece& piece)
{
    const GamePieceStringSerialisation* const stored = find(piece.fullId());
    if (stored == nullptr) {
        return;
    }
    // The map outlives the visit: the text is read where it is.
    DeserializationVisitor(DeserializationVisitor::BorrowedText{stored->value()}).process(piece);
}

void GenericallyCachedVisitor::visit(FriendsOwningGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(MediaGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(MetaGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(MyAchievementsCountGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(MyFriendsActivityGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(MyRatingGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(OriginalMetaGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(OriginalSortingTitleGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(OriginalTitleGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(SortingTitleGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(SummaryGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(TitleGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(StoreFeaturesGamePiece& piece)
{
    inClientLanguage(piece, piece);
}

void GenericallyCachedVisitor::visit(StoreTagsGamePiece& piece)
{
    inClientLanguage(piece, piece);
}

void GenericallyCachedVisitor::visit(AllGameReleasesGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(DlcsGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(LocalizationsGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(OriginalImagesGamePiece& piece)
{
    forCurrentUser(piece);
}

void GenericallyCachedVisitor::visit(OsCompatibilityGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(PreferredLocalizationGamePiece& piece)
{
    inClientLanguage(piece, piece);
}

void GenericallyCachedVisitor::visit(ProductLinksGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(ReviewScoreGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(StoreImagesGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(StoreMediaGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(StoreOsCompatibilityGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

void GenericallyCachedVisitor::visit(StoreProductStateGamePiece& piece)
{
    deserializeIfAvailable(piece);
}

}  // namespace tolvan::user_library::internals::localdb_visitors
