/*
 * Refreshes or deletes cached game pieces on request. A refresh downloads nothing here:
 * updateCachedGamesFromBackends reads the cached release keys from the database and hands them to
 * updateSelectedCacheFromBackends, which only places an event in the GameDataChanged queue, so the
 * pulling starts when GameDataObserver drains that queue. wipeSelectedCache takes no part in this
 * and works directly on the database in its own session.
 */
#include "user_library/CacheManagement.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceStorage.h"
#include "website_data/ProductImagesManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace tolvan::user_library::cache_management {

using client_base::GameDataChangedReason;
using service_library::Logger;

void updateSelectedCacheFromBackends(const std::set<fundamentals::GameReleaseKey>& releaseKeys)
{
    try {
        Logger::Info("Starting forced update of selected cached game pieces for: [{}]", fmt::join(releaseKeys, ", "));
        const auto queue = communication::MessageQueuesRegistry::Instance()
                               .queue<client_base::GameDataChangedEvent>(communication::MessageQueueId::GameDataChanged)
                               .lock();
        if (!queue) {
            return;
        }
        // In GameDataObserver these four reasons all lead to the update request, so the event ends
        // as one UpdateGamePiecesAction with the union of their pieces.
        queue->emplace(releaseKeys, std::set<GameDataChangedReason>{GameDataChangedReason::GamePlay,
                                                                    GameDataChangedReason::GamesDbBackend,
                                                                    GameDataChangedReason::LibraryReleaseDataChanged,
                                                                    GameDataChangedReason::ProductApiChanged});
    } catch (const std::exception& error) {
        Logger::Error("Unable to update selected cache from backend! {}", error.what());
    }
}

void updateCachedGamesFromBackends(const fundamentals::language::Language& language)
{
    std::set<fundamentals::GameReleaseKey> releaseKeys;
    try {
        product_storage::tolvan_db::TolvanDb database("::updateCachedGamesFromBackends");
        releaseKeys = internals::allCachedGrks(database.session(), language);
        // Released inside the try, so an error raised here is logged too and no update is queued.
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Unable to read the cached games to update them from backend! {}", error.what());
        return;
    }
    // Without this check an event naming no release would be queued.
    if (releaseKeys.empty()) {
        Logger::Info("There are no cached games to update from backend.");
        return;
    }
    updateSelectedCacheFromBackends(releaseKeys);
}

void wipeSelectedCache(const unsigned long long& userId, const fundamentals::GameReleaseKey& releaseKey,
                       const website_data::ProductImagesManagerInterface& imagesManager,
                       const std::vector<std::string>& pieceIds)
{
    Logger::Info("Starting deletion of cache of selected cached release: {}", releaseKey);
    product_storage::tolvan_db::TolvanDb database("::wipeSelectedCache");
    for (const std::string& pieceId : pieceIds) {
        internals::removePieceIfExists(database.session(), userId, releaseKey, pieceId);
    }
    // The images are deleted once through the same session, even if the list names them twice.
    if (std::find(pieceIds.begin(), pieceIds.end(), internals::imagesGamePieceName) != pieceIds.end()) {
        imagesManager.deleteCached(database.session(), userId, releaseKey);
    }
    // Reached only when no deletion threw; an exception leaves the function before this call.
    database.release();
}

}  // namespace tolvan::user_library::cache_management
