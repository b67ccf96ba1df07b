/*
 * Turns piece identifiers and texts into game piece objects. A table built once per process maps
 * each identifier to a function that constructs the matching class from a release key, and an
 * identifier outside the table becomes an UnknownGamePiece. Both request overloads loop over keys
 * and identifiers and come down to the single-piece createEmpty, the one place where a piece gets
 * its serial number; createFilled then reads a text into the piece. The table is only read once it
 * is built, which is what lets threads share it without a lock.
 */
#include "user_library/internals/GamePieceFactory.h"

#include "data_pieces/DataIds.h"
#include "fundamentals/User.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/DeserializationVisitor.h"
#include "user_library/internals/GamePieceNames.h"

#include <type_traits>
#include <utility>

namespace tolvan::user_library::internals {

// A constructor of one piece class from the key alone: a per-user piece for the empty user, a
// localised one in the unknown language.
template <typename Piece>
std::unique_ptr<GamePiece> gamePieceConstructor(const fundamentals::GameReleaseKey& key)
{
    // The branch is chosen at compile time and the others are not instantiated, so a class needs
    // just the constructor of its own branch. The user test comes first: a class with both bases
    // must be constructible from a key and a user.
    if constexpr (std::is_base_of_v<UserGamePiece, Piece>) {
        return std::make_unique<Piece>(key, fundamentals::UserEmptyId);
    } else if constexpr (std::is_base_of_v<addons::WithLocalization, Piece>) {
        return std::make_unique<Piece>(key, unknownPieceLanguage());
    } else {
        return std::make_unique<Piece>(key);
    }
}

namespace {

template <typename Piece>
void addFactoryEntry(GamePieceFactory::ConstructorTable& table, const std::string& identifier)
{
    // emplace keeps an existing entry, so if an identifier were registered twice the first class
    // would win without an error.
    table.emplace(identifier, &gamePieceConstructor<Piece>);
}

// Every kind but the achievements rank and the cloud saves, which no page asks for by name.
GamePieceFactory::ConstructorTable buildFactoryTable()
{
    // A new kind needs a name declared and defined in GamePieceNames and a line here. Without the
    // line the code still compiles, but the identifier yields an UnknownGamePiece. The compiler
    // cannot check that a class is paired with its own name, since the names are all plain
    // strings.
    GamePieceFactory::ConstructorTable table;
    addFactoryEntry<AddedToLibraryDatesGamePiece>(table, addedToLibraryDatesGamePieceName);
    addFactoryEntry<AllGameReleasesGamePiece>(table, allGameReleasesGamePieceName);
    addFactoryEntry<AvailableFeaturesGamePiece>(table, availableFeaturesGamePieceName);
    addFactoryEntry<AvailableOperationsGamePiece>(table, availableOperationsGamePieceName);
    addFactoryEntry<ChangelogGamePiece>(table, changelogGamePieceName);
    addFactoryEntry<CurrentGameSessionGamePiece>(table, currentGameSessionGamePieceName);
    addFactoryEntry<CurrentVersionGamePiece>(table, currentVersionGamePieceName);
    addFactoryEntry<DelayedUpdateGamePiece>(table, delayedUpdateGamePieceName);
    addFactoryEntry<DiskSizeGamePiece>(table, diskSizeGamePieceName);
    addFactoryEntry<DlcsGamePiece>(table, dlcsGamePieceName);
    addFactoryEntry<ErrorsGamePiece>(table, errorsGamePieceName);
    addFactoryEntry<FeatureSettingsGamePiece>(table, featureSettingsGamePieceName);
    addFactoryEntry<FriendsOwningGamePiece>(table, friendsOwningGamePieceName);
    addFactoryEntry<GoodiesGamePiece>(table, goodiesGamePieceName);
    addFactoryEntry<ImagesGamePiece>(table, imagesGamePieceName);
    addFactoryEntry<InstallationDateGamePiece>(table, installationDateGamePieceName);
    addFactoryEntry<IsDlcGamePiece>(table, isDlcGamePieceName);
    addFactoryEntry<IsVisibleInLibraryGamePiece>(table, isVisibleInLibraryGamePieceName);
    addFactoryEntry<LocalizationsGamePiece>(table, localizationsGamePieceName);
    addFactoryEntry<LocalStateGamePiece>(table, localStateGamePieceName);
    addFactoryEntry<MediaGamePiece>(table, mediaGamePieceName);
    addFactoryEntry<MetaGamePiece>(table, metaGamePieceName);
    addFactoryEntry<MyAchievementsCountGamePiece>(table, myAchievementsCountGamePieceName);
    addFactoryEntry<MyAchievementsGamePiece>(table, myAchievementsGamePieceName);
    addFactoryEntry<MyFriendsActivityGamePiece>(table, myFriendsActivityGamePieceName);
    addFactoryEntry<MyIsHiddenGamePiece>(table, myIsHiddenGamePieceName);
    addFactoryEntry<MyLastPlayedDateGamePiece>(table, myLastPlayedDateGamePieceName);
    addFactoryEntry<MyPlayTimeGamePiece>(table, myPlayTimeGamePieceName);
    addFactoryEntry<MyRatingGamePiece>(table, myRatingGamePieceName);
    addFactoryEntry<MyTagsGamePiece>(table, myTagsGamePieceName);
    addFactoryEntry<OriginalGameLinkGamePiece>(table, originalGameLinkGamePieceName);
    addFactoryEntry<OriginalImagesGamePiece>(table, originalImagesGamePieceName);
    addFactoryEntry<OriginalMetaGamePiece>(table, originalMetaGamePieceName);
    addFactoryEntry<OriginalSortingTitleGamePiece>(table, originalSortingTitleGamePieceName);
    addFactoryEntry<OriginalTitleGamePiece>(table, originalTitleGamePieceName);
    addFactoryEntry<OsCompatibilityGamePiece>(table, osCompatibilityGamePieceName);
    addFactoryEntry<ParentGamePiece>(table, parentGamePieceName);
    addFactoryEntry<PlatformGamePiece>(table, platformGamePieceName);
    addFactoryEntry<PreferredLocalizationGamePiece>(table, preferredLocalizationGamePieceName);
    addFactoryEntry<PriceGamePiece>(table, priceGamePieceName);
    addFactoryEntry<ProductLinksGamePiece>(table, productLinksGamePieceName);
    addFactoryEntry<ReviewScoreGamePiece>(table, reviewScoreGamePieceName);
    addFactoryEntry<SortingTitleGamePiece>(table, sortingTitleGamePieceName);
    addFactoryEntry<StoreFeaturesGamePiece>(table, storeFeaturesGamePieceName);
    addFactoryEntry<StoreImagesGamePiece>(table, storeImagesGamePieceName);
    addFactoryEntry<StoreMediaGamePiece>(table, storeMediaGamePieceName);
    addFactoryEntry<StoreOsCompatibilityGamePiece>(table, storeOsCompatibilityGamePieceName);
    addFactoryEntry<StoreProductStateGamePiece>(table, storeProductStateGamePieceName);
    addFactoryEntry<StoreTagsGamePiece>(table, storeTagsGamePieceName);
    addFactoryEntry<SubscriptionsGamePiece>(table, subscriptionsGamePieceName);
    addFactoryEntry<SummaryGamePiece>(table, summaryGamePieceName);
    addFactoryEntry<TitleGamePiece>(table, titleGamePieceName);
    return table;
}

}  // namespace

const GamePieceFactory::ConstructorTable& GamePieceFactory::constructorTable()
{
    // Built on the first call, and the language guarantees that one thread builds it while others
    // wait. The first call must come after the name constants are set, because the table copies
    // their text as its keys.
    static const ConstructorTable table = buildFactoryTable();
    return table;
}

// Takes a reference to the shared table, so making a factory is cheap after the first one, which
// may have to build the table.
GamePieceFactory::GamePieceFactory() : m_table(constructorTable()) {}

std::unique_ptr<GamePiece> GamePieceFactory::createEmpty(const std::string& identifier,
                                                         const fundamentals::GameReleaseKey& key)
{
    std::unique_ptr<GamePiece> piece;
    const auto found = m_table.find(identifier);
    // The match is exact, including case and spaces: "title" finds TitleGamePiece, while "Title"
    // falls through to an UnknownGamePiece that carries that identifier.
    if (found != m_table.end()) {
        piece = found->second(key);
    } else {
        service_library::Logger::Debug("Unrecognized name '{}' of piece. Will create UnknownGamePiece.", identifier);
        piece = std::make_unique<UnknownGamePiece>(key, identifier);
    }
    // Known and unknown pieces are both numbered here, after construction, so a constructor that
    // throws uses up no number.
    piece->setSerialNumber(data_pieces::nextDataId());
    return piece;
}

std::unique_ptr<GamePiece> GamePieceFactory::createFilled(const std::string& identifier,
                                                          const fundamentals::GameReleaseKey& key,
                                                          const std::string& valueText)
{
    // The piece already has its number when the text is read. If the reading throws, the piece is
    // freed and its number is not given to another one.
    auto piece = createEmpty(identifier, key);
    DeserializationVisitor reader(valueText);
    reader.process(*piece);
    return piece;
}

GamePiecesCollection GamePieceFactory::createEmpty(const GamesPiecesPullRequest& request)
{
    GamePiecesCollection collection;
    // Two keys and three identifiers make six pieces, the three of the first key before those of
    // the second. No keys or no identifiers give an empty collection.
    for (const auto& key : request.gameReleaseKeys) {
        for (const auto& identifier : request.pieceIds) {
            auto piece = createEmpty(identifier, key);
            // Source and log line come before add, which takes the piece over; after the move the
            // pointer is null.
            piece->setQuerySource(request.querySource);
            service_library::Logger::ChannelInfo(gamePiecesOptChannel,
                                                 "GamePiecesOptimization: Piece with GRK '{}' and type '{}' requested.",
                                                 key.str(), identifier);
            collection.add(std::move(piece));
        }
    }
    return collection;
}

GamePiecesCollection GamePieceFactory::create(const GamePiecesPushRequest& request)
{
    GamePiecesCollection collection;
    // Texts for identifiers outside the table are read as well, into UnknownGamePiece objects. The
    // first exception ends the loop and destroys the collection built so far, so the caller gets
    // all the pieces or none. No query source is set on this path.
    for (const auto& [key, texts] : request.valuesToSet) {
        for (const auto& [identifier, text] : texts) {
            collection.add(createFilled(identifier, key, text));
        }
    }
    return collection;
}

}  // namespace tolvan::user_library::internals
