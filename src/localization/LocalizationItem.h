#pragma once

#include <cstdint>

namespace tolvan::localization {

// The native texts of the client that are translated from the pages' translation files.
enum class LocalizationItem : std::int32_t {
    ApplicationName = 0,
    TrayIconOpen = 1,
    TrayIconExit = 2,
    TrayIconBubble = 3,
    UpdaterError = 4,
    UpdaterProgress = 5,
    CommServiceLostError = 6,
    DatabaseLoadError = 7,
    ErrorPopupTitle = 8,
    DatabaseUpgradeError = 9,
    ApplicationRendererError = 10,
    UpdaterAvailable = 11,
    UpdaterAvailableTitle = 12,
    JumpListExit = 13,
    JumpListOwnedGames = 14,
    JumpListSettings = 15,
    JumpListFriendsOnline = 16,
    JumpListMessages = 17,
    JumpListShow = 18,
    JumpListHide = 19,
    JumpListDownloads = 20,
    JumpListFeatured = 21,
};

}  // namespace tolvan::localization
