#include "user_library/internals/PushGamePiecesTask.h"

#include "error_handling/TracedError.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::user_library::internals {

std::atomic<std::uint64_t> PushGamePiecesTask::nextId_{0};

PushGamePiecesTask::PushGamePiecesTask(http::AuthenticatedRequestSender& sender, GamePiecesCollection piecesToSet,
                                       std::vector<fundamentals::GameReleaseKey> gameReleaseKeys,
                                       GamePiecesPushRequest::ValuesToClear valuesToClear)
    : m_number(nextId_.fetch_add(1)), m_sender(sender), m_piecesToSet(std::move(piecesToSet)),
      m_gameReleaseKeys(std::move(gameReleaseKeys)), m_valuesToClear(std::move(valuesToClear))
{
}

PushGamePiecesTask::~PushGamePiecesTask() = default;

std::string PushGamePiecesTask::idString() const
{
    return "PushGamePiecesTask";
}

scheduling::AnonymousModeReaction PushGamePiecesTask::reactionToAnonymousMode() const
{
    return scheduling::AnonymousModeReaction::Abort;
}

scheduling::SubSystemId PushGamePiecesTask::subSystemId() const
{
    return scheduling::SubSystemId::gamePieces;
}

bool PushGamePiecesTask::isPeriodicallyScheduled() const
{
    return false;
}

scheduling::ScheduledTaskId PushGamePiecesTask::scheduledTaskId() const
{
    return {fmt::format("{} {}", idString(), m_number), {}};
}

void PushGamePiecesTask::onAuthLost()
{
    abort(fundamentals::AbortReason::AuthLost);
}

void PushGamePiecesTask::abort(fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
}

void PushGamePiecesTask::doWorkImpl()
{
    (void)m_sender;
    throw error_handling::TracedError(
        fmt::format("Pushing the overrides of {} piece(s) to the library service is not available in this client.",
                    m_piecesToSet.size()));
}

}  // namespace tolvan::user_library::internals
