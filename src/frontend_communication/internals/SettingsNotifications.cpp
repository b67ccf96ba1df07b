#include "frontend_communication/internals/SettingsNotifications.h"

#include "preferences/SettingsDataKeys.h"

namespace tolvan::frontend_communication::internals {

const std::array<SettingsNotification, 16>& settingsNotifications()
{
    namespace keys = preferences::settings_data_keys;
    using P = preferences::Preferences;
    static const std::array<SettingsNotification, 16> notifications = {{
        {keys::notifChatMessageKey, &P::notifChatMessage, &P::setNotifChatMessage},
        {keys::notifFriendInviteKey, &P::notifFriendInvite, &P::setNotifFriendInvite},
        {keys::notifGameInviteKey, &P::notifGameInvite, &P::setNotifGameInvite},
        {keys::notifFriendOnlineKey, &P::notifFriendOnline, &P::setNotifFriendOnline},
        {keys::notifFriendStartsGameKey, &P::notifFriendStartsGame, &P::setNotifFriendStartsGame},
        {keys::notifDownloadStatusKey, &P::notifDownloadStatus, &P::setNotifDownloadStatus},
        {keys::notifWishlistKey, &P::notifWishlist, &P::setNotifWishlist},
        {keys::notifAnnouncementKey, &P::notifAnnouncement, &P::setNotifAnnouncement},
        {keys::notifSoundChatMessageKey, &P::notifSoundChatMessage, &P::setNotifSoundChatMessage},
        {keys::notifSoundFriendInviteKey, &P::notifSoundFriendInvite, &P::setNotifSoundFriendInvite},
        {keys::notifSoundGameInviteKey, &P::notifSoundGameInvite, &P::setNotifSoundGameInvite},
        {keys::notifSoundFriendOnlineKey, &P::notifSoundFriendOnline, &P::setNotifSoundFriendOnline},
        {keys::notifSoundFriendStartsGameKey, &P::notifSoundFriendStartsGame, &P::setNotifSoundFriendStartsGame},
        {keys::notifSoundDownloadStatusKey, &P::notifSoundDownloadStatus, &P::setNotifSoundDownloadStatus},
        {keys::notifSoundWishlistKey, &P::notifSoundWishlist, &P::setNotifSoundWishlist},
        {keys::notifSoundAnnouncementKey, &P::notifSoundAnnouncement, &P::setNotifSoundAnnouncement},
    }};
    return notifications;
}

}  // namespace tolvan::frontend_communication::internals
