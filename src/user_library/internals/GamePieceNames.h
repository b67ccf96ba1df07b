/*
 * Declares the shared identifier constants through which the factory and other code name a kind of
 * game piece without repeating its text. Each is a single object for the whole program, defined in
 * GamePieceNames.cpp, so a text is changed in one place. Building a std::string can take code that
 * runs at load time, and the order of such code across source files is not fixed, which is the
 * reason for the rule on reading them below.
 */
#pragma once

#include <string>

namespace tolvan::user_library::internals {

// The identifiers of the kinds of game piece: what the pages ask for and what the cache keeps.
// Set while the program loads; an object built while the program loads must not read them.
extern const std::string achievementsRankGamePieceName;
// From here to the title, each name has an entry in the factory's table. A name that is declared
// but not defined compiles and fails at link time, once something uses it.
extern const std::string addedToLibraryDatesGamePieceName;
extern const std::string allGameReleasesGamePieceName;
extern const std::string availableFeaturesGamePieceName;
extern const std::string availableOperationsGamePieceName;
extern const std::string changelogGamePieceName;
extern const std::string currentGameSessionGamePieceName;
extern const std::string currentVersionGamePieceName;
extern const std::string delayedUpdateGamePieceName;
extern const std::string diskSizeGamePieceName;
extern const std::string dlcsGamePieceName;
extern const std::string errorsGamePieceName;
extern const std::string featureSettingsGamePieceName;
extern const std::string friendsOwningGamePieceName;
extern const std::string goodiesGamePieceName;
extern const std::string imagesGamePieceName;
extern const std::string installationDateGamePieceName;
extern const std::string isDlcGamePieceName;
extern const std::string isVisibleInLibraryGamePieceName;
extern const std::string localizationsGamePieceName;
extern const std::string localStateGamePieceName;
extern const std::string mediaGamePieceName;
extern const std::string metaGamePieceName;
extern const std::string myAchievementsCountGamePieceName;
extern const std::string myAchievementsGamePieceName;
extern const std::string myFriendsActivityGamePieceName;
extern const std::string myIsHiddenGamePieceName;
extern const std::string myLastPlayedDateGamePieceName;
extern const std::string myPlayTimeGamePieceName;
extern const std::string myRatingGamePieceName;
extern const std::string myTagsGamePieceName;
extern const std::string originalGameLinkGamePieceName;
extern const std::string originalImagesGamePieceName;
extern const std::string originalMetaGamePieceName;
extern const std::string originalSortingTitleGamePieceName;
extern const std::string originalTitleGamePieceName;
extern const std::string osCompatibilityGamePieceName;
extern const std::string parentGamePieceName;
extern const std::string platformGamePieceName;
extern const std::string preferredLocalizationGamePieceName;
extern const std::string priceGamePieceName;
extern const std::string productLinksGamePieceName;
extern const std::string reviewScoreGamePieceName;
extern const std::string sortingTitleGamePieceName;
extern const std::string storeFeaturesGamePieceName;
extern const std::string storeImagesGamePieceName;
extern const std::string storeMediaGamePieceName;
extern const std::string storeOsCompatibilityGamePieceName;
extern const std::string storeProductStateGamePieceName;
extern const std::string storeTagsGamePieceName;
extern const std::string subscriptionsGamePieceName;
extern const std::string summaryGamePieceName;
extern const std::string titleGamePieceName;
// Without an entry in the factory's table, as is the achievements rank at the top; both names can
// still be used directly, for example as the type of a cached row.
extern const std::string cloudSavesGamePieceName;

}  // namespace tolvan::user_library::internals
