/*
 * Sends one set of piece overrides, together with the values to clear, through a GamePiecesPusher
 * that exists only while the task runs. The task owns the data until then and passes its abort
 * signal to the pusher, so abort() and a loss of authentication both act through that one signal.
 * A process-wide counter numbers the tasks and so keeps their scheduled ids apart.
 */
#include "user_library/internals/PushGamePiecesTask.h"

#include "service_library/Logger.h"
#include "user_library/internals/GamePiecesPusher.h"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

namespace tolvan::user_library::internals {

// Atomic, so tasks created on several threads still get different numbers; fetch_add returns the
// value before the increment, which gives the first task 0 and the next 1.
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
    // The number sets apart tasks with the same idString(), as in "PushGamePiecesTask 0" and
    // "PushGamePiecesTask 1".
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
    GamePiecesPusher pusher(m_sender, m_abortSignal);
    std::size_t identifiersToClear = 0;
    // Adds up identifiers, not releases: two entries with 3 and 1 identifiers are logged as 4.
    for (const auto& [key, identifiers] : m_valuesToClear) {
        identifiersToClear += identifiers.size();
    }
    service_library::Logger::Info(
        "Setting overrides for {} game piece(s) and unsetting overrides for {} game piece(s).", m_piecesToSet.size(),
        identifiersToClear);
    pusher.push(m_piecesToSet, m_gameReleaseKeys, m_valuesToClear);
    service_library::Logger::Info("Setting and unsetting overrides finished.");
}

}  // namespace tolvan::user_library::internals
