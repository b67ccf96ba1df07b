#include "user_library/internals/AvailableOperationsCheckerExternal.h"

#include "external_platforms/ExternalPlatformsControllerInterface.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "game_tracking/GameTrackerInterface.h"
#include "sql_fundamentals/PlayTask.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/AvailableOperationsCheckerQov.h"

#include <algorithm>

namespace tolvan::user_library::internals {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::LocalGameState;
using product_management::AvailableOperations;

namespace {

std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
connectedPlatform(PullerEnvironmentInterface& environment, const fundamentals::GameReleaseKey& key)
{
    return environment.externalPlatformsController().value().platform(key.platform()).lock();
}

}  // namespace

AvailableOperationsCheckerExternal::AvailableOperationsCheckerExternal(fundamentals::GameReleaseKey releaseKey,
                                                                       const fundamentals::AbortSignal& abortSignal,
                                                                       PullerEnvironmentInterface& environment)
    : AvailableOperationsChecker(std::move(releaseKey), abortSignal, environment),
      m_platform(connectedPlatform(environment, this->releaseKey()))
{
}

AvailableOperationsCheckerExternal::~AvailableOperationsCheckerExternal() = default;

bool AvailableOperationsCheckerExternal::platformExists()
{
    return m_platform != nullptr;
}

bool AvailableOperationsCheckerExternal::feature(fundamentals::Optional<bool>& remembered, Feature feature)
{
    if (!remembered) {
        remembered = m_platform->hasFeature(feature);
    }
    return *remembered;
}

bool AvailableOperationsCheckerExternal::platformSupportsLaunchGame()
{
    return feature(m_supportsLaunch, Feature::LaunchGame);
}

bool AvailableOperationsCheckerExternal::platformSupportsInstallGame()
{
    return feature(m_supportsInstall, Feature::InstallGame);
}

bool AvailableOperationsCheckerExternal::platformSupportsUninstallGame()
{
    return feature(m_supportsUninstall, Feature::UninstallGame);
}

LocalGameState AvailableOperationsCheckerExternal::gameStatus()
{
    if (!m_gameStatus) {
        m_gameStatus = m_platform->localGamesImporter().gameStatus(releaseKey());
    }
    return *m_gameStatus;
}

bool AvailableOperationsCheckerExternal::isInstalled()
{
    return external_platforms_fundamentals::hasLocalGameStateFlag(gameStatus(), LocalGameState::Installed);
}

bool AvailableOperationsCheckerExternal::isGameRunning()
{
    return external_platforms_fundamentals::hasLocalGameStateFlag(gameStatus(), LocalGameState::Running);
}

const AvailableOperationsChecker::OperationChecks& AvailableOperationsCheckerExternal::operationChecks() const
{
    using C = AvailableOperationsChecker;
    static const OperationChecks checks{
        {AvailableOperations::install,
         {{&C::platformExists, true}, {&C::platformSupportsInstallGame, true}, {&C::isInstalled, false}}},
        {AvailableOperations::play,
         {{&C::platformExists, true},
          {&C::platformSupportsLaunchGame, true},
          {&C::isInstalled, true},
          {&C::isGameRunning, false}}},
        {AvailableOperations::togglePlayTasksSetting,
         {{&C::platformExists, true}, {&C::isGameRunning, false}, {&C::isInstalled, true}}},
        {AvailableOperations::uninstall,
         {{&C::platformExists, true},
          {&C::platformSupportsUninstallGame, true},
          {&C::isInstalled, true},
          {&C::isGameRunning, false}}},
    };
    return checks;
}

AvailableOperationsCheckerGeneric::AvailableOperationsCheckerGeneric(fundamentals::GameReleaseKey releaseKey,
                                                                     const fundamentals::AbortSignal& abortSignal,
                                                                     sql_fundamentals::DatabaseSession& database,
                                                                     PullerEnvironmentInterface& environment)
    : AvailableOperationsChecker(std::move(releaseKey), abortSignal, environment), m_database(database)
{
}

AvailableOperationsCheckerGeneric::~AvailableOperationsCheckerGeneric() = default;

bool AvailableOperationsCheckerGeneric::isOwned()
{
    if (!m_owned) {
        const auto userId = environment().userIdProvider()();
        const auto owned = environment().ownedProductsFiller()(userId);
        m_owned = std::find(owned.begin(), owned.end(), releaseKey()) != owned.end();
    }
    return *m_owned;
}

bool AvailableOperationsCheckerGeneric::isExecutableLinked()
{
    if (!m_executableLinked) {
        m_executableLinked =
            sql_fundamentals::hasPlayTaskFor(m_database, releaseKey(), environment().userIdProvider()());
    }
    return *m_executableLinked;
}

bool AvailableOperationsCheckerGeneric::isGameRunning()
{
    if (!m_gameRunning) {
        m_gameRunning = isGameTrackedOrSynced(environment().gameTracker(), releaseKey());
    }
    return *m_gameRunning;
}

const AvailableOperationsChecker::OperationChecks& AvailableOperationsCheckerGeneric::operationChecks() const
{
    using C = AvailableOperationsChecker;
    static const OperationChecks checks{
        {AvailableOperations::addToLibrary, {{&C::isOwned, false}}},
        {AvailableOperations::removeFromLibrary, {{&C::isOwned, true}, {&C::isGameRunning, false}}},
        {AvailableOperations::linkExecutable, {{&C::isOwned, true}, {&C::isExecutableLinked, false}}},
        {AvailableOperations::unlinkExecutable,
         {{&C::isOwned, true}, {&C::isExecutableLinked, true}, {&C::isGameRunning, false}}},
        {AvailableOperations::play, {{&C::isOwned, true}, {&C::isExecutableLinked, true}, {&C::isGameRunning, false}}},
    };
    return checks;
}

}  // namespace tolvan::user_library::internals
