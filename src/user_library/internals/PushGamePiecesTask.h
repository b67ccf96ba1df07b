#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "scheduling/ClientTask.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library::internals {

// Carries the user's own values of one override command to the library service, on the
// "gamePieces" sub-system. Every task is unique: no two are taken for duplicates.
class PushGamePiecesTask : public scheduling::ClientTask {
public:
    // The number of the next task of the process.
    static std::atomic<std::uint64_t> nextId_;

    PushGamePiecesTask(http::AuthenticatedRequestSender& sender, GamePiecesCollection piecesToSet,
                       std::vector<fundamentals::GameReleaseKey> gameReleaseKeys,
                       GamePiecesPushRequest::ValuesToClear valuesToClear);

    std::string idString() const override;
    scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    scheduling::ScheduledTaskId scheduledTaskId() const override;
    void onAuthLost() override;
    void abort(fundamentals::AbortReason reason) override;

    std::uint64_t number() const { return m_number; }
    const GamePiecesCollection& piecesToSet() const { return m_piecesToSet; }
    const std::vector<fundamentals::GameReleaseKey>& gameReleaseKeys() const { return m_gameReleaseKeys; }
    const GamePiecesPushRequest::ValuesToClear& valuesToClear() const { return m_valuesToClear; }

protected:
    ~PushGamePiecesTask() override;
    // Pushes the values through a pusher of its own; every outcome is logged by the pusher, so the
    // task itself always ends normally.
    void doWorkImpl() override;

private:
    const std::uint64_t m_number;
    http::AuthenticatedRequestSender& m_sender;
    fundamentals::AbortSignal m_abortSignal;
    GamePiecesCollection m_piecesToSet;
    std::vector<fundamentals::GameReleaseKey> m_gameReleaseKeys;
    GamePiecesPushRequest::ValuesToClear m_valuesToClear;
};

}  // namespace tolvan::user_library::internals
