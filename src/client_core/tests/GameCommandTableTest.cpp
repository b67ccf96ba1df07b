/*
 * Compares the client's command table with a second copy written out by hand. Nine commands are
 * crossed with eight holds, which gives 72 cells: 21 are listed and the other 51 must be refused.
 * The rows that the table itself lists are then checked against the same copy, so a changed cell
 * has to be changed here as well.
 */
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
    // Four of these cells join work already under way; the other 17 take the game.
    const std::map<std::pair<C, H>, O> done = {
        {{C::UninstallStart, H::Idle}, O::Take},
        {{C::UninstallComplete, H::Idle}, O::Take},
        {{C::InstallGame, H::NotInstalled}, O::Take},
        {{C::InstallGame, H::Installing}, O::Join},
        {{C::UpdateGame, H::Idle}, O::Take},
        {{C::UpdateGame, H::Running}, O::Take},
        {{C::UpdateGame, H::Changing}, O::Take},
        {{C::UpdateGame, H::Installing}, O::Join},
        {{C::UpdateGame, H::Updating}, O::Join},
        {{C::PageUninstall, H::Idle}, O::Take},
        {{C::PageUninstall, H::NotInstalled}, O::Take},
        {{C::PageUninstall, H::Installing}, O::Take},
        {{C::PageUninstall, H::Updating}, O::Take},
        {{C::PageUninstall, H::Cancelling}, O::Take},
        {{C::PageUninstall, H::Changing}, O::Take},
        {{C::Installed, H::NotInstalled}, O::Take},
        {{C::PatchedExternally, H::Idle}, O::Take},
        {{C::PatchedExternally, H::Running}, O::Take},
        {{C::PageImport, H::NotInstalled}, O::Take},
        {{C::FolderRemoved, H::Idle}, O::Take},
        {{C::FolderRemoved, H::Uninstalling}, O::Join},
    };
    // Both lists are kept by hand: a new command or hold is not tried until it is added here.
    const std::vector<C> commands{C::UninstallStart,    C::UninstallComplete, C::InstallGame,
                                  C::UpdateGame,        C::PageUninstall,     C::Installed,
                                  C::PatchedExternally, C::FolderRemoved,     C::PageImport};
    const std::vector<H> holds{H::Idle,       H::NotInstalled, H::Installing, H::Updating,
                               H::Cancelling, H::Uninstalling, H::Running,    H::Changing};
    for (const C command : commands) {
        for (const H hold : holds) {
            const auto found = done.find({command, hold});
            // UpdateGame while Updating is listed and expects Join; UpdateGame while Cancelling is
            // not listed and so expects Refuse.
            EXPECT_EQ(decideGameCommand(command, hold), found == done.end() ? O::Refuse : found->second)
                << gameCommandName(command) << " / " << gameHoldName(hold);
        }
    }
    // A hold the table does not know (a value from elsewhere) is refused too.
    EXPECT_EQ(decideGameCommand(C::UninstallStart, static_cast<H>(99)), O::Refuse);
    EXPECT_EQ(gameHoldName(static_cast<H>(99)), "unknown");
    EXPECT_EQ(decideGameCommand(static_cast<C>(99), H::Idle), O::Refuse);
    EXPECT_EQ(gameCommandName(static_cast<C>(99)), "unknown");
    // The listed rows are the table's, each named once.
    EXPECT_EQ(gameCommandRows().size(), done.size());
    for (const GameCommandRow& row : gameCommandRows()) {
        // A row for a cell not listed above makes at() throw, which fails the test as well.
        EXPECT_EQ(done.at({row.command, row.hold}), row.outcome) << gameCommandName(row.command);
    }
}

}  // namespace
}  // namespace TolvanClient
