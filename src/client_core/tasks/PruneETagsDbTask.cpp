#include "client_core/tasks/PruneETagsDbTask.h"

#include "error_handling/TracedError.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "service_library/Logger.h"

#include <cstdint>
#include <exception>

namespace TolvanClient {

using tolvan::service_library::Logger;

PruneETagsDbTask::PruneETagsDbTask(std::chrono::seconds maximumAge) : m_maximumAge(maximumAge) {}

PruneETagsDbTask::~PruneETagsDbTask() = default;

std::string PruneETagsDbTask::idString() const
{
    return "PruneETagsDbTask";
}

tolvan::scheduling::AnonymousModeReaction PruneETagsDbTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId PruneETagsDbTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::shortTasks;
}

bool PruneETagsDbTask::isPeriodicallyScheduled() const
{
    return true;
}

void PruneETagsDbTask::onAuthLost() {}

void PruneETagsDbTask::abort(tolvan::fundamentals::AbortReason) {}

void PruneETagsDbTask::doWorkImpl()
{
    Logger::Info("Pruning ETags older than {} seconds.", m_maximumAge.count());
    try {
        const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        const auto limit = now - std::chrono::duration_cast<std::chrono::microseconds>(m_maximumAge);
        const auto pruned = static_cast<std::uint32_t>(tolvan::etags_caching::removeETagsOlderThan(
            limit, tolvan::fundamentals::constants::clientETagsDbFilenameSuffix));
        Logger::Info("Pruned {} ETags.", pruned);
    } catch (const std::exception& error) {
        Logger::Error("Failed to prune ETags DB: {}", tolvan::error_handling::shortErrorMessage(error));
    }
}

}  // namespace TolvanClient
