#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "operating_system/JumpListEntry.h"
#include "threads/ThreadGuard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::ui {

using DownloadsVisible = bool;
using MessagesVisible = bool;
using StoreVisible = bool;

// What the main jump list shows.
struct MainJumpList {
    fundamentals::language::Language language;
    std::vector<communication::RecentlyPlayedRelease> recentlyPlayed;
    fundamentals::Optional<std::uint32_t> friendsCount;
    DownloadsVisible downloadsVisible = false;
    std::uint32_t downloadsCount = 0;
    MessagesVisible messagesVisible = false;
    std::uint32_t messagesCount = 0;
    StoreVisible storeVisible = false;
};

// The model of the client's jump list: it follows the facts the list shows and schedules one
// rebuild for any number of changes; the main list itself is not built on this platform. At the
// client's shut-down, with the developer setting on, it builds the shutdown jump list (three
// attempts). Main thread only: every call checks the thread of the first one.
class JumpListController : public communication::ActionMonitor,
                           public communication::ActionPublisher,
                           public communication::ActionVisitor {
public:
    JumpListController(fundamentals::language::Language language, StoreVisible storeVisible,
                       bool createShutdownJumpList);

    void processData();
    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const communication::ClientLanguageChangedAction& action) override;
    void visit(const DownloadsChangedAction& action) override;
    void visit(const FriendsOnlineCountChangedAction& action) override;
    void visit(const communication::MessagesChangedAction& action) override;
    void visit(const communication::RecentlyPlayedReleasesChangedAction& action) override;
    void visit(const communication::StoreChangedAction& action) override;
    void visit(const RebuildMainJumpListAction& action) override;
    void visit(const communication::RequestClientShutdownAction& action) override;

    const MainJumpList& mainJumpList() const { return m_mainJumpList; }
    fundamentals::language::Language language() const { return m_mainJumpList.language; }
    bool storeVisible() const { return m_mainJumpList.storeVisible; }
    bool createShutdownJumpList() const { return m_createShutdownJumpList; }

private:
    void scheduleRebuildMainJumpList(const std::string& reason);

    MainJumpList m_mainJumpList;
    threads::ThreadGuard m_threadGuard;
    bool m_shuttingDown = false;
    bool m_rebuildScheduled = false;
    bool m_createShutdownJumpList;
};

// Builds the shutdown jump list (the recently played games and the tasks) and publishes it.
// Throws what the list refuses (two entries of one title in a category).
void createShutdownJumpList(const fundamentals::language::Language& language,
                            const std::vector<communication::RecentlyPlayedRelease>& recentlyPlayed,
                            DownloadsVisible downloadsVisible, std::uint32_t downloadsCount, StoreVisible storeVisible);

namespace internals {

// "<release key without < > | ? \ * / : and ">__<icon file name>".
std::string jumpListCacheFilename(const fundamentals::GameReleaseKey& key, const std::string& iconFilename);

// The entries of the jump list: their titles in the language, the client's own command line and
// their icons.
operating_system::JumpListEntry allGames(const fundamentals::language::Language& language);
operating_system::JumpListEntry downloads(const fundamentals::language::Language& language, std::uint32_t count);
operating_system::JumpListEntry friends(const fundamentals::language::Language& language,
                                        const fundamentals::Optional<std::uint32_t>& count);
operating_system::JumpListEntry store(const fundamentals::language::Language& language);
operating_system::JumpListEntry launchGame(const fundamentals::GameReleaseKey& key, const std::string& title,
                                           const fundamentals::Optional<std::string>& icon);

}  // namespace internals

}  // namespace tolvan::ui
