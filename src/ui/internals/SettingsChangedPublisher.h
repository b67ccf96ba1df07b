/*
 * Declares a QObject that is also an action publisher, so Qt signals can be connected straight to
 * slots that publish on the bus. QObject has to stay the first base class, since Qt's meta-object
 * compiler requires it. A new setting needs a slot here and an action class to wrap its value.
 */
#pragma once

#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StoreType.h"
#include "http/BytesPerSecond.h"

#include <QObject>
#include <QTime>

#include <cstdint>
#include <string>

namespace tolvan::ui::internals {

// Turns the settings view's signals (a setting the settings page changed and the view stored) into
// the settings actions of the bus, one slot per setting. Main thread only.
class SettingsChangedPublisher : public QObject, public communication::ActionPublisher {
    Q_OBJECT

public:
    // With a parent, Qt deletes this object together with the parent; with null, the creator has
    // to delete it.
    explicit SettingsChangedPublisher(QObject* parent = nullptr);
    ~SettingsChangedPublisher() override;

public slots:
    void publishBandwidthLimitEnabledChanged(bool newValue);
    // The argument types carry their full namespace. Qt records slot signatures as text, and a
    // string-based connect matches only when signal and slot spell the type alike.
    void
    publishBandwidthLimitValueChanged(const tolvan::fundamentals::Optional<tolvan::http::BytesPerSecond>& newValue);
    void publishBandwidthLimitScheduleStartChanged(const QTime& newValue);
    void publishBandwidthLimitScheduleStopChanged(const QTime& newValue);
    void publishDesktopNotificationsPositionChanged(const std::string& newValue);
    void publishFeatureAutoUpdateGamesChanged(bool newValue);
    void publishFeatureCloudSavesChanged(bool newValue);
    void publishInstallationPathChanged(const std::string& newValue);
    void publishLanguageCodeChanged(const std::string& newValue);
    void publishNotifDownloadStatusChanged(bool newValue);
    void publishNotificationsSoundVolumeChanged(std::uint32_t newValue);
    void publishNotifSoundDownloadStatusChangedChanged(bool newValue);
    void publishPauseDownloadsWhenPlayingChanged(bool newValue);
    void publishScheduleLimitsChanged(bool newValue);
    void publishStoreChanged(const tolvan::fundamentals::StoreType& newValue);
    void
    publishSubscriptionVisibilityChanged(const tolvan::communication::SubscriptionVisibilityChanges& changedValues);
};

}  // namespace tolvan::ui::internals
