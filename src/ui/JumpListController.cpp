#include "ui/JumpListController.h"

#include "commandline/CmdlineOptions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/WindowIds.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "localization/Translation.h"
#include "operating_system/JumpList.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "ui/UiActions.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>

namespace tolvan::ui {

namespace {

using operating_system::JumpListEntry;
using service_library::Logger;

// The client's own command line with the options, one argument each, by name, values quoted.
std::vector<std::string> jumpListArguments(const std::map<std::string, std::string>& options)
{
    std::vector<std::string> arguments;
    for (const auto& [name, value] : options) {
        arguments.push_back(commandline::CmdlineOptions::createArgumentQuoted(name, value, false));
    }
    return arguments;
}

JumpListEntry jumpListEntry(std::string title, const std::map<std::string, std::string>& options,
                            fundamentals::Optional<std::string> icon)
{
    return JumpListEntry(JumpListEntry::Type::Regular, std::move(title), ApplicationEnvironment::GetExecutablePath(),
                         jumpListArguments(options), std::move(icon));
}

std::string jumpListTitle(localization::LocalizationItem item, const fundamentals::language::Language& language)
{
    return localization::translationFor(item, language, localization::TranslationArguments{});
}

// The icon's file name without its last extension; a web address loses its query first.
std::string jumpListIconBase(const std::string& location)
{
    std::string path = location;
    if (path.rfind("file", 0) != 0) {
        path = path.substr(0, path.find('?'));
    }
    return std::filesystem::path(path).stem().string();
}

const std::string& jumpListTasksIconFolder()
{
    static const std::string folder =
        (std::filesystem::path(ApplicationEnvironment::GetExecutableDirectoryPath()) / "Icons").string();
    return folder;
}

}  // namespace

JumpListController::JumpListController(fundamentals::language::Language language, StoreVisible storeVisible,
                                       bool createShutdownJumpList)
    : m_mainJumpList{language, {}, fundamentals::nullOpt, false, 0, false, 0, storeVisible},
      m_createShutdownJumpList(createShutdownJumpList)
{
}

void JumpListController::processData()
{
    m_threadGuard.verifyThread("JumpListController::processData");
}

void JumpListController::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void JumpListController::scheduleRebuildMainJumpList(const std::string& reason)
{
    m_threadGuard.verifyThread("JumpListController::scheduleRebuildMainJumpList");
    if (m_shuttingDown) {
        Logger::Info("Skipping scheduling rebuild of the main jump list because the Client is shutting down.");
        return;
    }
    if (m_rebuildScheduled) {
        Logger::Info("Skipping scheduling rebuild of the main jump list (reason: {}) because it is already scheduled.",
                     reason);
        return;
    }
    Logger::Info("Scheduling rebuild of the main jump list. Reason: {}.", reason);
    m_rebuildScheduled = true;
    publishAction(std::make_unique<RebuildMainJumpListAction>());
}

void JumpListController::visit(const communication::ClientLanguageChangedAction& action)
{
    m_threadGuard.verifyThread("JumpListController::visit(ClientLanguageChangedAction)");
    if (action.language() == m_mainJumpList.language) {
        return;
    }
    m_mainJumpList.language = action.language();
    scheduleRebuildMainJumpList(fmt::format("language changed (to '{}')", action.language().code()));
}

void JumpListController::visit(const DownloadsChangedAction& action)
{
    m_threadGuard.verifyThread("JumpListController::visit(DownloadsChangedAction)");
    if (action.isVisible() == m_mainJumpList.downloadsVisible && action.count() == m_mainJumpList.downloadsCount) {
        return;
    }
    m_mainJumpList.downloadsVisible = action.isVisible();
    m_mainJumpList.downloadsCount = action.count();
    scheduleRebuildMainJumpList(
        fmt::format("downloads changed (to: visible={}, count={})", action.isVisible(), action.count()));
}

void JumpListController::visit(const FriendsOnlineCountChangedAction& action)
{
    m_threadGuard.verifyThread("JumpListController::visit(FriendsOnlineCountChangedAction)");
    if (action.count() == m_mainJumpList.friendsCount) {
        return;
    }
    m_mainJumpList.friendsCount = action.count();
    scheduleRebuildMainJumpList(
        fmt::format("friends online changed (to {})", action.count() ? std::to_string(*action.count()) : "<NULL>"));
}

void JumpListController::visit(const communication::MessagesChangedAction& action)
{
    m_threadGuard.verifyThread("JumpListController::visit(MessagesChangedAction)");
    if (action.isVisible() == m_mainJumpList.messagesVisible && action.count() == m_mainJumpList.messagesCount) {
        return;
    }
    m_mainJumpList.messagesVisible = action.isVisible();
    m_mainJumpList.messagesCount = action.count();
    scheduleRebuildMainJumpList(
        fmt::format("messages changed (to: visible={}, count={})", action.isVisible(), action.count()));
}

void JumpListController::visit(const communication::RecentlyPlayedReleasesChangedAction& action)
{
    m_threadGuard.verifyThread("JumpListController::visit(RecentlyPlayedReleasesChangedAction)");
    if (action.releases() == m_mainJumpList.recentlyPlayed) {
        return;
    }
    m_mainJumpList.recentlyPlayed = action.releases();
    scheduleRebuildMainJumpList("recently played changed");
}

void JumpListController::visit(const communication::StoreChangedAction& action)
{
    m_threadGuard.verifyThread("JumpListController::visit(StoreChangedAction)");
    const bool visible = action.newValue() != fundamentals::storeNone;
    if (visible == m_mainJumpList.storeVisible) {
        return;
    }
    m_mainJumpList.storeVisible = visible;
    scheduleRebuildMainJumpList(fmt::format("store setting changed (visible={})", visible));
}

void JumpListController::visit(const RebuildMainJumpListAction&)
{
    m_threadGuard.verifyThread("JumpListController::visit(RebuildMainJumpListAction)");
    if (m_shuttingDown) {
        Logger::Info("Discarding request to rebuild the main jump list because the Client is shutting down.");
    } else if (m_rebuildScheduled) {
        m_rebuildScheduled = false;
        Logger::Debug("Skipping main jump list rebuild on macOS because it's not implemented yet.");
    } else {
        Logger::Debug("Skipping rebuilding jump list because it has already been rebuilt.");
    }
}

void JumpListController::visit(const communication::RequestClientShutdownAction&)
{
    m_threadGuard.verifyThread("JumpListController::visit(RequestClientShutdownAction)");
    m_shuttingDown = true;
    if (!m_createShutdownJumpList) {
        return;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            ui::createShutdownJumpList(m_mainJumpList.language, m_mainJumpList.recentlyPlayed,
                                       m_mainJumpList.downloadsVisible, m_mainJumpList.downloadsCount,
                                       m_mainJumpList.storeVisible);
            return;
        } catch (const std::exception& error) {
            Logger::Error("Failed to create the shutdown jump list: {}", error_handling::shortErrorMessage(error));
        }
    }
}

void createShutdownJumpList(const fundamentals::language::Language& language,
                            const std::vector<communication::RecentlyPlayedRelease>& recentlyPlayed,
                            DownloadsVisible downloadsVisible, std::uint32_t downloadsCount, StoreVisible storeVisible)
{
    using Type = operating_system::JumpListCategory::Type;
    Logger::Info("Creating the shutdown jump list.");
    operating_system::JumpList list(fundamentals::constants::applicationIdMain,
                                    {{Type::Tasks, jumpListTasksIconFolder()},
                                     {Type::Recent, fundamentals::constants::defaultJumpListCacheRootDirectoryPath}});
    operating_system::JumpListCategory& recent = list.addCategory(Type::Recent);
    for (const communication::RecentlyPlayedRelease& release : recentlyPlayed) {
        fundamentals::Optional<std::string> icon;
        if (release.iconFileUrl) {
            icon = internals::jumpListCacheFilename(release.releaseKey, jumpListIconBase(*release.iconFileUrl));
        }
        recent.addEntry(internals::launchGame(release.releaseKey, release.title, icon));
    }
    operating_system::JumpListCategory& tasks = list.addCategory(Type::Tasks);
    tasks.addEntry(internals::allGames(language));
    if (downloadsVisible) {
        tasks.addEntry(internals::downloads(language, downloadsCount));
    }
    tasks.addEntry(internals::friends(language, fundamentals::nullOpt));
    if (storeVisible) {
        tasks.addEntry(internals::store(language));
    }
    list.create();
    Logger::Info("Created the shutdown jump list.");
}

namespace internals {

std::string jumpListCacheFilename(const fundamentals::GameReleaseKey& key, const std::string& iconFilename)
{
    return fmt::format(
        "{game}__{iconFilename}",
        fmt::arg("game", fundamentals::path_algorithms::replaceIllegalFilenameCharacters(fmt::format("{}", key), "")),
        fmt::arg("iconFilename", iconFilename));
}

JumpListEntry allGames(const fundamentals::language::Language& language)
{
    return jumpListEntry(jumpListTitle(localization::LocalizationItem::JumpListOwnedGames, language),
                         {{"showView", fundamentals::constants::startupPageLibrary}}, std::string("all_games"));
}

JumpListEntry downloads(const fundamentals::language::Language& language, std::uint32_t count)
{
    return jumpListEntry(
        fmt::format("{} ({})", jumpListTitle(localization::LocalizationItem::JumpListDownloads, language), count),
        {{"showView", fundamentals::constants::startupPageDownloads}}, std::string("downloads"));
}

JumpListEntry friends(const fundamentals::language::Language& language,
                      const fundamentals::Optional<std::uint32_t>& count)
{
    std::string title = jumpListTitle(localization::LocalizationItem::JumpListFriendsOnline, language);
    if (count) {
        title += fmt::format(" ({})", *count);
    }
    return jumpListEntry(std::move(title), {{"showWindow", frontend_communication::constants::friendsListWindowId}},
                         std::string("friends_online"));
}

JumpListEntry store(const fundamentals::language::Language& language)
{
    return jumpListEntry(jumpListTitle(localization::LocalizationItem::JumpListFeatured, language),
                         {{"showView", fundamentals::constants::startupPageStore}}, std::string("featured"));
}

JumpListEntry launchGame(const fundamentals::GameReleaseKey& key, const std::string& title,
                         const fundamentals::Optional<std::string>& icon)
{
    return jumpListEntry(title, {{"command", "rungame"}, {"gameId", fmt::format("{}", key)}}, icon);
}

}  // namespace internals

}  // namespace tolvan::ui
