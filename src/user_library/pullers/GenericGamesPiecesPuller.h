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

// Fills the local pieces of the games the user added by hand (platform "generic"): they can only
// be started through an executable the user linked. Releases of other platforms go back
// unfilled. Answers synchronously on its database thread.
class GenericGamesPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    GenericGamesPiecesPuller(const fundamentals::AbortSignal& abortSignal, sql_fundamentals::DatabaseSession& session,
                             PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void visit(AvailableFeaturesGamePiece& piece) override;
    void visit(DiskSizeGamePiece& piece) override;
    void visit(FeatureSettingsGamePiece& piece) override;
    void visit(LocalStateGamePiece& piece) override;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    sql_fundamentals::DatabaseSession& m_session;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
