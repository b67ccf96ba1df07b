/*
 * Hands a fixed set of services to the pullers through one interface. The constructor fills the
 * members and the inline accessors return them unchanged, while ownedProductsFiller() builds its
 * function when called. Services come back as references, callbacks as values.
 */
#pragma once

#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/NonEmptyFunction.h"
#include "website_data/ProductImagesManager.h"

namespace tolvan::website_data {
// A declaration is enough, because the constructor takes the downloader by reference.
class WebCacheDownloaderInterface;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library::internals {

// The game-piece scheduler's services for its pullers. Holds references to services that outlive
// it and owns the product images manager; unchanged after construction, so any thread may read it.
class PullerEnvironment : public PullerEnvironmentInterface {
public:
    // Fillers and providers are taken by value and become part of the environment, whereas the
    // services behind references are not copied.
    PullerEnvironment(
        scheduling::SubSystemControllerInterface& subSystemController, http::AuthenticatedRequestSender& sender,
        fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&> externalPlatformsController,
        InstalledProductsFiller installedProductsFiller, AutoUpdatesEnabledFiller autoUpdatesEnabledFiller,
        const game_tracking::GameTrackerInterface& gameTracker,
        website_data::WebCacheDownloaderInterface& webCacheDownloader, scheduling::OperationExecutor& executor,
        cloud_storage::CloudSavesSynchronizerInterface& cloudSavesSynchronizer,
        authentication::UserOnlineState& onlineState, UserIdProvider userIdProvider,
        const scheduling::JobStateMonitorInterface& jobStateMonitor,
        GamePieceSynthesizerInterface& gamePieceSynthesizer,
        NonEmptyFunction<fundamentals::language::Language()> clientLanguage,
        NonEmptyFunction<fundamentals::Optional<website_data::StoreLocale>()> storeLocaleProvider);

    http::AuthenticatedRequestSender& sender() override { return m_sender; }
    authentication::UserOnlineState& onlineState() override { return m_onlineState; }
    // Returned by value, like the other providers and fillers, so a puller can keep its own copy
    // and call it later.
    LanguageProvider clientLanguage() const override { return m_clientLanguage; }
    StoreLocaleProvider storeLocaleProvider() const override { return m_storeLocaleProvider; }
    scheduling::SubSystemControllerInterface& subSystemController() override { return m_subSystemController; }
    // May be empty, so callers have to check before using the controller. Copying the optional
    // copies the reference, not the controller.
    fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&>
    externalPlatformsController() const override
    {
        return m_externalPlatformsController;
    }
    InstalledProductsFiller installedProductsFiller() override { return m_installedProductsFiller; }
    AutoUpdatesEnabledFiller autoUpdatesEnabledFiller() override { return m_autoUpdatesEnabledFiller; }
    const game_tracking::GameTrackerInterface& gameTracker() const override { return m_gameTracker; }
    // The manager belongs to this environment, so the reference is valid only as long as the
    // environment exists; the other references lead to services owned elsewhere.
    website_data::ProductImagesManager& productImages() override { return m_productImages; }
    cloud_storage::CloudSavesSynchronizerInterface& cloudSavesSynchronizer() override
    {
        return m_cloudSavesSynchronizer;
    }
    UserIdProvider userIdProvider() override { return m_userIdProvider; }
    // Reads the user's library from the main database on a connection of its own, so that any
    // puller thread may call it whatever its own connection holds; user id 0 owns nothing.
    OwnedProductsFiller ownedProductsFiller() override;
    const scheduling::JobStateMonitorInterface& jobStateMonitor() override { return m_jobStateMonitor; }
    GamePieceSynthesizerInterface& gamePieceSynthesizer() override { return m_gamePieceSynthesizer; }

private:
    // Members are initialised in the order declared here, whatever the order in the constructor's
    // list, so keep the two alike. The reference members cannot be rebound, which also rules out
    // assigning one environment to another.
    scheduling::SubSystemControllerInterface& m_subSystemController;
    http::AuthenticatedRequestSender& m_sender;
    fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&> m_externalPlatformsController;
    InstalledProductsFiller m_installedProductsFiller;
    AutoUpdatesEnabledFiller m_autoUpdatesEnabledFiller;
    const game_tracking::GameTrackerInterface& m_gameTracker;
    // Held by value, which is why its full header is included above instead of a forward
    // declaration.
    website_data::ProductImagesManager m_productImages;
    cloud_storage::CloudSavesSynchronizerInterface& m_cloudSavesSynchronizer;
    authentication::UserOnlineState& m_onlineState;
    UserIdProvider m_userIdProvider;
    const scheduling::JobStateMonitorInterface& m_jobStateMonitor;
    GamePieceSynthesizerInterface& m_gamePieceSynthesizer;
    // This and the next member hold what function() returned at construction, not the wrappers
    // that were passed in.
    LanguageProvider m_clientLanguage;
    StoreLocaleProvider m_storeLocaleProvider;
};

}  // namespace tolvan::user_library::internals
