/*
 * Defines the identifier text of each kind of game piece, one constant per kind. The piece factory
 * uses these texts as the keys of its table, and the cache keeps them as the types of its rows, so
 * they are data as well as code. Including the header matters: a const at namespace scope is
 * otherwise private to its source file, and the extern declarations are what let other files link
 * to these.
 */
#include "user_library/internals/GamePieceNames.h"

namespace tolvan::user_library::internals {

// Has no entry in the factory's table, so asking the factory for "achievementsRank" gives an
// UnknownGamePiece.
const std::string achievementsRankGamePieceName = "achievementsRank";
// Changing a text from here on cuts off the rows cached under the old one. Keep the texts free of
// spaces at either end: the stored row trims its type, but the factory looks an identifier up as
// given.
const std::string addedToLibraryDatesGamePieceName = "addedToLibraryDates";
const std::string allGameReleasesGamePieceName = "allGameReleases";
const std::string availableFeaturesGamePieceName = "availableFeatures";
const std::string availableOperationsGamePieceName = "availableOperations";
const std::string changelogGamePieceName = "changelog";
const std::string currentGameSessionGamePieceName = "currentGameSession";
const std::string currentVersionGamePieceName = "currentVersion";
const std::string delayedUpdateGamePieceName = "delayedUpdate";
const std::string diskSizeGamePieceName = "diskSize";
const std::string dlcsGamePieceName = "dlcs";
const std::string errorsGamePieceName = "errors";
const std::string featureSettingsGamePieceName = "featureSettings";
const std::string friendsOwningGamePieceName = "friendsOwning";
const std::string goodiesGamePieceName = "goodies";
const std::string imagesGamePieceName = "images";
const std::string installationDateGamePieceName = "installationDate";
const std::string isDlcGamePieceName = "isDlc";
const std::string isVisibleInLibraryGamePieceName = "isVisibleInLibrary";
const std::string localizationsGamePieceName = "localizations";
const std::string localStateGamePieceName = "localState";
const std::string mediaGamePieceName = "media";
const std::string metaGamePieceName = "meta";
const std::string myAchievementsCountGamePieceName = "myAchievementsCount";
const std::string myAchievementsGamePieceName = "myAchievements";
const std::string myFriendsActivityGamePieceName = "myFriendsActivity";
const std::string myIsHiddenGamePieceName = "myIsHidden";
const std::string myLastPlayedDateGamePieceName = "myLastPlayedDate";
const std::string myPlayTimeGamePieceName = "myPlayTime";
const std::string myRatingGamePieceName = "myRating";
const std::string myTagsGamePieceName = "myTags";
// The names beginning with original or store are kinds of their own: "images", "originalImages"
// and "storeImages" lead to three different classes.
const std::string originalGameLinkGamePieceName = "originalGameLink";
const std::string originalImagesGamePieceName = "originalImages";
const std::string originalMetaGamePieceName = "originalMeta";
const std::string originalSortingTitleGamePieceName = "originalSortingTitle";
const std::string originalTitleGamePieceName = "originalTitle";
const std::string osCompatibilityGamePieceName = "osCompatibility";
const std::string parentGamePieceName = "parent";
const std::string platformGamePieceName = "platform";
const std::string preferredLocalizationGamePieceName = "preferredLocalization";
const std::string priceGamePieceName = "price";
const std::string productLinksGamePieceName = "productLinks";
const std::string reviewScoreGamePieceName = "reviewScore";
const std::string sortingTitleGamePieceName = "sortingTitle";
const std::string storeFeaturesGamePieceName = "storeFeatures";
const std::string storeImagesGamePieceName = "storeImages";
const std::string storeMediaGamePieceName = "storeMedia";
const std::string storeOsCompatibilityGamePieceName = "storeOsCompatibility";
const std::string storeProductStateGamePieceName = "storeProductState";
const std::string storeTagsGamePieceName = "storeTags";
const std::string subscriptionsGamePieceName = "subscriptions";
const std::string summaryGamePieceName = "summary";
const std::string titleGamePieceName = "title";
// Like the achievements rank, left out of the factory's table.
const std::string cloudSavesGamePieceName = "cloudSaves";

}  // namespace tolvan::user_library::internals
