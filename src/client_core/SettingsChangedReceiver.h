/*
 * Joins two roles of the action system in one QObject: as a monitor it is handed actions, as a
 * visitor it tells them apart by type. The visit overloads pair with the signals, save the one for
 * the installation path. QObject has to stay the first base, as Qt's meta-object compiler requires
 * under multiple inheritance. A further setting needs an overload and a signal here, and the emit
 * in the source file.
 */
#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "http/BytesPerSecond.h"

#include <QObject>
#include <QTime>

#include <cstdint>
#include <string>

namespace TolvanClient {

// Turns the actions that announce a changed setting into Qt signals carrying the new value, so
// that the proxy, the core and the desktop notifications follow settings through plain
// connections. The registry delivers actions on the main thread; the signals are emitted there.
class SettingsChangedReceiver : public QObject,
                                public tolvan::communication::ActionMonitor,
                                public tolvan::communication::ActionVisitor {
    Q_OBJECT

public:
    SettingsChangedReceiver();
    // QObject's destructor also drops the connections made to the signals.
    ~SettingsChangedReceiver() override;

    // The visit overloads are reached through here, with this object passed to the action as its
    // visitor. The action is used during the call and not kept.
    void handleAction(const tolvan::communication::Action& action) override;

    using tolvan::communication::ActionVisitor::visit;
    // Without the using-declaration above, these overloads would hide the base's other visit
    // overloads in calls made on this class.
    void visit(const tolvan::communication::BandwidthLimitEnabledChangedAction& action) override;
    void visit(const tolvan::communication::BandwidthLimitValueChangedAction& action) override;
    void visit(const tolvan::communication::ScheduleLimitsChangedAction& action) override;
    void visit(const tolvan::communication::BandwidthLimitScheduleStartChangedAction& action) override;
    void visit(const tolvan::communication::BandwidthLimitScheduleStopChangedAction& action) override;
    void visit(const tolvan::communication::NotificationsSoundVolumeChangedAction& action) override;
    void visit(const tolvan::communication::DesktopNotificationsPositionChangedAction& action) override;
    void visit(const tolvan::communication::NotifDownloadStatusChangedAction& action) override;
    void visit(const tolvan::communication::NotifSoundDownloadStatusChangedChangedAction& action) override;
    void visit(const tolvan::communication::FeatureAutoUpdateGamesChangedAction& action) override;
    void visit(const tolvan::communication::PauseDownloadsWhenPlayingChangedAction& action) override;
    void visit(const tolvan::communication::LanguageCodeChangedAction& action) override;
    void visit(const tolvan::communication::FeatureCloudSavesChangedAction& action) override;
    // A changed installation folder is read where it is used; it emits nothing.
    void visit(const tolvan::communication::InstallationPathChangedAction& action) override;

signals:
    void bandwidthLimitEnabledChanged(bool newValue);
    // An empty optional holds no rate, so a slot has to test it before reading.
    void bandwidthLimitValueChanged(tolvan::fundamentals::Optional<tolvan::http::BytesPerSecond> newValue);
    void scheduleLimitsChanged(bool newValue);
    // A QTime has no date: a start of 22:00 with a stop of 06:00 is passed on as it is, and the
    // order of the two is not checked here.
    void bandwidthLimitScheduleStartChanged(const QTime& newValue);
    void bandwidthLimitScheduleStopChanged(const QTime& newValue);
    void notificationsVolumeChanged(std::uint32_t newValue);
    // A queued connection copies its arguments and so needs their types known to Qt's meta-type
    // system; a direct one does not.
    void desktopNotificationsPositionChanged(std::string newValue);
    void notifDownloadStatusChanged(bool newValue);
    void notifSoundDownloadStatusChanged(bool newValue);
    void featureAutoUpdateGamesChanged(bool newValue);
    void pauseDownloadsWhenPlayingChanged(bool newValue);
    void languageChanged(const tolvan::fundamentals::language::Language& language);
    void featureCloudSavesChanged(bool newValue);
};

}  // namespace TolvanClient
