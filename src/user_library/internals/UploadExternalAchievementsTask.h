#pragma once

#include "client_base/Achievement.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Version.h"
#include "scheduling/ClientTaskQtInterface.h"

#include <QObject>

#include <functional>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library::internals {

// Uploads the imported achievements of one game of another platform, on the "shortTasks"
// sub-system; at most one per game is queued or running. The work runs on the sub-system's thread
// and ends with exactly one of the four signals, emitted there; a failure is logged and reported,
// never thrown. `abort` and `onAuthLost` may be called from any thread.
class UploadExternalAchievementsTask : public QObject, public scheduling::ClientTask {
    Q_OBJECT
    Q_INTERFACES(tolvan::scheduling::ClientTask)
public:
    using LanguageProvider = std::function<fundamentals::language::Language()>;

    // TracedError for a release of the store's own platform or of an unknown one.
    UploadExternalAchievementsTask(http::AuthenticatedRequestSender& sender, fundamentals::GameReleaseKey key,
                                   std::vector<client_base::Achievement> achievements,
                                   LanguageProvider languageProvider,
                                   fundamentals::Optional<external_platforms_fundamentals::PluginId> pluginId,
                                   fundamentals::Optional<fundamentals::Version> pluginVersion);

    std::string idString() const override;
    scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(fundamentals::AbortReason reason) override;
    scheduling::ScheduledTaskId scheduledTaskId() const override;

signals:
    void uploadSuccess(const tolvan::fundamentals::GameReleaseKey& key);
    void uploadSkipped(const tolvan::fundamentals::GameReleaseKey& key);
    void uploadFailure(const tolvan::fundamentals::GameReleaseKey& key);
    void uploadAbort(const tolvan::fundamentals::GameReleaseKey& key);

protected:
    ~UploadExternalAchievementsTask() override;
    void doWorkImpl() override;

private:
    http::AuthenticatedRequestSender& m_sender;
    fundamentals::AbortSignal m_abortSignal;
    fundamentals::GameReleaseKey m_key;
    std::vector<client_base::Achievement> m_achievements;
    LanguageProvider m_languageProvider;
    fundamentals::Optional<external_platforms_fundamentals::PluginId> m_pluginId;
    fundamentals::Optional<fundamentals::Version> m_pluginVersion;
};

}  // namespace tolvan::user_library::internals
