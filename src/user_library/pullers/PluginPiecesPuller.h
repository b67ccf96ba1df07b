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

// Answers "osCompatibility" of games of other platforms from what their plug-in imported into the
// main database, and of games added by hand from the user's play tasks: such a game runs here once
// the user linked something to launch. Other pieces go on untouched. Filled pieces leave with the
// highest response priority. Lives on its puller thread with that thread's session.
class PluginPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    PluginPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                       sql_fundamentals::DatabaseSession& session);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(OsCompatibilityGamePiece& piece) override;

private:
    void fillGenericOsCompatibility(OsCompatibilityGamePiece& piece);
    void fillPluginOsCompatibility(OsCompatibilityGamePiece& piece);

    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_session;
};

}  // namespace tolvan::user_library::internals
