/*
 * Wraps a platform so that the guarded calls check the calling thread before they are passed on.
 * Each guarded method is generated by one macro: it verifies first and then forwards to the owned
 * platform. The few unguarded methods are written out by hand and skip the check.
 */
#include "external_platforms_fundamentals/PlatformInterfaceThreadGuard.h"

#include <fmt/format.h>

namespace tolvan::external_platforms_fundamentals {

// The platform must not be null, since its channel name is read here. That read goes through
// m_platform, not the moved-from parameter, and relies on m_platform being declared before
// m_logChannelName.
PlatformInterfaceThreadGuard::PlatformInterfaceThreadGuard(std::unique_ptr<PlatformInterface> platform)
    : m_platform(std::move(platform)), m_logChannelName(m_platform->logChannelName())
{
}

void PlatformInterfaceThreadGuard::verify(const char* operation) const
{
    // The text is built on every guarded call, also when the check passes, so the platform's
    // name() runs on the calling thread before that thread is verified.
    m_guard.verifyThread(fmt::format("{} Platform::{}()", m_platform->name(), operation));
}

const std::string& PlatformInterfaceThreadGuard::name() const
{
    return m_platform->name();
}

// The inherited hasFeature() is answered through this method, so it is unguarded too.
Feature PlatformInterfaceThreadGuard::supportedFeatures() const
{
    return m_platform->supportedFeatures();
}

const fundamentals::SupportedPlatform& PlatformInterfaceThreadGuard::platform() const
{
    return m_platform->platform();
}

const std::string& PlatformInterfaceThreadGuard::logChannelName() const
{
    return m_logChannelName;
}

LocalGamesImporter& PlatformInterfaceThreadGuard::localGamesImporter()
{
    return m_platform->localGamesImporter();
}

// The method name doubles as the text for the check: chat becomes "<platform name>
// Platform::chat()". Verifying has to come first, so that a refused call throws before the
// platform is touched.
#define TOLVAN_GUARDED_PLATFORM_CALL(Result, operation)                                                                \
    Result PlatformInterfaceThreadGuard::operation()                                                                   \
    {                                                                                                                  \
        verify(#operation);                                                                                            \
        return m_platform->operation();                                                                                \
    }

// Only fetching a feature object is checked here; calls made on the returned reference do not come
// back through this class. For processData the macro returns a void expression, which C++ allows.
TOLVAN_GUARDED_PLATFORM_CALL(AchievementsImporter&, achievementsImporter)
TOLVAN_GUARDED_PLATFORM_CALL(Authentication&, authentication)
TOLVAN_GUARDED_PLATFORM_CALL(Chat&, chat)
TOLVAN_GUARDED_PLATFORM_CALL(FriendsImporter&, friendsImporter)
TOLVAN_GUARDED_PLATFORM_CALL(GameInstaller&, gameInstaller)
TOLVAN_GUARDED_PLATFORM_CALL(GameLauncher&, gameLauncher)
TOLVAN_GUARDED_PLATFORM_CALL(GameLibrarySettingsImporter&, gameLibrarySettingsImporter)
TOLVAN_GUARDED_PLATFORM_CALL(GameTimeImporter&, gameTimeImporter)
TOLVAN_GUARDED_PLATFORM_CALL(GameUninstaller&, gameUninstaller)
TOLVAN_GUARDED_PLATFORM_CALL(LocalSizeImporter&, localSizeImporter)
TOLVAN_GUARDED_PLATFORM_CALL(OsCompatibilityImporter&, osCompatibilityImporter)
TOLVAN_GUARDED_PLATFORM_CALL(OwnedGamesImporter&, ownedGamesImporter)
TOLVAN_GUARDED_PLATFORM_CALL(PlatformClientKiller&, platformClientKiller)
TOLVAN_GUARDED_PLATFORM_CALL(PlatformClientLauncher&, platformClientLauncher)
TOLVAN_GUARDED_PLATFORM_CALL(PresenceImporter&, presenceImporter)
TOLVAN_GUARDED_PLATFORM_CALL(SubscriptionGamesImporter&, subscriptionGamesImporter)
TOLVAN_GUARDED_PLATFORM_CALL(SubscriptionsImporter&, subscriptionsImporter)
TOLVAN_GUARDED_PLATFORM_CALL(UsersImporter&, usersImporter)
TOLVAN_GUARDED_PLATFORM_CALL(void, processData)

#undef TOLVAN_GUARDED_PLATFORM_CALL

}  // namespace tolvan::external_platforms_fundamentals
