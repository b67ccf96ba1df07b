/*
 * Turns a changed setting into an action on the bus: a slot wraps the value it receives in the
 * action class of its setting and hands the new object to publishAction, which comes from the
 * ActionPublisher base. The slots keep no state and do not compare with an earlier value, so a
 * signal fired twice with the same value publishes two actions. Values are passed on without a
 * range or format check, so receivers get just what the signal carried.
 */
#include "ui/internals/SettingsChangedPublisher.h"

#include <memory>

namespace tolvan::ui::internals {

namespace actions = communication;

SettingsChangedPublisher::SettingsChangedPublisher(QObject* parent) : QObject(parent) {}

SettingsChangedPublisher::~SettingsChangedPublisher() = default;

void SettingsChangedPublisher::publishBandwidthLimitEnabledChanged(bool newValue)
{
    // The action is handed over as a unique pointer, so this class keeps no hold on it after the
    // call; the other slots work the same way.
    publishAction(std::make_unique<actions::BandwidthLimitEnabledChangedAction>(newValue));
}

void SettingsChangedPublisher::publishBandwidthLimitValueChanged(
    const fundamentals::Optional<http::BytesPerSecond>& newValue)
{
    // An Optional without a value is forwarded as such; no default limit is put in its place.
    publishAction(std::make_unique<actions::BandwidthLimitValueChangedAction>(newValue));
}

void SettingsChangedPublisher::publishBandwidthLimitScheduleStartChanged(const QTime& newValue)
{
    // Start and stop travel as separate actions, so a receiver that needs the whole time window
    // must combine the two and may see a new start together with an old stop for a moment.
    publishAction(std::make_unique<actions::BandwidthLimitScheduleStartChangedAction>(newValue));
}

void SettingsChangedPublisher::publishBandwidthLimitScheduleStopChanged(const QTime& newValue)
{
    publishAction(std::make_unique<actions::BandwidthLimitScheduleStopChangedAction>(newValue));
}

void SettingsChangedPublisher::publishDesktopNotificationsPositionChanged(const std::string& newValue)
{
    publishAction(std::make_unique<actions::DesktopNotificationsPositionChangedAction>(newValue));
}

void SettingsChangedPublisher::publishFeatureAutoUpdateGamesChanged(bool newValue)
{
    publishAction(std::make_unique<actions::FeatureAutoUpdateGamesChangedAction>(newValue));
}

void SettingsChangedPublisher::publishFeatureCloudSavesChanged(bool newValue)
{
    publishAction(std::make_unique<actions::FeatureCloudSavesChangedAction>(newValue));
}

void SettingsChangedPublisher::publishInstallationPathChanged(const std::string& newValue)
{
    publishAction(std::make_unique<actions::InstallationPathChangedAction>(newValue));
}

void SettingsChangedPublisher::publishLanguageCodeChanged(const std::string& newValue)
{
    publishAction(std::make_unique<actions::LanguageCodeChangedAction>(newValue));
}

void SettingsChangedPublisher::publishNotifDownloadStatusChanged(bool newValue)
{
    publishAction(std::make_unique<actions::NotifDownloadStatusChangedAction>(newValue));
}

void SettingsChangedPublisher::publishNotificationsSoundVolumeChanged(std::uint32_t newValue)
{
    publishAction(std::make_unique<actions::NotificationsSoundVolumeChangedAction>(newValue));
}

void SettingsChangedPublisher::publishNotifSoundDownloadStatusChangedChanged(bool newValue)
{
    // The doubled "Changed" is part of the action class's name too. This action is distinct from
    // NotifDownloadStatusChangedAction, which has a slot of its own above.
    publishAction(std::make_unique<actions::NotifSoundDownloadStatusChangedChangedAction>(newValue));
}

void SettingsChangedPublisher::publishPauseDownloadsWhenPlayingChanged(bool newValue)
{
    publishAction(std::make_unique<actions::PauseDownloadsWhenPlayingChangedAction>(newValue));
}

void SettingsChangedPublisher::publishScheduleLimitsChanged(bool newValue)
{
    publishAction(std::make_unique<actions::ScheduleLimitsChangedAction>(newValue));
}

void SettingsChangedPublisher::publishStoreChanged(const fundamentals::StoreType& newValue)
{
    publishAction(std::make_unique<actions::StoreChangedAction>(newValue));
}

void SettingsChangedPublisher::publishSubscriptionVisibilityChanged(
    const communication::SubscriptionVisibilityChanges& changedValues)
{
    // A full copy: the settings view may change its map after the signal.
    publishAction(std::make_unique<actions::SubscriptionVisibilityChangedAction>(changedValues));
}

}  // namespace tolvan::ui::internals
