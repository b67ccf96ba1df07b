#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/BrowsePathRequest.h"
#include "frontend_communication/CommandHandler.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StoreType.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/BytesPerSecond.h"

#include <Poco/SharedPtr.h>

#include <QObject>
#include <QTime>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::frontend_communication {

// The settings page's native side: "UpdateSetting" stores one setting, the three folder commands
// open a native picker. After every change the page gets its whole settings object again
// ("SetSettingsData", also after a failure, so it shows what is stored), the metrics get a
// SettingChangedMetricsAction, and the changes other parts act on are signalled. A setting that
// cannot be stored is signalled with failedToPersistSetting. Main thread only.
class SettingsView : public QObject,
                     public Gizmo,
                     public communication::ActionMonitor,
                     public communication::ActionPublisher,
                     public communication::ActionVisitor {
    Q_OBJECT

public:
    using UserIdProvider = std::function<std::uint64_t()>;
    using SubscriptionVisibilityChanges =
        std::map<fundamentals::SupportedPlatform, std::map<std::string, fundamentals::Optional<std::string>>>;

    // The provider must not be empty; it is asked each time a per-user setting is read or written.
    SettingsView(MessageSender& messageSender, preferences::Preferences& preferences, UserIdProvider userIdProvider);
    ~SettingsView() override;

    // "UpdateSetting", "BrowseDefaultInstallPathSetting", "BrowseExtrasPathSetting",
    // "BrowseTemporaryUpdatePathSetting".
    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;
    void handleAction(const communication::Action& action) override;
    void visit(const communication::SendAllSettingsAction& action) override;

    void onUpdateSetting(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void readAndStore(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    Poco::SharedPtr<Poco::JSON::Object>
    prepareSettingsChangedMetricsObject(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

    void storeStringSetting(const std::string& key, const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void storeBoolSetting(const std::string& key, const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void storeNotificationSetting(const std::string& key, const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void storeUIntSetting(const std::string& key, const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void storeNullableStringSetting(const std::string& key, const Poco::SharedPtr<Poco::JSON::Object>& arguments);

    void onBrowseDefaultInstallPathSetting(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onBrowseExtrasPathSetting(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onBrowseTemporaryUpdatePathSetting(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

    void sendAll();

signals:
    void installationPathChanged(const std::string& path);
    void pauseDownloadsWhenPlayingChanged(bool value);
    void bandwidthLimitEnabledChanged(bool value);
    void bandwidthLimitValueChanged(const fundamentals::Optional<http::BytesPerSecond>& limit);
    void scheduleLimitsChanged(bool value);
    void bandwidthLimitScheduleStartChanged(const QTime& time);
    void bandwidthLimitScheduleStopChanged(const QTime& time);
    void desktopNotificationsPositionChanged(const std::string& position);
    void languageCodeChanged(const std::string& code);
    void showBrowseDefaultInstallPath(const std::shared_ptr<BrowsePathRequest>& request);
    void featureAutoUpdateGamesChanged(bool value);
    void featureCloudSavesChanged(bool value);
    void notificationsSoundVolumeChanged(unsigned int volume);
    void notifDownloadStatusChanged(bool desktop);
    void notifSoundDownloadStatusChanged(bool desktop);
    void storeChanged(const fundamentals::StoreType& store);
    void subscriptionVisibilityChanged(const SubscriptionVisibilityChanges& changes);
    void failedToPersistSetting(const std::string& key);

private:
    using StoreOperation = void (SettingsView::*)(const std::string&, const Poco::SharedPtr<Poco::JSON::Object>&);
    struct PathPicker;

    void browsePath(const PathPicker& picker);

    preferences::Preferences& m_preferences;
    UserIdProvider m_userIdProvider;
    std::map<std::string, StoreOperation> m_keyTable;
};

}  // namespace tolvan::frontend_communication
