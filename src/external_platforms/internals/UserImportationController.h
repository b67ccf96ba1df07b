#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Brings a platform's friend list and the details of single users of other platforms in: asks the
// platform's friends and users importers and turns every answer and every reported change into an
// action. Keeps no data of its own; runs on the platforms thread.
class UserImportationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    UserImportationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                              const PluginInformationProvider& pluginInformation);
    ~UserImportationController() override;

    using FeatureController::visit;
    void visit(const ImportExternalUserDetailsAction& action) override;
    void visit(const StartPlatformFriendsSyncAction& action) override;
    void visit(const StartPlatformImportAction& action) override;
    void visit(const StartPlatformSyncAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void friendsImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                            const tolvan::external_platforms_fundamentals::PlatformFriendsImportErrorReason& reason);
    void userInfoImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                             const tolvan::external_platforms_fundamentals::PlatformUsersImportErrorReason& reason);

private:
    // The three checks of every request; true when the platform may be asked now.
    template <typename A>
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
    checkedPlatform(const A& action, const std::string& checkText, external_platforms_fundamentals::Feature feature,
                    bool isSilent);
    void importFriends(external_platforms_fundamentals::PlatformInterface& platform);
    void connectUsersImporter(external_platforms_fundamentals::PlatformInterface& platform);
    void connectFriendsImporter(external_platforms_fundamentals::PlatformInterface& platform);

    const PluginInformationProvider& m_pluginInformation;
};

}  // namespace tolvan::external_platforms::internals
