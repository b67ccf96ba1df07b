#include "client_core/GameCommandTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient {
namespace {

// Every command in every hold: only the cells listed here end with 0 (taken or joined); every
// other is refused, whatever holds the game.
TEST(GameCommandTableTest, EveryCommandInEveryHoldIsDecidedAndAnythingElseIsRefused)
{
    using C = GameCommand;
    using H = GameHold;
    using O = GameCommandOutcome;
    const std::map<std::pair<C, H>, O> done = {
        {{C::UninstallStart, H::Idle}, O::Take},      {{C::UninstallComplete, H::Idle}, O::Take},
        {{C::InstallGame, H::NotInstalled}, O::Take}, {{C::InstallGame, H::Installing}, O::Join},
        {{C::UpdateGame, H::Idle}, O::Take},          {{C::UpdateGame, H::Running}, O::Take},
        {{C::UpdateGame, H::Changing}, O::Take},      {{C::UpdateGame, H::Installing}, O::Join},
        {{C::UpdateGame, H::Updating}, O::Join},
    };
    const std::vector<C> commands{C::UninstallStart, C::UninstallComplete, C::InstallGame, C::UpdateGame};
    const std::vector<H> holds{H::Idle,       H::NotInstalled, H::Installing, H::Updating,
                               H::Cancelling, H::Uninstalling, H::Running,    H::Changing};
    for (const C command : commands) {
        for (const H hold : holds) {
            const auto found = done.find({command, hold});
            EXPECT_EQ(decideGameCommand(command, hold), found == done.end() ? O::Refuse : found->second)
                << static_cast<int>(command) << " / " << gameHoldName(hold);
        }
    }
    // A hold the table does not know (a value from elsewhere) is refused too.
    EXPECT_EQ(decideGameCommand(C::UninstallStart, static_cast<H>(99)), O::Refuse);
    EXPECT_EQ(gameHoldName(static_cast<H>(99)), "unknown");
}

}  // namespace
}  // namespace TolvanClient
