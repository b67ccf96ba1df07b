#pragma once

#include "user_library/internals/GamePiecesPullerTypes.h"

#include <memory>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

class TolvanLibraryApi;

// Answers "friendsOwning": the user's friends who own the release's game, from the library
// service, one release after the other (reported as each one is done, so that the pages see early
// answers while later requests run). A release whose game the games database does not know is
// left unfilled without a request; signed out or offline, nothing is asked. Lives on its puller
// thread with that thread's session and keeps one library client.
class FriendsOwningPiecesPuller final : public GamePiecesPuller {
public:
    FriendsOwningPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                              sql_fundamentals::DatabaseSession& session);
    ~FriendsOwningPiecesPuller() override;

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

private:
    void fill(GamePiece& piece);

    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_session;
    std::unique_ptr<TolvanLibraryApi> m_library;
};

}  // namespace tolvan::user_library::internals
