/*
 * Sorts incoming actions by double dispatch: handleAction has the action call back the visit
 * overload for its own type, and that overload emits the new value. No earlier value is kept or
 * compared, so a setting announced twice with the same value is signalled twice.
 */
#include "client_core/SettingsChangedReceiver.h"

#include "communication/Actions.h"

namespace TolvanClient {

namespace communication = tolvan::communication;

SettingsChangedReceiver::SettingsChangedReceiver() = default;

SettingsChangedReceiver::~SettingsChangedReceiver() = default;

void SettingsChangedReceiver::handleAction(const communication::Action& action)
{
    // There is no handler here, so an exception that leaves execute() goes on to the caller.
    action.execute(*this);
}

void SettingsChangedReceiver::visit(const communication::BandwidthLimitEnabledChangedAction& action)
{
    // Sends the flag alone; a receiver that also needs the limit's value has to keep the last one
    // it got from the other signal.
    emit bandwidthLimitEnabledChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::BandwidthLimitValueChangedAction& action)
{
    // The value may be empty and is passed on unchecked.
    emit bandwidthLimitValueChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::ScheduleLimitsChangedAction& action)
{
    emit scheduleLimitsChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::BandwidthLimitScheduleStartChangedAction& action)
{
    // Unwraps the bare QTime from the action's value. A direct slot sees it by reference and must
    // copy it to keep it; a queued connection makes its own copy.
    emit bandwidthLimitScheduleStartChanged(action.newValue().time());
}

void SettingsChangedReceiver::visit(const communication::BandwidthLimitScheduleStopChangedAction& action)
{
    emit bandwidthLimitScheduleStopChanged(action.newValue().time());
}

void SettingsChangedReceiver::visit(const communication::NotificationsSoundVolumeChangedAction& action)
{
    emit notificationsVolumeChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::DesktopNotificationsPositionChangedAction& action)
{
    emit desktopNotificationsPositionChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::NotifDownloadStatusChangedAction& action)
{
    emit notifDownloadStatusChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::NotifSoundDownloadStatusChangedChangedAction& action)
{
    emit notifSoundDownloadStatusChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::FeatureAutoUpdateGamesChangedAction& action)
{
    emit featureAutoUpdateGamesChanged(action.newValue());
}

void SettingsChangedReceiver::visit(const communication::PauseDownloadsWhenPlayingChangedAction& action)
{
    emit pauseDownloadsWhenPlayingChanged(action.newValue());
}

// The Language is built before the signal goes out, so with an unknown code no slot runs.
void SettingsChangedReceiver::visit(const communication::LanguageCodeChangedAction& action)
{
    // An unknown code throws from the constructor; the registry's delivery loop receives it.
    emit languageChanged(tolvan::fundamentals::language::Language(std::string(action.newValue())));
}

void SettingsChangedReceiver::visit(const communication::FeatureCloudSavesChangedAction& action)
{
    emit featureCloudSavesChanged(action.newValue());
}

// Ends the dispatch without a signal.
void SettingsChangedReceiver::visit(const communication::InstallationPathChangedAction&) {}

}  // namespace TolvanClient
