#pragma once

#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "user_library/internals/AvailableOperationsChecker.h"

#include <memory>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// The checks of a release of another platform: what its plug-in can do and what state it last
// reported for the game. Every question is asked at most once per checker.
class AvailableOperationsCheckerExternal final : public AvailableOperationsChecker {
public:
    // Throws BadOptionalAccess when the environment has no external platforms controller.
    AvailableOperationsCheckerExternal(fundamentals::GameReleaseKey releaseKey,
                                       const fundamentals::AbortSignal& abortSignal,
                                       PullerEnvironmentInterface& environment);
    ~AvailableOperationsCheckerExternal() override;

    bool isInstalled() override;
    bool isGameRunning() override;
    bool platformExists() override;
    bool platformSupportsLaunchGame() override;
    bool platformSupportsInstallGame() override;
    bool platformSupportsUninstallGame() override;
    const OperationChecks& operationChecks() const override;

    external_platforms_fundamentals::LocalGameState gameStatus();

private:
    bool feature(fundamentals::Optional<bool>& remembered, external_platforms_fundamentals::Feature feature);

    // Held so that a platform whose plug-in stops stays usable until the check ends.
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface> m_platform;
    fundamentals::Optional<external_platforms_fundamentals::LocalGameState> m_gameStatus;
    fundamentals::Optional<bool> m_supportsLaunch;
    fundamentals::Optional<bool> m_supportsInstall;
    fundamentals::Optional<bool> m_supportsUninstall;
};

// The checks of a game the user added to the library by hand and starts through a linked executable.
class AvailableOperationsCheckerGeneric final : public AvailableOperationsChecker {
public:
    AvailableOperationsCheckerGeneric(fundamentals::GameReleaseKey releaseKey,
                                      const fundamentals::AbortSignal& abortSignal,
                                      sql_fundamentals::DatabaseSession& database,
                                      PullerEnvironmentInterface& environment);
    ~AvailableOperationsCheckerGeneric() override;

    bool isOwned() override;
    bool isGameRunning() override;
    bool isExecutableLinked() override;
    const OperationChecks& operationChecks() const override;

private:
    sql_fundamentals::DatabaseSession& m_database;
    fundamentals::Optional<bool> m_owned;
    fundamentals::Optional<bool> m_executableLinked;
    fundamentals::Optional<bool> m_gameRunning;
};

}  // namespace tolvan::user_library::internals
