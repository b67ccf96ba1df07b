#include "user_library/internals/PullerEnvironment.h"

#include "product_management/InstalledProduct.h"

#include <utility>

namespace tolvan::user_library::internals {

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

}  // namespace tolvan::user_library::internals
