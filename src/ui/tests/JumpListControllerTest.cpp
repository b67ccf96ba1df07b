/*
 * Checks when the jump list is rebuilt, what its entries contain and how building it at shutdown
 * copes with failure. Tests publish actions, service the registry so that the controller receives
 * them, and then count log lines, since the log is where its decisions show. The entry builders
 * are called directly and need no controller.
 */
#include "ui/JumpListController.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "service_library/LogCapture.h"
#include "ui/UiActions.h"

#include <gmock/gmock.h>

namespace tolvan::ui {
namespace {

using service_library::LogCapture;

const fundamentals::language::Language jumpListEnglish("en-US");

// Published actions do not take effect until the registry is serviced, so each check of the log
// has to come after a call of this.
void jumpListPump()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

void jumpListPublish(std::unique_ptr<communication::Action> action)
{
    communication::ActionPublisher().publishAction(std::move(action));
}

TEST(JumpListControllerTest, ChangesScheduleOneRebuild)
{
    // Delivers anything still queued before the log and the controller exist, so that it cannot
    // add to the counts below.
    jumpListPump();
    LogCapture log;
    JumpListController controller(jumpListEnglish, true, false);
    jumpListPublish(std::make_unique<DownloadsChangedAction>(true, 2));
    jumpListPublish(std::make_unique<FriendsOnlineCountChangedAction>(3U));
    // After the two passes both actions have been delivered and the single scheduled rebuild has
    // had its turn; the second change found it already scheduled.
    jumpListPump();
    jumpListPump();
    EXPECT_EQ(log.count("Scheduling rebuild of the main jump list. Reason: downloads changed (to: visible=true, "
                        "count=2)."),
              1U);
    EXPECT_EQ(log.count("Skipping scheduling rebuild of the main jump list (reason: friends online changed (to 3)) "
                        "because it is already scheduled."),
              1U);
    EXPECT_EQ(log.count("Skipping main jump list rebuild on macOS because it's not implemented yet."), 1U);

    log.clear();
    // The same values as before, so no rebuild is scheduled for them. The friends change that
    // follows is the one named as the reason.
    jumpListPublish(std::make_unique<DownloadsChangedAction>(true, 2));
    jumpListPublish(std::make_unique<FriendsOnlineCountChangedAction>(fundamentals::nullOpt));
    jumpListPublish(std::make_unique<communication::StoreChangedAction>(fundamentals::storeNone));
    jumpListPump();
    jumpListPump();
    // The capital S matters: lines about a skipped rebuild contain "scheduling rebuild" in lower
    // case and must not be counted.
    EXPECT_EQ(log.count("Scheduling rebuild"), 1U);
    EXPECT_EQ(log.count("Reason: friends online changed (to <NULL>)."), 1U);
    EXPECT_EQ(log.count("reason: store setting changed (visible=false)"), 1U);
    EXPECT_FALSE(controller.storeVisible());

    log.clear();
    jumpListPublish(std::make_unique<communication::RequestClientShutdownAction>());
    jumpListPump();
    // The shutdown was delivered in the pass before, so this change, though real, must no longer
    // schedule anything.
    jumpListPublish(std::make_unique<DownloadsChangedAction>(false, 0));
    jumpListPump();
    EXPECT_EQ(log.count("Skipping scheduling rebuild of the main jump list because the Client is shutting down."), 1U);
    EXPECT_EQ(log.count("Creating the shutdown jump list."), 0U);
}

TEST(JumpListControllerTest, EntriesCarryTheClientsCommandLine)
{
    const auto owned = internals::allGames(jumpListEnglish);
    EXPECT_EQ(owned.title(), "Owned games");
    // The quotes around the value belong to the argument and are compared as well.
    EXPECT_EQ(owned.arguments(), (std::vector<std::string>{"--showView=\"library\""}));
    EXPECT_EQ(owned.iconFilename(), fundamentals::Optional<std::string>("all_games"));
    const fundamentals::GameReleaseKey key(fundamentals::SupportedPlatform("qov"), "9");
    const auto launch = internals::launchGame(key, "G", fundamentals::nullOpt);
    EXPECT_EQ(launch.arguments(), (std::vector<std::string>{"--command=\"rungame\"", "--gameId=\"qov_9\""}));
    EXPECT_FALSE(launch.iconFilename());
    // An unknown count leaves out the brackets, while 4 gives "Friends online (4)".
    EXPECT_EQ(internals::friends(jumpListEnglish, fundamentals::nullOpt).title(), "Friends online");
    EXPECT_EQ(internals::friends(jumpListEnglish, 4U).title(), "Friends online (4)");
    EXPECT_EQ(internals::friends(jumpListEnglish, 4U).arguments(),
              (std::vector<std::string>{"--showWindow=\"friendsListWindow\""}));
    EXPECT_EQ(internals::downloads(jumpListEnglish, 2).title(), "Downloads (2)");
    EXPECT_EQ(internals::store(jumpListEnglish).arguments(), (std::vector<std::string>{"--showView=\"store\""}));
    EXPECT_EQ(internals::jumpListCacheFilename(key, "icon"), "qov_9__icon");
}

TEST(JumpListControllerTest, TheShutdownJumpListIsTriedThreeTimes)
{
    jumpListPump();
    LogCapture log;
    JumpListController controller(jumpListEnglish, true, true);
    const fundamentals::GameReleaseKey first(fundamentals::SupportedPlatform("qov"), "1");
    const fundamentals::GameReleaseKey second(fundamentals::SupportedPlatform("qov"), "2");
    // Two different releases share the title G. Entries in a category are told apart by title, so
    // adding the second one fails. The reserved .invalid name keeps the icon address from naming a
    // real server.
    jumpListPublish(std::make_unique<communication::RecentlyPlayedReleasesChangedAction>(
        std::vector<communication::RecentlyPlayedRelease>{
            {first, "G", std::string("https://cdn.invalid/a/icon.png?v=2")}, {second, "G", fundamentals::nullOpt}}));
    jumpListPublish(std::make_unique<communication::RequestClientShutdownAction>());
    jumpListPump();
    jumpListPump();
    // The cause does not go away between attempts, so each of the three fails with the same
    // message and no success is logged.
    EXPECT_EQ(log.count("Failed to create the shutdown jump list: Entry with title 'G' already exists in category "
                        "'Recent'."),
              3U);
    EXPECT_EQ(log.count("Created the shutdown jump list."), 0U);

    log.clear();
    // The first release alone goes through, which shows that the repeated title caused the
    // failures above.
    createShutdownJumpList(jumpListEnglish, {{first, "G", std::string("https://cdn.invalid/a/icon.png?v=2")}}, true, 1,
                           false);
    EXPECT_EQ(log.count("Created the shutdown jump list."), 1U);
}

}  // namespace
}  // namespace tolvan::ui
