#include "user_library/AchievementsSynchronizer.h"

#include "backend_apis/ExternalAccountsApi.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "fundamentals/AbortSignal.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/Preferences.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "user_library/internals/AchievementsStore.h"
#include "user_library/internals/SynchronizerOperations.h"
#include "user_library/internals/UploadExternalAchievementsTask.h"

#include <Poco/AutoPtr.h>
#include <fmt/format.h>

#include <memory>

namespace tolvan::user_library {

using external_platforms::ImportedUnlockedAchievementsAction;
using external_platforms::PruneAchievementsAction;
using external_platforms::StartPlatformAchievementSyncAction;
using service_library::Logger;

namespace {

// True when the backend answers that no account of the platform is linked; false when one is.
bool externalAccountIsUnlinked(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort,
                               const fundamentals::SupportedPlatform& platform)
{
    try {
        (void)backend_apis::ExternalAccountsApi(sender, abort).getExternalAccount(platform);
        return false;
    } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
        if (error.status().hasValue() && static_cast<int>(*error.status()) == 404) {
            return true;
        }
        throw;
    }
}

}  // namespace

AchievementsSynchronizer::AchievementsSynchronizer(scheduling::OperationExecutor& executor,
                                                   http::AuthenticatedRequestSender& sender,
                                                   scheduling::SubSystemController& subSystemController)
    : m_executor(executor), m_sender(sender), m_subSystemController(subSystemController)
{
}

AchievementsSynchronizer::~AchievementsSynchronizer() = default;

void AchievementsSynchronizer::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void AchievementsSynchronizer::visit(const ImportedUnlockedAchievementsAction& action)
{
    internals::runVisitKeepingFailures("AchievementsSynchronizer::visit(ImportedUnlockedAchievementsAction)", [&] {
        const fundamentals::GameReleaseKey key = action.key();
        if (action.achievements().empty()) {
            Logger::Info("Imported no unlocked achievements for game '{}'. Skipping upload to backend.", key.str());
            return;
        }
        Logger::Info("Imported {} unlocked achievement(s) for game '{}'. Scheduling upload to backend.",
                     action.achievements().size(), key.str());
        const Poco::AutoPtr<scheduling::ClientTask> task(new internals::UploadExternalAchievementsTask(
            m_sender, key, action.achievements(), &preferences::provider::clientLanguage, action.pluginId(),
            action.pluginVersion()));
        // A refusal (the game's upload still queued or running, nobody signed in, shut-down) is
        // logged by the controller; these achievements come again with the plug-in's next import.
        (void)m_subSystemController.pushUniqueTask(task);
    });
}

void AchievementsSynchronizer::visit(const PruneAchievementsAction& action)
{
    internals::runVisitKeepingFailures("AchievementsSynchronizer::visit(PruneAchievementsAction)", [&] {
        internals::prunePlatformDataOfUser(m_executor, action, "achievements", "Prune achievements",
                                           &internals::removeAllAchievementsFor);
    });
}

void AchievementsSynchronizer::visit(const StartPlatformAchievementSyncAction& action)
{
    internals::runVisitKeepingFailures("AchievementsSynchronizer::visit(StartPlatformAchievementSyncAction)", [&] {
        const fundamentals::SupportedPlatform platform = action.platform();
        m_executor.runProducer(
            fmt::format("Checking '{}' platform login session for user '{}'", platform.str(), m_sender.userId()),
            [platform, &sender = m_sender](const fundamentals::AbortSignal& abort) {
                return externalAccountIsUnlinked(sender, abort, platform);
            },
            [this, platform](bool&& unlinked) {
                if (unlinked) {
                    publishAction(std::make_unique<PruneAchievementsAction>(platform, m_sender.userId()));
                }
            },
            [platform, &sender = m_sender](const std::exception& error) {
                http::logFailureUnlessTheStop(
                    sender, error,
                    fmt::format("Failed to fetch external account login session for platform '{}', user {}",
                                platform.str(), sender.userId()),
                    fmt::format("The external account login session for platform '{}', user {} is not fetched",
                                platform.str(), sender.userId()));
            });
    });
}

}  // namespace tolvan::user_library
