/*
 * Fills requested game pieces from rows the local database already holds. getDataFor hands the
 * collection to a bulk pass and supplies this object as the visitor, so that each piece type ends
 * in its own visit overload. Those overloads either go through one of three shared readers, which
 * differ in what they write into the piece before the lookup, or build a typed entity from the
 * piece's key and copy its fields over. On a missing entity row they set no value. The user and
 * the client language are asked from the environment during each visit, and the order matters:
 * both must be in place before the row is looked up.
 */
#include "user_library/pullers/CachedPiecesPuller.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Tribool.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "games_db_data/IsGameDlc.h"
#include "games_db_data/IsVisibleInLibrary.h"
#include "games_db_data/OriginalGameLink.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "user_library/MyIsHidden.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/AchievementsStore.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/internals/MyTags.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/BatchCachedPiecesRetriever.h"
#include "website_data/ProductImagesManager.h"
#include "website_data_legacy/ProductDetails.h"

#include <chrono>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {

namespace {

// Goodies, product links and changelogs are looked up only for releases this accepts; for other
// platforms their visits set a fixed empty answer without touching the database.
bool isOwnPlatformCachedPiece(const GamePiece& piece)
{
    return piece.key().platform() == fundamentals::known_platform::Qov;
}

// Reads the entity only when its row exists; true when it was read.
bool readCachedEntityIfStored(sql_fundamentals::DatabaseSession& session, sql_fundamentals::Entity& entity)
{
    // Checking first keeps a missing row apart from a stored default. The caller sets a value only
    // on true, so the untouched fields of a fresh entity never end up in a piece.
    if (!entity.exists(session)) {
        return false;
    }
    session >> entity;
    return true;
}

}  // namespace

// All three arguments are kept as references, so they must outlive the puller.
CachedPiecesPuller::CachedPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                       sql_fundamentals::DatabaseSession& session,
                                       PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_session(session), m_environment(environment)
{
}

void CachedPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // The puller passes itself as the visitor and its own type as the identity the results are
    // reported under. The abort signal goes along, since the visits below do not check it
    // themselves.
    pullWithBulkPassFirst<BatchCachedPiecesRetriever>(collection, listener, *this, typeid(CachedPiecesPuller),
                                                      m_abortSignal, m_session, m_environment);
}

unsigned long long CachedPiecesPuller::currentUserId() const
{
    // The provider is called anew each time, so a change of user shows from the next call on. A
    // visit that needs the id twice must keep the first answer, or it could look up one user's row
    // and label the piece with another's.
    return m_environment.userIdProvider()();
}

void CachedPiecesPuller::readShared(GamePiece& piece)
{
    // Nothing is written into the piece beforehand: neither user nor language takes part in this
    // lookup.
    fillGamePieceFromDb(m_session, piece);
}

// The id stays in the piece even when no row is found, so an unanswered piece still says which
// user it was asked for.
void CachedPiecesPuller::readForCurrentUser(UserGamePiece& piece)
{
    piece.setUserId(currentUserId());
    fillGamePieceFromDb(m_session, piece);
}

// Callers pass the same object twice, once as the piece and once as its localization part. Setting
// the language on the second argument therefore changes the piece that is read next, and must come
// before the read.
void CachedPiecesPuller::readInClientLanguage(GamePiece& piece, addons::WithLocalization& localization)
{
    localization.language = m_environment.clientLanguage()();
    fillGamePieceFromDb(m_session, piece);
}

void CachedPiecesPuller::visit(AllGameReleasesGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(DlcsGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(LocalizationsGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(OsCompatibilityGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(ParentGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(ReviewScoreGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(StoreImagesGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(StoreMediaGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(StoreOsCompatibilityGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(StoreProductStateGamePiece& piece)
{
    readShared(piece);
}

void CachedPiecesPuller::visit(SummaryGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(TitleGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(MediaGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(MyAchievementsCountGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(MyFriendsActivityGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(MyRatingGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(OriginalImagesGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(OriginalMetaGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(OriginalSortingTitleGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(OriginalTitleGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(SortingTitleGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(FriendsOwningGamePiece& piece)
{
    readForCurrentUser(piece);
}

void CachedPiecesPuller::visit(MetaGamePiece& piece)
{
    // The read has to come first, because the check below judges what it loaded. The value is
    // dereferenced only once that check has passed.
    readForCurrentUser(piece);
    // A cached meta value counts as complete although other sources may know more fields: the
    // page shows what the cache has at once.
    if (piece.isPartiallyFilled()) {
        piece.value()->seal();
    }
}

void CachedPiecesPuller::visit(PreferredLocalizationGamePiece& piece)
{
    readInClientLanguage(piece, piece);
}

void CachedPiecesPuller::visit(StoreFeaturesGamePiece& piece)
{
    readInClientLanguage(piece, piece);
}

void CachedPiecesPuller::visit(StoreTagsGamePiece& piece)
{
    readInClientLanguage(piece, piece);
}

// Goodies of another platform get an explicit empty value, unlike a database miss in the
// entity-based visits below, which leaves the piece untouched. The warning marks such a request as
// unexpected; the links and changelog visits take the same case silently.
void CachedPiecesPuller::visit(GoodiesGamePiece& piece)
{
    if (isOwnPlatformCachedPiece(piece)) {
        readShared(piece);
        return;
    }
    service_library::Logger::Warning("Skipping non-QOV goodies game piece request, '{}'.", piece.key().str());
    piece.setValue(fundamentals::nullOpt);
}

void CachedPiecesPuller::visit(ProductLinksGamePiece& piece)
{
    if (isOwnPlatformCachedPiece(piece)) {
        readShared(piece);
        return;
    }
    // The answer here is a default-constructed set of links, not an absent value as for goodies
    // and changelogs, so readers of the piece still find a links object.
    piece.setValue(ProductLinks{});
}

void CachedPiecesPuller::visit(ChangelogGamePiece& piece)
{
    if (isOwnPlatformCachedPiece(piece)) {
        readShared(piece);
        return;
    }
    piece.setValue(fundamentals::nullOpt);
}

// The stored state is turned into an optional before it enters the piece. With no row, setValue is
// not called at all, so "nothing stored" stays different from a row whose state converts to an
// empty optional.
void CachedPiecesPuller::visit(IsDlcGamePiece& piece)
{
    games_db_data::IsGameDlc stored(piece.key());
    if (readCachedEntityIfStored(m_session, stored)) {
        piece.setValue(fundamentals::toOptional(stored.isDlc().value));
    }
}

void CachedPiecesPuller::visit(IsVisibleInLibraryGamePiece& piece)
{
    // The entity is found by the release key alone, so the answer is the same for each user; the
    // per-user hidden flag has its own visit.
    games_db_data::IsVisibleInLibrary stored(piece.key());
    if (readCachedEntityIfStored(m_session, stored)) {
        piece.setValue(fundamentals::toOptional(stored.isVisibleInLibrary().value));
    }
}

void CachedPiecesPuller::visit(OriginalGameLinkGamePiece& piece)
{
    // The target is not known before the read, so the entity starts with an empty one; the key is
    // enough to find the row, and reading it supplies the target.
    games_db_data::OriginalGameLink stored(piece.key(), fundamentals::nullOpt);
    if (readCachedEntityIfStored(m_session, stored)) {
        piece.setValue(stored.target());
    }
}

void CachedPiecesPuller::visit(MyIsHiddenGamePiece& piece)
{
    // The entity below takes its user from the piece, so the id must be set before the entity is
    // built. Otherwise the lookup would use whatever id the piece arrived with.
    piece.setUserId(currentUserId());
    MyIsHidden stored(piece.key(), piece.userId());
    if (readCachedEntityIfStored(m_session, stored)) {
        piece.setValue(fundamentals::Optional<bool>(stored.isHidden()));
    }
}

void CachedPiecesPuller::visit(MyTagsGamePiece& piece)
{
    piece.setUserId(currentUserId());
    MyTags stored(piece.key(), piece.userId());
    if (readCachedEntityIfStored(m_session, stored)) {
        // The tags are copied into a vector of their own, since the entity ends with this visit. A
        // row without tags gives a present but empty list, whereas no row gives no value.
        piece.setValue(fundamentals::Optional<std::vector<std::string>>(
            std::vector<std::string>(stored.tags().begin(), stored.tags().end())));
    }
}

void CachedPiecesPuller::visit(MyPlayTimeGamePiece& piece)
{
    piece.setUserId(currentUserId());
    // The tracking entities take the user first and the release second, the reverse of the
    // hidden-flag and tags entities above.
    game_tracking::GameTime stored(piece.userId(), piece.key());
    if (readCachedEntityIfStored(m_session, stored)) {
        // The stored number is taken as whole minutes: 90 becomes a duration of an hour and a
        // half.
        piece.setValue(MyPlayTimeGamePieceValue(std::chrono::minutes(stored.time())));
    }
}

void CachedPiecesPuller::visit(MyLastPlayedDateGamePiece& piece)
{
    piece.setUserId(currentUserId());
    game_tracking::LastPlayedDateEntity stored(piece.userId(), piece.key());
    if (readCachedEntityIfStored(m_session, stored)) {
        // The cast drops fractions of a second: a last session at 12:00:05.900 is shown as
        // 12:00:05.
        piece.setValue(MyLastPlayedDateGamePieceValue(
            std::chrono::time_point_cast<std::chrono::seconds>(stored.lastPlayedDate())));
    }
}

// The user id is fetched once and used both for the query and for the piece, so the two cannot
// differ. It goes into the piece only after achievements were found; an empty list leaves the
// piece exactly as it came, because it cannot be told here whether the game has none or none were
// stored yet.
void CachedPiecesPuller::visit(MyAchievementsGamePiece& piece)
{
    const unsigned long long userId = currentUserId();
    const auto language = m_environment.clientLanguage()();
    auto achievements = allAchievementsFor(m_session, piece.key(), userId, language);
    if (achievements.empty()) {
        return;
    }
    piece.setUserId(userId);
    piece.setValue(std::move(achievements));
    // Sealing works on the value inside the piece, so it has to follow setValue. The local list
    // has been moved from by then and must not be used again.
    piece.value()->seal();
}

// A miss returns before the piece is changed, so the user id is set only together with images.
void CachedPiecesPuller::visit(ImagesGamePiece& piece)
{
    const unsigned long long userId = currentUserId();
    website_data::ProductImagesManager& images = m_environment.productImages();
    const auto cached = images.cached(m_session, userId, piece.key());
    if (!cached.hasValue()) {
        return;
    }
    piece.setUserId(userId);
    // The images go in through a setter meant to respect ones already defined, so the cached set
    // does not simply overwrite the piece. The padded copy from addEmptyImages goes only to the
    // piece.
    piece.setImagesIfNotDefinedAlready(addEmptyImages(*cached));
    // The check is given the cached value itself, without the added empty images, and runs after
    // the piece has been filled. It is not reached when nothing was cached.
    images.verifyCacheIntegrity(piece.key(), *cached);
}

}  // namespace tolvan::user_library::internals
