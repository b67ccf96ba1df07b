#pragma once

#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <memory>

namespace tolvan::external_platforms_fundamentals {
class PlatformInterface;
}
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

// Answers "availableFeatures", "diskSize" and "localState" of games of other platforms from the main
// database and the state of the platform's plug-in, and asks the plug-ins to import a game's local
// size when a page shows it or the size is still missing. Other pieces go on untouched; every piece
// it handles leaves with the highest response priority. The scheduler makes it only when the client
// runs with other platforms. Lives on its puller thread with that thread's session.
class ExternalPlatformPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    ExternalPlatformPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                                 sql_fundamentals::DatabaseSession& session);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(AvailableFeaturesGamePiece& piece) override;
    void visit(DiskSizeGamePiece& piece) override;
    void visit(LocalStateGamePiece& piece) override;

private:
    // The running platform object of the release's platform; empty while its plug-in does not run
    // (or without other platforms at all).
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface> livePlatformOf(const GamePiece& piece) const;

    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_session;
};

}  // namespace tolvan::user_library::internals
