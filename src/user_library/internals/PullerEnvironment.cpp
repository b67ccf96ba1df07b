/*
 * Stores the services that pullers ask for and supplies the one accessor that does work of its
 * own. That accessor returns a function which reads a user's release keys from the main database
 * anew on each call.
 */
#include "user_library/internals/PullerEnvironment.h"

#include "product_management/InstalledProduct.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/LibraryRelease.h"

#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

// The web cache downloader and the executor get no members of their own; they are used to build
// m_productImages. The last two arguments are unwrapped with function(), so the accessors can
// return the providers without the NonEmptyFunction type.
PullerEnvironment::PullerEnvironment(
    scheduling::SubSystemControllerInterface& subSystemController, http::AuthenticatedRequestSender& sender,
    fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&> externalPlatformsController,
    InstalledProductsFiller installedProductsFiller, AutoUpdatesEnabledFiller autoUpdatesEnabledFiller,
    const game_tracking::GameTrackerInterface& gameTracker,
    website_data::WebCacheDownloaderInterface& webCacheDownloader, scheduling::OperationExecutor& executor,
    cloud_storage::CloudSavesSynchronizerInterface& cloudSavesSynchronizer,
    authentication::UserOnlineState& onlineState, UserIdProvider userIdProvider,
    const scheduling::JobStateMonitorInterface& jobStateMonitor, GamePieceSynthesizerInterface& gamePieceSynthesizer,
    NonEmptyFunction<fundamentals::language::Language()> clientLanguage,
    NonEmptyFunction<fundamentals::Optional<website_data::StoreLocale>()> storeLocaleProvider)
    : m_subSystemController(subSystemController), m_sender(sender),
      m_externalPlatformsController(externalPlatformsController),
      m_installedProductsFiller(std::move(installedProductsFiller)),
      m_autoUpdatesEnabledFiller(std::move(autoUpdatesEnabledFiller)), m_gameTracker(gameTracker),
      m_productImages(webCacheDownloader, executor), m_cloudSavesSynchronizer(cloudSavesSynchronizer),
      m_onlineState(onlineState), m_userIdProvider(std::move(userIdProvider)), m_jobStateMonitor(jobStateMonitor),
      m_gamePieceSynthesizer(gamePieceSynthesizer), m_clientLanguage(clientLanguage.function()),
      m_storeLocaleProvider(storeLocaleProvider.function())
{
}

PullerEnvironmentInterface::OwnedProductsFiller PullerEnvironment::ownedProductsFiller()
{
    // Captures nothing, so the returned function does not depend on the lifetime of this
    // environment.
    return [](unsigned long long userId) {
        std::vector<fundamentals::GameReleaseKey> keys;
        // Returns the empty list before a connection is opened.
        if (userId == 0) {
            return keys;
        }
        product_storage::tolvan_db::TolvanDb database("PullerEnvironment::ownedProductsFiller");
        for (const auto& release : sql_fundamentals::allLibraryReleasesFor(database.session(), userId)) {
            keys.push_back(release.key());
        }
        // Comes after the last use of the session; the keys are already in the vector, so the
        // result does not need the connection. If the query throws, the exception reaches the
        // caller and no partial list is returned.
        database.release();
        return keys;
    };
}

}  // namespace tolvan::user_library::internals
