/*
 * Turns queued game-data changes into actions that ask for pieces again. serviceCalls drains the
 * queue and passes each event to gameChanged, which looks up the pieces of every reason in a fixed
 * table and collects them in one of four requests, chosen by requestOfReason. Requests that
 * gathered pieces are then published, each as its own kind of action for all releases of the
 * event. A new reason therefore needs a table entry, and also a case in requestOfReason unless a
 * fill is enough.
 */
#include "user_library/GameDataObserver.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/SingleGameMode.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesActions.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/GamePieceNames.h"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::user_library {

namespace {

using client_base::GameDataChangedReason;
using data_pieces::DataPieceQuerySource;
using ObserverPieceIds = std::vector<std::string>;

// The pieces each change asks for again, by the piece model's names. Built on first use, after the
// names are set, and read-only afterwards.
const std::unordered_map<GameDataChangedReason, ObserverPieceIds>& reasonToPieces()
{
    using namespace internals;
    using R = GameDataChangedReason;
    // The lambda runs once, and the language makes that first run safe against concurrent callers.
    // The table holds its own copies of the names, so a name changed after the first use is not
    // seen here.
    static const std::unordered_map<GameDataChangedReason, ObserverPieceIds> table = [] {
        // Shared by two reasons that ask for the same pieces by different routes:
        // LibraryReleaseDataChanged becomes an update, LocalLibraryReleaseDataChanged an update of
        // externally cached pieces.
        const ObserverPieceIds libraryRelease{
            addedToLibraryDatesGamePieceName, imagesGamePieceName,   isDlcGamePieceName,
            isVisibleInLibraryGamePieceName,  mediaGamePieceName,    metaGamePieceName,
            myIsHiddenGamePieceName,          myRatingGamePieceName, myTagsGamePieceName,
            sortingTitleGamePieceName,        summaryGamePieceName,  titleGamePieceName};
        // Serves both GamesDbBackend and GamesDbInvalidation. Both become updates, but the second
        // one changes the query source of the request to CacheInvalidation.
        const ObserverPieceIds gamesDb{imagesGamePieceName,
                                       isDlcGamePieceName,
                                       isVisibleInLibraryGamePieceName,
                                       mediaGamePieceName,
                                       metaGamePieceName,
                                       originalImagesGamePieceName,
                                       originalMetaGamePieceName,
                                       originalSortingTitleGamePieceName,
                                       originalTitleGamePieceName,
                                       osCompatibilityGamePieceName,
                                       parentGamePieceName,
                                       sortingTitleGamePieceName,
                                       summaryGamePieceName,
                                       titleGamePieceName};
        const ObserverPieceIds productChanged{currentVersionGamePieceName,      localStateGamePieceName,
                                              availableOperationsGamePieceName, featureSettingsGamePieceName,
                                              installationDateGamePieceName,    errorsGamePieceName};
        // Copied before the disk size is added, because ExistingExternalProductStored uses the
        // shorter list: six pieces there, seven for ProductChanged.
        ObserverPieceIds productChangedWithSize = productChanged;
        productChangedWithSize.push_back(diskSizeGamePieceName);
        // A reason without an entry asks for nothing, as gameChanged skips it. Each reason may
        // stand here once; of two entries with the same key the map would keep just one.
        return std::unordered_map<GameDataChangedReason, ObserverPieceIds>{
            {R::AvailableOperationsChanged, {availableOperationsGamePieceName}},
            {R::WebCacheDownloaded, {imagesGamePieceName}},
            {R::WebCacheVerificationFailed, {imagesGamePieceName}},
            {R::LibraryReleaseDataChanged, libraryRelease},
            {R::LocalLibraryReleaseDataChanged, libraryRelease},
            {R::GamesDbBackend, gamesDb},
            {R::GameTimeTracking, {myPlayTimeGamePieceName}},
            {R::GamePlay,
             {myAchievementsCountGamePieceName, myAchievementsGamePieceName, myFriendsActivityGamePieceName,
              myLastPlayedDateGamePieceName, myPlayTimeGamePieceName}},
            {R::Language,
             {metaGamePieceName, myTagsGamePieceName, originalSortingTitleGamePieceName, originalTitleGamePieceName,
              sortingTitleGamePieceName, summaryGamePieceName, titleGamePieceName}},
            {R::Achievement, {myAchievementsGamePieceName, myAchievementsCountGamePieceName}},
            {R::CloudSaves, {cloudSavesGamePieceName, errorsGamePieceName}},
            {R::ExternalPlatform, {localStateGamePieceName, availableOperationsGamePieceName, myPlayTimeGamePieceName}},
            {R::PeriodicInvalidation,
             {imagesGamePieceName, isDlcGamePieceName, isVisibleInLibraryGamePieceName, mediaGamePieceName,
              metaGamePieceName, myAchievementsCountGamePieceName, myAchievementsGamePieceName, myIsHiddenGamePieceName,
              myLastPlayedDateGamePieceName, myPlayTimeGamePieceName, myRatingGamePieceName, myTagsGamePieceName,
              originalImagesGamePieceName, originalMetaGamePieceName, originalSortingTitleGamePieceName,
              originalTitleGamePieceName, sortingTitleGamePieceName, summaryGamePieceName, titleGamePieceName}},
            {R::GenericGameChange,
             {availableOperationsGamePieceName, localStateGamePieceName, osCompatibilityGamePieceName}},
            {R::GamesDbInvalidation, gamesDb},
            {R::ProductOperationResultsChanged, {availableOperationsGamePieceName, errorsGamePieceName}},
            {R::NonGamesDbCacheInvalidation,
             {imagesGamePieceName, mediaGamePieceName, metaGamePieceName, myAchievementsCountGamePieceName,
              myAchievementsGamePieceName, myIsHiddenGamePieceName, myLastPlayedDateGamePieceName,
              myPlayTimeGamePieceName, myRatingGamePieceName, myTagsGamePieceName, sortingTitleGamePieceName,
              summaryGamePieceName, titleGamePieceName}},
            {R::ProductSettingsChanged, {availableOperationsGamePieceName, featureSettingsGamePieceName}},
            {R::ProductChanged, productChangedWithSize},
            {R::OwnershipChanged, {availableOperationsGamePieceName, addedToLibraryDatesGamePieceName}},
            {R::ExternalGameCompatibilityChanged, {osCompatibilityGamePieceName}},
            {R::SubscriptionsChanged, {subscriptionsGamePieceName}},
            {R::LocalSizeChanged, {diskSizeGamePieceName}},
            {R::ExistingExternalProductStored, productChanged},
            {R::GameTouchChanged, {myLastPlayedDateGamePieceName}},
            {R::UpdateDelayChanged, {availableOperationsGamePieceName, delayedUpdateGamePieceName}},
            {R::CacheInvalidationHack, {imagesGamePieceName, metaGamePieceName}},
            {R::ProductApiChanged,
             {changelogGamePieceName, goodiesGamePieceName, preferredLocalizationGamePieceName,
              productLinksGamePieceName, storeFeaturesGamePieceName, storeImagesGamePieceName, storeMediaGamePieceName,
              storeOsCompatibilityGamePieceName, storeProductStateGamePieceName, storeTagsGamePieceName}},
            {R::GameSessionStarted, {availableOperationsGamePieceName, currentGameSessionGamePieceName}},
            {R::GameSessionFinished, {currentGameSessionGamePieceName}},
            {R::GameClosed, {availableOperationsGamePieceName}},
        };
    }();
    return table;
}

// The kind of request a reason's pieces join. Each value corresponds to one request object and one
// action type in gameChanged, so a new value needs both there.
enum class GameDataObserverRequest { Fill, Update, UpdateExternallyCached, UpdateNonGamesDb };

// Chooses the request by the reason alone; which pieces are asked for comes separately from
// reasonToPieces.
GameDataObserverRequest requestOfReason(GameDataChangedReason reason)
{
    using R = GameDataChangedReason;
    // Relies on the declaration order of the enumeration: a reason declared after
    // ProductApiChanged is a fill before the switch is reached, so a case added below for such a
    // reason would have no effect. Reordering the enumerators can change the result as well.
    if (reason > R::ProductApiChanged) {
        return GameDataObserverRequest::Fill;
    }
    switch (reason) {
    case R::WebCacheVerificationFailed:
    case R::LibraryReleaseDataChanged:
    case R::GamesDbBackend:
    case R::GameTimeTracking:
    case R::GamePlay:
    case R::Achievement:
    case R::PeriodicInvalidation:
    case R::GamesDbInvalidation:
    case R::ExternalGameCompatibilityChanged:
    case R::GameTouchChanged:
    case R::CacheInvalidationHack:
    case R::ProductApiChanged:
        return GameDataObserverRequest::Update;
    case R::LocalLibraryReleaseDataChanged:
        return GameDataObserverRequest::UpdateExternallyCached;
    case R::NonGamesDbCacheInvalidation:
        return GameDataObserverRequest::UpdateNonGamesDb;
    // The remaining reasons up to ProductApiChanged are fills too, so a reason forgotten in the
    // cases above gets a fill, not an error.
    default:
        return GameDataObserverRequest::Fill;
    }
}

}  // namespace

GameDataObserver::GameDataObserver(const fundamentals::SingleGameMode& singleGameMode)
    : m_singleGameMode(singleGameMode),
      m_queue(communication::MessageQueuesRegistry::Instance().queue<client_base::GameDataChangedEvent>(
          communication::MessageQueueId::GameDataChanged))
{
}

GameDataObserver::~GameDataObserver() = default;

void GameDataObserver::serviceCalls()
{
    // Locked anew on each call and held through the loop, so the queue cannot go away while it is
    // drained; once it is gone the call does nothing.
    const auto queue = m_queue.lock();
    if (!queue) {
        return;
    }
    // Runs until the queue is empty, so events added meanwhile are still handled in this call.
    // Events are not merged: two events about the same release publish their own actions.
    for (auto event = queue->tryPop(); event.hasValue(); event = queue->tryPop()) {
        gameChanged(*event);
    }
}

void GameDataObserver::gameChanged(const client_base::GameDataChangedEvent& event)
{
    using Request = internals::GamesPiecesPullRequest;
    using R = GameDataChangedReason;
    // One invalidation reason decides the source of the whole update request, including pieces
    // that other reasons put there. For GamePlay together with GamesDbInvalidation, the play time
    // is also asked for as CacheInvalidation, whereas GamePlay alone gives InternalRefresh.
    const bool invalidation =
        event.reasons.count(R::PeriodicInvalidation) != 0 || event.reasons.count(R::GamesDbInvalidation) != 0;
    // All four requests start with the event's releases and no pieces; whether pieces were added
    // later decides if a request is published.
    Request fill{event.gameReleaseKeys, {}, DataPieceQuerySource::InternalQuery};
    Request update{event.gameReleaseKeys,
                   {},
                   invalidation ? DataPieceQuerySource::CacheInvalidation : DataPieceQuerySource::InternalRefresh};
    Request externallyCached{event.gameReleaseKeys, {}, DataPieceQuerySource::ExternalCacheUpdate};
    Request nonGamesDb{event.gameReleaseKeys, {}, DataPieceQuerySource::CacheInvalidation};

    // The logged source is that of the update request, even when the event's reasons lead only to
    // other requests.
    service_library::Logger::ChannelDebug(
        gamePiecesChannel, "GameChanged event occurred: source={}, reasons=[{}], {} GRK(s)=[{}].", update.querySource,
        fmt::join(event.reasons, ", "), event.gameReleaseKeys.size(), fmt::join(event.gameReleaseKeys, ", "));

    const auto& table = reasonToPieces();
    for (const GameDataChangedReason reason : event.reasons) {
        const auto entry = table.find(reason);
        if (entry == table.end()) {
            continue;
        }
        // Points at the request that receives this reason's pieces; the fill is the starting
        // value, so its case has nothing to set.
        Request* target = &fill;
        switch (requestOfReason(reason)) {
        case GameDataObserverRequest::Fill:
            break;
        case GameDataObserverRequest::Update:
            target = &update;
            break;
        case GameDataObserverRequest::UpdateExternallyCached:
            target = &externallyCached;
            break;
        case GameDataObserverRequest::UpdateNonGamesDb:
            target = &nonGamesDb;
            break;
        }
        // Names shared by reasons of the same request merge: Achievement brings two pieces and
        // GamePlay five, but both achievement names are among the five, so the update holds five.
        // There is no merging across requests: with Language and LibraryReleaseDataChanged the
        // title is in both the fill and the update.
        target->pieceIds.insert(entry->second.begin(), entry->second.end());
    }

    // The actions go out in a fixed order, fill first, whatever the order of the reasons. Each
    // request is moved into its action and must not be read afterwards.
    if (!fill.pieceIds.empty()) {
        publishAction(std::make_unique<FillGamePiecesAction>(std::move(fill)));
    }
    if (!update.pieceIds.empty()) {
        publishAction(std::make_unique<UpdateGamePiecesAction>(std::move(update)));
    }
    // Single-game mode drops only this request; the other three are published in either mode.
    if (!externallyCached.pieceIds.empty() && !m_singleGameMode.enabled) {
        publishAction(std::make_unique<UpdateExternallyCachedGamePiecesAction>(std::move(externallyCached)));
    }
    // Kept apart from the update request although both can carry the CacheInvalidation source,
    // because the action type differs. An event with PeriodicInvalidation and
    // NonGamesDbCacheInvalidation publishes both actions, each with its own pieces.
    if (!nonGamesDb.pieceIds.empty()) {
        publishAction(std::make_unique<UpdateNonGamesDbGamePiecesAction>(std::move(nonGamesDb)));
    }
}

}  // namespace tolvan::user_library
