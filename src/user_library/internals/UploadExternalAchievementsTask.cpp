#include "user_library/internals/UploadExternalAchievementsTask.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestSender.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "user_library/internals/AchievementsUploadController.h"
#include "user_library/internals/ExternalAchievementsUploadFailure.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::user_library::internals {

using service_library::Logger;

namespace {

const char* const uploadExternalAchievementsTaskName = "UploadExternalAchievementsTask";

fundamentals::GameReleaseKey externalAchievementsKey(fundamentals::GameReleaseKey key)
{
    if (key.platform() == fundamentals::known_platform::Qov ||
        key.platform() == fundamentals::known_platform::Unknown) {
        throw error_handling::TracedError(fmt::format(
            "Cannot use UploadExternalAchievementsTask for game '{}'. The platform is not external or is unknown.",
            key.str()));
    }
    return key;
}

}  // namespace

UploadExternalAchievementsTask::UploadExternalAchievementsTask(
    http::AuthenticatedRequestSender& sender, fundamentals::GameReleaseKey key,
    std::vector<client_base::Achievement> achievements, LanguageProvider languageProvider,
    fundamentals::Optional<external_platforms_fundamentals::PluginId> pluginId,
    fundamentals::Optional<fundamentals::Version> pluginVersion)
    : m_sender(sender), m_key(externalAchievementsKey(std::move(key))), m_achievements(std::move(achievements)),
      m_languageProvider(std::move(languageProvider)), m_pluginId(std::move(pluginId)),
      m_pluginVersion(std::move(pluginVersion))
{
}

UploadExternalAchievementsTask::~UploadExternalAchievementsTask() = default;

std::string UploadExternalAchievementsTask::idString() const
{
    return uploadExternalAchievementsTaskName;
}

scheduling::AnonymousModeReaction UploadExternalAchievementsTask::reactionToAnonymousMode() const
{
    // The upload is the signed-in user's: it neither waits nor runs while nobody is.
    return scheduling::AnonymousModeReaction::Abort;
}

scheduling::SubSystemId UploadExternalAchievementsTask::subSystemId() const
{
    return scheduling::SubSystemId::shortTasks;
}

bool UploadExternalAchievementsTask::isPeriodicallyScheduled() const
{
    return false;
}

void UploadExternalAchievementsTask::onAuthLost()
{
    abort(fundamentals::AbortReason::AuthLost);
}

void UploadExternalAchievementsTask::abort(fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
}

scheduling::ScheduledTaskId UploadExternalAchievementsTask::scheduledTaskId() const
{
    return {uploadExternalAchievementsTaskName, m_key};
}

void UploadExternalAchievementsTask::doWorkImpl()
{
    try {
        Logger::Info("Starting task to upload {} achievement(s) for game '{}' for user '{}'.", m_achievements.size(),
                     m_key.str(), m_sender.userId());
        product_storage::tolvan_db::TolvanDb database(
            fmt::format("UploadExternalAchievementsTask::doWorkImpl for grk {}", m_key.str()));
        // The controller commits the cache before the first batch goes out.
        AchievementsUploadController(database, m_sender, m_abortSignal, m_key, m_languageProvider)
            .upload(m_achievements);
    } catch (const std::exception& error) {
        Logger::Error("Upload external achievements task failed: {}", error_handling::shortErrorMessage(error));
        problem_reporter::legacy::ProblemReporter::Instance().externalAchievementsUploadFailure(m_key.str());
        problem_reports::ProblemReportSender::instance().send<ExternalAchievementsUploadFailure>(
            m_key.platform(), m_pluginId, m_pluginVersion, m_key);
        emit uploadFailure(m_key);
        return;
    }
    if (m_abortSignal) {
        emit uploadAbort(m_key);
    } else if (m_achievements.empty()) {
        emit uploadSkipped(m_key);
    } else {
        emit uploadSuccess(m_key);
    }
}

}  // namespace tolvan::user_library::internals
