/*
 * Decides for each type of piece where its value is stored and whether that changed anything. A
 * visit either stores the value through the piece cache, compares it with a row in a table of its
 * own, or marks the piece as not kept. The marks are piece addresses, which the extract functions
 * later use to split a collection, so the pieces must stay alive until then. A piece with no mark
 * counts as unchanged, which is also where one lands whose visit threw. Images are special: their
 * visits only read the database, and writeEmptyImages() does the writing later under the write
 * lock.
 */
#include "data_pieces/DataPieceQuerySource.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "games_db_data/IsGameDlc.h"
#include "games_db_data/IsVisibleInLibrary.h"
#include "games_db_data/OriginalGameLink.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "user_library/MyIsHidden.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/AchievementSerialization.h"
#include "user_library/internals/AchievementsStore.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/GamePiecesCacher.h"
#include "user_library/internals/MyTags.h"
#include "website_data/ProductImagesManager.h"
#include "website_data/WebCachePaths.h"
#include "website_data/WebCacheResource.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

namespace {

using sql_fundamentals::DatabaseOperationResult;

// An unset flag becomes a value of its own, so that "not known" can be stored and compared like
// yes and no.
fundamentals::Tribool cacherTriboolOf(const fundamentals::Optional<bool>& flag)
{
    if (!flag.hasValue()) {
        return fundamentals::Tribool::Unknown;
    }
    return *flag ? fundamentals::Tribool::Yes : fundamentals::Tribool::No;
}

// Loads the stored row into the entity. Any outcome other than Retrieved gives false, so callers
// treat a missing row and an unreadable one alike and usually write a new one.
template <typename Entity>
bool cacherRetrieved(sql_fundamentals::DatabaseSession& session, Entity& entity)
{
    return entity.retrieve(session).first == DatabaseOperationResult::Retrieved;
}

// Whether anything (a folder, a file or a link, followed or not) is at the path. A missing path is
// reported as such with an error of its own; any other error leaves the type unknown, and the path
// counts as taken.
bool cacherPathIsTaken(const std::string& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// Writes the flag when it differs from the stored one (or none is stored); true when written.
template <typename FlagEntity>
bool cacherStoreFlag(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                     const fundamentals::Optional<bool>& flag)
{
    // An unset flag is stored too, as Unknown. If Unknown is stored and the flag is now true, Yes
    // is written and the result is true; the same flag once more finds an equal row and gives
    // false.
    const auto value = FlagEntity::Value::create(cacherTriboolOf(flag));
    FlagEntity stored(key);
    if (cacherRetrieved(session, stored) && stored == FlagEntity(key, value)) {
        return false;
    }
    session << FlagEntity(key, value);
    return true;
}

// Compares the key alone, so that an achievement whose other fields changed still finds its old
// row; the full comparison follows in the visit.
bool cacherSameAchievementKey(const client_base::Achievement& left, const client_base::Achievement& right)
{
    return left.apiKey == right.apiKey;
}

}  // namespace

GamePiecesCacher::PiecesVisitor::PiecesVisitor(sql_fundamentals::DatabaseSession& session,
                                               fundamentals::Optional<PullerEnvironmentInterface&> environment)
    : m_session(session), m_environment(environment)
{
}

GamePiecesCacher::PiecesVisitor::~PiecesVisitor() = default;

GamePiecesCollection GamePiecesCacher::PiecesVisitor::extractCacheUpdated(GamePiecesCollection& collection)
{
    return extractMarked(collection, m_cacheUpdated);
}

GamePiecesCollection GamePiecesCacher::PiecesVisitor::extractCacheSkipped(GamePiecesCollection& collection)
{
    return extractMarked(collection, m_cacheSkipped);
}

GamePiecesCollection GamePiecesCacher::PiecesVisitor::extractMarked(GamePiecesCollection& collection,
                                                                    const std::unordered_set<const GamePiece*>& marked)
{
    // Pieces are recognised by address. Moving the unique_ptr between collections leaves that
    // address as it is, so marks set during the visits still hold here.
    const auto isMarked = [&marked](const std::unique_ptr<GamePiece>& piece) { return marked.count(piece.get()) != 0; };
    if (marked.empty()) {
        return GamePiecesCollection();
    }
    // A refresh that changed every piece of its collection: the collection itself is the result,
    // which spares building the same maps anew piece by piece.
    if (marked.size() >= collection.size() &&
        !collection.anyPiece([&isMarked](const std::unique_ptr<GamePiece>& piece) { return !isMarked(piece); })) {
        GamePiecesCollection all = std::move(collection);
        // A moved-from collection has no state to rely on, and the caller goes on using it, so it
        // is replaced by an empty one.
        collection = GamePiecesCollection();
        return all;
    }
    return collection.extract(isMarked);
}

// Called after the writes of a visit, so that an exception on the way leaves the piece unmarked.
// An unchanged piece gets no mark and is later reported as up to date.
void GamePiecesCacher::PiecesVisitor::markUpdatedWhen(bool changed, const GamePiece& piece)
{
    if (changed) {
        m_cacheUpdated.insert(&piece);
    }
}

// The two overloads look alike but pass on different static types, and so reach different
// overloads of storeGamePieceInDb(). The compiler picks this one for pieces derived from
// UserGamePiece; calling it through a GamePiece reference would select the other.
void GamePiecesCacher::PiecesVisitor::storeInPieceCache(const UserGamePiece& piece)
{
    markUpdatedWhen(storeGamePieceInDb(m_session, piece), piece);
}

void GamePiecesCacher::PiecesVisitor::storeInPieceCache(const GamePiece& piece)
{
    markUpdatedWhen(storeGamePieceInDb(m_session, piece), piece);
}

// Pieces kept per user in the piece cache.
void GamePiecesCacher::PiecesVisitor::visit(SummaryGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(TitleGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(MediaGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(MetaGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(MyAchievementsCountGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(MyFriendsActivityGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(MyRatingGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(OriginalSortingTitleGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(OriginalTitleGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(OriginalImagesGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(SortingTitleGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(FriendsOwningGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(OriginalMetaGamePiece& piece)
{
    storeInPieceCache(piece);
}

// Pieces kept per release in the piece cache.
void GamePiecesCacher::PiecesVisitor::visit(LocalizationsGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(GoodiesGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(OsCompatibilityGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(PreferredLocalizationGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(ProductLinksGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(ReviewScoreGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(StoreFeaturesGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(StoreImagesGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(StoreMediaGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(StoreOsCompatibilityGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(StoreTagsGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(StoreProductStateGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(AllGameReleasesGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(ChangelogGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(DlcsGamePiece& piece)
{
    storeInPieceCache(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(ParentGamePiece& piece)
{
    storeInPieceCache(piece);
}

// Pieces the cache does not keep: they change too often or belong to this machine's state.
void GamePiecesCacher::PiecesVisitor::visit(InstallationDateGamePiece& piece)
{
    // The mark alone puts the piece into the skipped group: nothing is read or written, and its
    // serial number is not remembered.
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(SubscriptionsGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(AchievementsRankGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(AddedToLibraryDatesGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(AvailableFeaturesGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(AvailableOperationsGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(CurrentGameSessionGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(CurrentVersionGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(DelayedUpdateGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(ErrorsGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(FeatureSettingsGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(LocalStateGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(PlatformGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(PriceGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(DiskSizeGamePiece& piece)
{
    markSkipped(piece);
}
void GamePiecesCacher::PiecesVisitor::visit(UnknownGamePiece& piece)
{
    markSkipped(piece);
}

// Pieces kept in tables of their own.
void GamePiecesCacher::PiecesVisitor::visit(IsDlcGamePiece& piece)
{
    // The flag belongs to the release, so the row's key holds no user, unlike the hidden state and
    // the tags below.
    markUpdatedWhen(cacherStoreFlag<games_db_data::IsGameDlc>(m_session, piece.key(), piece.value()->isDlc()), piece);
}

void GamePiecesCacher::PiecesVisitor::visit(IsVisibleInLibraryGamePiece& piece)
{
    markUpdatedWhen(
        cacherStoreFlag<games_db_data::IsVisibleInLibrary>(m_session, piece.key(), piece.value()->isVisibleInLibrary()),
        piece);
}

void GamePiecesCacher::PiecesVisitor::visit(MyIsHiddenGamePiece& piece)
{
    const auto& hidden = piece.value()->myIsHidden();
    // Without a value there is nothing to store. A row from earlier stays as it is, and the piece
    // is passed on as not kept.
    if (!hidden.hasValue()) {
        markSkipped(piece);
        return;
    }
    MyIsHidden stored(piece.key(), piece.userId());
    if (cacherRetrieved(m_session, stored) && stored.isHidden() == *hidden) {
        return;
    }
    m_session << MyIsHidden(piece.key(), piece.userId(), *hidden);
    markUpdatedWhen(true, piece);
}

void GamePiecesCacher::PiecesVisitor::visit(MyTagsGamePiece& piece)
{
    const auto& tags = piece.value()->tags();
    // An unset list differs from an empty one: unset is skipped, while an empty list is stored and
    // so replaces tags that were there before.
    if (!tags.hasValue()) {
        markSkipped(piece);
        return;
    }
    // The set makes order and repetition irrelevant: a pulled list of b, a, a equals the stored
    // tags a and b and causes no write.
    std::set<std::string> tagSet(tags->begin(), tags->end());
    MyTags stored(piece.key(), piece.userId());
    if (cacherRetrieved(m_session, stored) && stored.tags() == tagSet) {
        return;
    }
    m_session << MyTags(piece.key(), piece.userId(), std::move(tagSet));
    markUpdatedWhen(true, piece);
}

void GamePiecesCacher::PiecesVisitor::visit(MyPlayTimeGamePiece& piece)
{
    // The same narrowed number is compared and written, so storing 90 minutes and then pulling 90
    // again finds an equal row and writes nothing.
    const auto minutes = static_cast<std::uint32_t>(piece.value()->totalPlayTime().count());
    game_tracking::GameTime stored(piece.userId(), piece.key());
    if (cacherRetrieved(m_session, stored) && stored.time() == minutes) {
        return;
    }
    m_session << game_tracking::GameTime(piece.userId(), piece.key(), minutes);
    markUpdatedWhen(true, piece);
}

void GamePiecesCacher::PiecesVisitor::visit(MyLastPlayedDateGamePiece& piece)
{
    const auto date = piece.value()->lastPlayedDate();
    game_tracking::LastPlayedDateEntity stored(piece.userId(), piece.key());
    const bool hasRow = cacherRetrieved(m_session, stored);
    // Only an existing row with the very same date counts as unchanged; a row whose date has since
    // gone must reach the removal below.
    if (hasRow && date.hasValue() && stored.lastPlayedDate() == *date) {
        return;
    }
    if (date.hasValue()) {
        m_session << game_tracking::LastPlayedDateEntity(piece.userId(), piece.key(), *date);
    } else if (hasRow) {
        // The absence of a date is kept as the absence of a row, so the old row is deleted instead
        // of being overwritten.
        stored.remove(m_session);
    }
    markUpdatedWhen(true, piece);
}

void GamePiecesCacher::PiecesVisitor::visit(OriginalGameLinkGamePiece& piece)
{
    const games_db_data::OriginalGameLink link(piece.key(), piece.value()->target());
    // The empty target is only a placeholder until the row has been read into the entity.
    games_db_data::OriginalGameLink stored(piece.key(), fundamentals::nullOpt);
    // Has to be asked before the link is written, because afterwards a row exists in every case
    // and a first link could no longer be told from a repeated one.
    const bool hadRow = stored.exists(m_session);
    const bool differs = hadRow && cacherRetrieved(m_session, stored) && !(stored.target() == link.target());
    m_session << link;
    markUpdatedWhen(!hadRow || differs, piece);
}

void GamePiecesCacher::PiecesVisitor::visit(MyAchievementsGamePiece& piece)
{
    const auto& achievements = piece.value()->achievements();
    fundamentals::language::Language language("en-US");
    // Stored achievements are read for one language, so the first pulled one stands for the whole
    // list. An empty list names no language; the client's is used then, or en-US when no
    // environment is set.
    if (!achievements.empty()) {
        language = achievements.front().language;
    } else if (m_environment.hasValue()) {
        language = m_environment->clientLanguage()();
    }
    // Read before anything is removed, since this list decides below whether the cache changed.
    std::vector<client_base::Achievement> stored = allAchievementsFor(m_session, piece.key(), piece.userId(), language);
    if (achievements.empty()) {
        removeAllAchievementsForKey(m_session, piece.key());
        // Nothing pulled and nothing stored is passed on as not kept; an empty list that replaces
        // stored achievements is a change.
        if (stored.empty()) {
            markSkipped(piece);
        } else {
            markUpdatedWhen(true, piece);
        }
        return;
    }
    // The lists are compared by key. With A, B and C stored, and A unchanged, B changed and D new
    // among the pulled ones, A is left alone, B and D are written and C is removed.
    bool changed = false;
    for (const auto& achievement : achievements) {
        const auto match = std::find_if(stored.begin(), stored.end(), [&achievement](const auto& candidate) {
            return cacherSameAchievementKey(candidate, achievement);
        });
        if (match != stored.end()) {
            // The comparison comes before the erase, which invalidates the iterator.
            const bool equal = *match == achievement;
            // Taken out even when it differs, because whatever stays in this list is removed from
            // the database below, which would undo the new row.
            stored.erase(match);
            if (equal) {
                continue;
            }
        }
        m_session << AchievementSerialization(piece.key(), piece.userId(), achievement);
        changed = true;
    }
    // What is left had no counterpart among the pulled achievements, so its rows are out of date.
    for (const auto& left : stored) {
        AchievementSerialization(piece.key(), piece.userId(), left).remove(m_session);
        changed = true;
    }
    markUpdatedWhen(changed, piece);
}

void GamePiecesCacher::PiecesVisitor::visit(ImagesGamePiece& piece)
{
    const auto images = withoutEmptyImages(piece.value()->images());
    const auto userId = piece.userId();
    // This visit runs before the write lock is taken, so the download request does not hold up
    // other writers. Without an environment the pictures are only compared with what is already
    // stored.
    if (m_environment.hasValue()) {
        m_environment->productImages().fetchAndSerialize(userId, piece.key(), images);
    }
    if (images.empty()) {
        // Only the address is noted, so the piece must live until writeEmptyImages() runs. That
        // function also sets the mark.
        m_emptyImages.push_back(&piece);
        return;
    }
    // After a cache invalidation the stored files are not looked at, and the piece stays unmarked.
    // No path marks an image piece as updated, so its remembered serial number stays 0 and it is
    // never dropped as outdated.
    if (piece.querySource() == data_pieces::DataPieceQuerySource::CacheInvalidation) {
        return;
    }
    const auto resources = website_data::allWebCacheResources(m_session, piece.key(), userId);
    if (resources.empty()) {
        markSkipped(piece);
        return;
    }
    // Every image needs a stored file of the same type whose name occurs in the image's address.
    // With three images and two of them stored, the piece is skipped; with all three stored it
    // stays unmarked and counts as up to date.
    for (const auto& image : images) {
        const bool cached = std::any_of(resources.begin(), resources.end(), [&image](const auto& resource) {
            return resource.type() == image.first && image.second.find(resource.filename()) != std::string::npos;
        });
        if (!cached) {
            // The files are still on their way: the page gets the addresses as they are.
            markSkipped(piece);
            return;
        }
    }
}

void GamePiecesCacher::PiecesVisitor::writeEmptyImages()
{
    for (const ImagesGamePiece* piece : m_emptyImages) {
        // Errors are caught for each release, so one that fails neither stops the others nor ends
        // the transaction they share with the remaining pieces.
        try {
            writeEmptyImagesOf(*piece);
            // Set only once the records are in place; after an error the piece keeps no mark, just
            // like one whose visit threw.
            markSkipped(*piece);
        } catch (const std::exception& error) {
            service_library::Logger::Warning("There was an exception while caching {} game piece. Error: {}",
                                             piece->identifier(), error.what());
        }
    }
    // The addresses must not be used again, as the pieces leave with the results of the call.
    m_emptyImages.clear();
}

void GamePiecesCacher::PiecesVisitor::writeEmptyImagesOf(const ImagesGamePiece& piece)
{
    // A release without pictures is asked again on every load of the library: stored as such
    // already, nothing is removed or written again.
    const auto userId = piece.userId();
    const auto stored = website_data::storedWebCacheOf(m_session, piece.key(), userId);
    if (stored == website_data::StoredWebCache::Empty) {
        return;
    }
    // Only what is there is removed: most releases of a first load have neither records nor a
    // folder, and resolving the folder's path for its removal cost more than all their rows.
    if (m_environment.hasValue()) {
        // The order of the two conditions matters: the folder's path is worked out and checked
        // only when there are no records, since existing records already call for the removal.
        if (stored != website_data::StoredWebCache::None ||
            cacherPathIsTaken(website_data::webCachePathForProduct(m_environment->productImages().webCacheRootPath(),
                                                                   userId, piece.key()))) {
            m_environment->productImages().deleteCached(m_session, userId, piece.key());
        }
    } else if (stored != website_data::StoredWebCache::None) {
        // The folder's location comes from the environment, so without one only the database
        // records can be removed.
        website_data::removeWebCacheResourcesOf(m_session, piece.key(), userId);
    }
    // Written last, so that the removal above cannot take it away again. The next call finds the
    // release stored as empty and returns at the top.
    website_data::storeEmptyWebCache(m_session, piece.key(), userId);
}

}  // namespace tolvan::user_library::internals
