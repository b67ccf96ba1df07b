/*
 * Gives the concrete game pieces the three things a generic holder cannot supply: how they are
 * built, the name they answer to, and the visitor overload they reach. A constructor hands the
 * release key, and where needed a user id or a language, to the base classes. After that, code
 * holding only a GamePiece can ask for identifier() or call accept(), and accept() passes the
 * piece back to the visitor under its own concrete type. The names are shared constants, except in
 * UnknownGamePiece, which carries its own text. MediaGamePiece is the one class here that also
 * changes when a piece counts as filled.
 */
#include "user_library/internals/JsonGamePieces.h"

#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"

#include <utility>

namespace tolvan::user_library::internals {

// The key comes in by value and is moved on, so a caller that passes a temporary or a moved key
// pays for no copy. After the base initialiser runs the parameter is moved from, so code added to
// the body must not read it.
AchievementsRankGamePiece::AchievementsRankGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

// Returns a reference, not a copy, so the constant behind it has to be a std::string object that
// outlives the callers' use of it. Turning it into a character literal would bind the reference to
// a temporary that dies on return.
const std::string& AchievementsRankGamePiece::identifier() const
{
    return achievementsRankGamePieceName;
}

// First half of a double dispatch: the virtual call finds the concrete class, then the overload of
// visit is picked at compile time from the type of *this. The body looks the same in each class
// but cannot move up to GamePiece, where *this would be a plain GamePiece and the concrete type
// would be lost.
void AchievementsRankGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

AllGameReleasesGamePiece::AllGameReleasesGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& AllGameReleasesGamePiece::identifier() const
{
    return allGameReleasesGamePieceName;
}

// Not const, so *this is passed as a modifiable piece: a visit overload may take it by non-const
// reference and fill it through setValue. Nothing is caught here, so an exception thrown by the
// visitor reaches the caller of accept.
void AllGameReleasesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

AvailableOperationsGamePiece::AvailableOperationsGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key))
{
}

const std::string& AvailableOperationsGamePiece::identifier() const
{
    return availableOperationsGamePieceName;
}

void AvailableOperationsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

ChangelogGamePiece::ChangelogGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& ChangelogGamePiece::identifier() const
{
    return changelogGamePieceName;
}

void ChangelogGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

CurrentGameSessionGamePiece::CurrentGameSessionGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key))
{
}

const std::string& CurrentGameSessionGamePiece::identifier() const
{
    return currentGameSessionGamePieceName;
}

void CurrentGameSessionGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

CurrentVersionGamePiece::CurrentVersionGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& CurrentVersionGamePiece::identifier() const
{
    return currentVersionGamePieceName;
}

void CurrentVersionGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

DelayedUpdateGamePiece::DelayedUpdateGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& DelayedUpdateGamePiece::identifier() const
{
    return delayedUpdateGamePieceName;
}

void DelayedUpdateGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

DlcsGamePiece::DlcsGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

// Dlcs and all-releases pieces take the same type of value, so the name returned here and the
// concrete class are what tell the two apart.
const std::string& DlcsGamePiece::identifier() const
{
    return dlcsGamePieceName;
}

void DlcsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

ErrorsGamePiece::ErrorsGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& ErrorsGamePiece::identifier() const
{
    return errorsGamePieceName;
}

void ErrorsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

// The user id goes to UserGamePiece together with the key. Its default of 0 is written in the
// class declaration only, because C++ does not allow a default argument to be repeated in the
// definition.
FeatureSettingsGamePiece::FeatureSettingsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& FeatureSettingsGamePiece::identifier() const
{
    return featureSettingsGamePieceName;
}

// The visitor receives the piece as a FeatureSettingsGamePiece, not as a UserGamePiece, so an
// overload written for this exact class wins over one written for a base class.
void FeatureSettingsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

FriendsOwningGamePiece::FriendsOwningGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& FriendsOwningGamePiece::identifier() const
{
    return friendsOwningGamePieceName;
}

void FriendsOwningGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

GoodiesGamePiece::GoodiesGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& GoodiesGamePiece::identifier() const
{
    return goodiesGamePieceName;
}

void GoodiesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

InstallationDateGamePiece::InstallationDateGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& InstallationDateGamePiece::identifier() const
{
    return installationDateGamePieceName;
}

void InstallationDateGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

LocalizationsGamePiece::LocalizationsGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& LocalizationsGamePiece::identifier() const
{
    return localizationsGamePieceName;
}

void LocalizationsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

LocalStateGamePiece::LocalStateGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

// Read this constant's name with care when copying a block: a wrong but existing constant still
// compiles, and the piece would then answer to another kind's name.
const std::string& LocalStateGamePiece::identifier() const
{
    return localStateGamePieceName;
}

void LocalStateGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

MediaGamePiece::MediaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

// The store's media piece holds the same MediaValue type but returns a different constant, so the
// two stay separate pieces of one release.
const std::string& MediaGamePiece::identifier() const
{
    return mediaGamePieceName;
}

void MediaGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

// Overrides the answer inherited through UserGamePiece and goes straight to the one in GamePiece,
// which leaves the user id out of the question. Removing this override would bring back the
// UserGamePiece rule for media.
bool MediaGamePiece::hasValue() const
{
    // The qualified name turns off virtual dispatch. A bare hasValue() would call this same
    // override again and recurse without end.
    return GamePiece::hasValue();
}

// Built for a release and a user, unlike AchievementsRankGamePiece, which is built from the
// release key alone.
MyAchievementsCountGamePiece::MyAchievementsCountGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyAchievementsCountGamePiece::identifier() const
{
    return myAchievementsCountGamePieceName;
}

void MyAchievementsCountGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

MyFriendsActivityGamePiece::MyFriendsActivityGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyFriendsActivityGamePiece::identifier() const
{
    return myFriendsActivityGamePieceName;
}

void MyFriendsActivityGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

OriginalImagesGamePiece::OriginalImagesGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& OriginalImagesGamePiece::identifier() const
{
    return originalImagesGamePieceName;
}

void OriginalImagesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

OriginalMetaGamePiece::OriginalMetaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& OriginalMetaGamePiece::identifier() const
{
    return originalMetaGamePieceName;
}

void OriginalMetaGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

OriginalSortingTitleGamePiece::OriginalSortingTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

// The sorting title and the title have the same constructor and setter signatures, so a mix-up of
// their two constants would not be noticed by the compiler.
const std::string& OriginalSortingTitleGamePiece::identifier() const
{
    return originalSortingTitleGamePieceName;
}

void OriginalSortingTitleGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

OriginalTitleGamePiece::OriginalTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& OriginalTitleGamePiece::identifier() const
{
    return originalTitleGamePieceName;
}

void OriginalTitleGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

OsCompatibilityGamePiece::OsCompatibilityGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& OsCompatibilityGamePiece::identifier() const
{
    return osCompatibilityGamePieceName;
}

void OsCompatibilityGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

ParentGamePiece::ParentGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& ParentGamePiece::identifier() const
{
    return parentGamePieceName;
}

void ParentGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

PlatformGamePiece::PlatformGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& PlatformGamePiece::identifier() const
{
    return platformGamePieceName;
}

void PlatformGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

// Two independent bases are set up here: GamePiece gets the key and WithLocalization gets the
// language. They are initialised in the order the class lists them, whatever the order written
// here, and neither argument depends on the other.
PreferredLocalizationGamePiece::PreferredLocalizationGamePiece(fundamentals::GameReleaseKey key,
                                                               fundamentals::language::Language language)
    : GamePiece(std::move(key)), WithLocalization(language)
{
}

const std::string& PreferredLocalizationGamePiece::identifier() const
{
    return preferredLocalizationGamePieceName;
}

// With two base classes the exact type matters even more: a visitor offering overloads for both
// bases but none for this class would make the call ambiguous.
void PreferredLocalizationGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

PriceGamePiece::PriceGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& PriceGamePiece::identifier() const
{
    return priceGamePieceName;
}

void PriceGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

ProductLinksGamePiece::ProductLinksGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& ProductLinksGamePiece::identifier() const
{
    return productLinksGamePieceName;
}

void ProductLinksGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

ReviewScoreGamePiece::ReviewScoreGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& ReviewScoreGamePiece::identifier() const
{
    return reviewScoreGamePieceName;
}

void ReviewScoreGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

// The language is given at construction, since setValue takes only the features and has no
// language parameter. Features in another language therefore call for a piece built with that
// language.
StoreFeaturesGamePiece::StoreFeaturesGamePiece(fundamentals::GameReleaseKey key,
                                               fundamentals::language::Language language)
    : GamePiece(std::move(key)), WithLocalization(language)
{
}

const std::string& StoreFeaturesGamePiece::identifier() const
{
    return storeFeaturesGamePieceName;
}

void StoreFeaturesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

StoreImagesGamePiece::StoreImagesGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& StoreImagesGamePiece::identifier() const
{
    return storeImagesGamePieceName;
}

void StoreImagesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

StoreMediaGamePiece::StoreMediaGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& StoreMediaGamePiece::identifier() const
{
    return storeMediaGamePieceName;
}

void StoreMediaGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

// Kept apart from OsCompatibilityGamePiece, though both accept the same two kinds of input; they
// share no base beyond GamePiece, so a change to one setter does not carry over to the other.
StoreOsCompatibilityGamePiece::StoreOsCompatibilityGamePiece(fundamentals::GameReleaseKey key)
    : GamePiece(std::move(key))
{
}

const std::string& StoreOsCompatibilityGamePiece::identifier() const
{
    return storeOsCompatibilityGamePieceName;
}

void StoreOsCompatibilityGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

StoreProductStateGamePiece::StoreProductStateGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& StoreProductStateGamePiece::identifier() const
{
    return storeProductStateGamePieceName;
}

void StoreProductStateGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

// As with the store features, the language belongs to the piece and not to the list of tags handed
// over later.
StoreTagsGamePiece::StoreTagsGamePiece(fundamentals::GameReleaseKey key, fundamentals::language::Language language)
    : GamePiece(std::move(key)), WithLocalization(language)
{
}

const std::string& StoreTagsGamePiece::identifier() const
{
    return storeTagsGamePieceName;
}

void StoreTagsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

// Both arguments are taken by value and moved. Inside the initialiser list, identifier means the
// parameter, which hides the method of the same name. The text is stored as given: a piece built
// with "abc" answers "abc" from identifier().
UnknownGamePiece::UnknownGamePiece(fundamentals::GameReleaseKey key, std::string identifier)
    : GamePiece(std::move(key)), m_identifier(std::move(identifier))
{
}

// The reference points into this object, not at a shared constant, so it is valid only as long as
// the piece lives. A caller that keeps the name longer has to copy it.
const std::string& UnknownGamePiece::identifier() const
{
    return m_identifier;
}

// All unknown kinds arrive at one visit overload, whatever their text, so a visitor that wants to
// tell them apart has to look at identifier().
void UnknownGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

}  // namespace tolvan::user_library::internals
