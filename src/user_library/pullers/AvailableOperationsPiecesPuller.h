#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/AvailableOperationsReadTransaction.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"
#include "user_library/internals/StoredBuildsLists.h"

#include <functional>
#include <memory>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

class AvailableOperationsChecker;

// Fills "availableOperations" with the verdict of the checker that suits the release's platform:
// the own-store checker for "qov", the generic one for "generic" and, when the client runs with
// other platforms, the external one for any other platform. A checker lives for one piece; the
// own-store checkers share the puller's parsed stored builds lists and, within a collection, one
// read transaction. Every piece leaves with the highest response priority, filled or not. Runs on
// its puller thread only.
class AvailableOperationsPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    using CheckerFactory =
        std::function<std::unique_ptr<AvailableOperationsChecker>(const AvailableOperationsGamePiece&)>;

    AvailableOperationsPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                    PullerEnvironmentInterface& environment,
                                    sql_fundamentals::DatabaseSession& database);
    AvailableOperationsPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                    PullerEnvironmentInterface& environment,
                                    sql_fundamentals::DatabaseSession& database, CheckerFactory external,
                                    CheckerFactory generic, CheckerFactory ownStore);
    ~AvailableOperationsPiecesPuller() override;

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(AvailableOperationsGamePiece& piece) override;

private:
    void fillWith(const CheckerFactory& factory, AvailableOperationsGamePiece& piece);

    const fundamentals::AbortSignal& m_abortSignal;
    sql_fundamentals::DatabaseSession& m_database;
    PullerEnvironmentInterface& m_environment;
    CheckerFactory m_externalFactory;
    CheckerFactory m_genericFactory;
    CheckerFactory m_ownStoreFactory;
    StoredBuildsLists m_storedBuildsLists;
    AvailableOperationsReadTransaction m_readTransaction;
};

}  // namespace tolvan::user_library::internals
