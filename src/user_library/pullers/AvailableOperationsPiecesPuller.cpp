/*
 * Works out which operations are available for each release of a collection. getDataFor visits the
 * pieces, visit picks a checker factory by platform, and fillWith runs the checker and stores its
 * result. Own-store checks share m_readTransaction, which is ended before a check of another
 * platform, and once more before the listener is told.
 */
#include "user_library/pullers/AvailableOperationsPiecesPuller.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "user_library/ProductOperationPhaseMonitor.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/ScreenshotLocation.h"
#include "user_library/internals/AvailableOperationsChecker.h"
#include "user_library/internals/AvailableOperationsCheckerExternal.h"
#include "user_library/internals/AvailableOperationsCheckerQov.h"
#include "user_library/internals/JsonGamePieces.h"

#include <exception>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace tolvan::user_library::internals {

// Supplies the real checkers and delegates. The lambdas keep references to their arguments, which
// must therefore outlive the puller. Capturing this before the members exist is fine, as the
// factories run only during a visit.
AvailableOperationsPiecesPuller::AvailableOperationsPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                                 PullerEnvironmentInterface& environment,
                                                                 sql_fundamentals::DatabaseSession& database)
    : AvailableOperationsPiecesPuller(
          abortSignal, environment, database,
          [&abortSignal, &environment](const AvailableOperationsGamePiece& piece) {
              return std::make_unique<AvailableOperationsCheckerExternal>(piece.key(), abortSignal, environment);
          },
          [&abortSignal, &environment, &database](const AvailableOperationsGamePiece& piece) {
              return std::make_unique<AvailableOperationsCheckerGeneric>(piece.key(), abortSignal, database,
                                                                         environment);
          },
          [this, &abortSignal, &environment, &database](const AvailableOperationsGamePiece& piece) {
              // The phase is read at each call, so a checker sees the phase of its moment. The
              // builds lists and the transaction are members passed by address and so are shared
              // by all own-store checks of this puller.
              return std::make_unique<AvailableOperationsCheckerQov>(
                  piece.key(), abortSignal, productOperationPhase(piece.key()), &isRetryOperationAvailableForGrk,
                  database, environment, piece.querySource(), &screenshotLocationExists, &m_storedBuildsLists,
                  &m_readTransaction);
          })
{
}

AvailableOperationsPiecesPuller::AvailableOperationsPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                                 PullerEnvironmentInterface& environment,
                                                                 sql_fundamentals::DatabaseSession& database,
                                                                 CheckerFactory external, CheckerFactory generic,
                                                                 CheckerFactory ownStore)
    : m_abortSignal(abortSignal), m_database(database), m_environment(environment),
      m_externalFactory(std::move(external)), m_genericFactory(std::move(generic)),
      m_ownStoreFactory(std::move(ownStore)), m_readTransaction(database)
{
}

AvailableOperationsPiecesPuller::~AvailableOperationsPiecesPuller() = default;

void AvailableOperationsPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    {
        // The own-store checks of the collection share one read transaction, ended before the
        // listener hears of them, whatever leaves the loop.
        struct EndsReadTransaction {
            // A guard whose destructor ends the transaction on normal exit and on an exception
            // alike.
            AvailableOperationsReadTransaction& transaction;
            ~EndsReadTransaction() { transaction.end(); }
        } const ends{m_readTransaction};
        collection.foreachPiece(m_abortSignal, [this](const std::unique_ptr<GamePiece>& piece) {
            piece->accept(*this);
            // Set after the visit, and also for a piece that got no value because its check failed
            // or no checker applied.
            piece->setResponsePriority(data_pieces::PieceResponsePriority::High);
        });
    }
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

// A platform that is neither of the two named ones is checked only if there is a controller for
// external platforms; otherwise the piece stays without a value.
void AvailableOperationsPiecesPuller::visit(AvailableOperationsGamePiece& piece)
{
    const auto& platform = piece.key().platform();
    if (platform == fundamentals::known_platform::Qov) {
        fillWith(m_ownStoreFactory, piece);
        return;
    }
    // The other checkers read and write on their own, outside the own-store checks' transaction.
    m_readTransaction.end();
    if (platform == fundamentals::known_platform::Generic) {
        fillWith(m_genericFactory, piece);
    } else if (m_environment.externalPlatformsController().hasValue()) {
        fillWith(m_externalFactory, piece);
    }
}

// Makes a checker for this one piece and drops it afterwards. A standard exception from building
// or running it is logged with the release key and goes no further, so the walk continues with the
// next piece.
void AvailableOperationsPiecesPuller::fillWith(const CheckerFactory& factory, AvailableOperationsGamePiece& piece)
{
    try {
        const auto checker = factory(piece);
        piece.setValue(checker->checkAll());
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to check available operations for '{}': {}", piece.key().str(),
                                       error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::user_library::internals
