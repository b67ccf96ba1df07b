#pragma once

// The feature controllers not built yet, as the external platforms controller sees them: their
// constructors, their signals and slots, their names. They do no work of their own yet: their
// features are not served, and a started plug-in is connected to nothing of theirs.

#include "communication/ActionPublisherInterface.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

class ChatController : public QObject, public FeatureController {
    Q_OBJECT

public:
    ChatController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                   const PluginInformationProvider& provider);
    ~ChatController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class UserImportationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    UserImportationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                              const PluginInformationProvider& provider);
    ~UserImportationController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void friendsImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                            const tolvan::external_platforms_fundamentals::PlatformFriendsImportErrorReason& reason);
    void userInfoImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                             const tolvan::external_platforms_fundamentals::PlatformUsersImportErrorReason& reason);

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class PresenceController : public QObject, public FeatureController {
    Q_OBJECT

public:
    PresenceController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                       const PluginInformationProvider& provider);
    ~PresenceController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

}  // namespace tolvan::external_platforms::internals
