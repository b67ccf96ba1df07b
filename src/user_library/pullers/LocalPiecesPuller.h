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

// Answers the game pieces that describe a release on this machine: installation and operation
// state, installed version and date, disk size, the running session, features, settings with play
// tasks, delayed updates, operation errors, library dates and subscriptions. Requests of more than
// 50 pieces are served in bulk first for five of the types. Lives on its own puller thread with that
// thread's session; keeps nothing between requests.
class LocalPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    LocalPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                      sql_fundamentals::DatabaseSession& session);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(AddedToLibraryDatesGamePiece& piece) override;
    void visit(AvailableFeaturesGamePiece& piece) override;
    void visit(CurrentGameSessionGamePiece& piece) override;
    void visit(CurrentVersionGamePiece& piece) override;
    void visit(DelayedUpdateGamePiece& piece) override;
    void visit(DiskSizeGamePiece& piece) override;
    void visit(ErrorsGamePiece& piece) override;
    void visit(FeatureSettingsGamePiece& piece) override;
    void visit(InstallationDateGamePiece& piece) override;
    void visit(LocalStateGamePiece& piece) override;
    void visit(SubscriptionsGamePiece& piece) override;

private:
    unsigned long long currentUserId() const;

    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_session;
};

}  // namespace tolvan::user_library::internals
