#pragma once

#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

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

// Completes the "availableFeatures" of the store's own games that an earlier puller filled in part:
// adds what the game's remote configuration enables (cloud saves, overlay, backup download), asked
// with the game's own client credentials, and seals the value whatever happens. A game without a
// build for this system is asked for once a run. Lives on its puller thread with that thread's
// session; the client secret reaches no log line.
class RemoteConfigPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    RemoteConfigPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                             sql_fundamentals::DatabaseSession& session);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(AvailableFeaturesGamePiece& piece) override;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_session;
};

}  // namespace tolvan::user_library::internals
