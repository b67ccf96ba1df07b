/*
 * Fills pieces that need no more than the release key, fixed values or the local database, in two
 * pullers that work alike. getDataFor walks the pieces, visitLocalFactPiece hands each to the
 * visitor and stops its exceptions, the matching visit sets the value, and the listener is told at
 * the end. The second puller takes only releases of the Generic platform and gives the rest back
 * unfilled before it starts its own work.
 */
#include "fundamentals/AbortSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductOperationState.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/GameReleaseKeyPiecesPuller.h"
#include "user_library/pullers/GenericGamesPiecesPuller.h"

#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace tolvan::user_library::internals {

namespace {

// One piece that cannot be filled stays unfilled; the others of the request still get theirs.
void visitLocalFactPiece(GamePieceVisitorInterface& visitor, GamePiece& piece, const char* puller)
{
    try {
        // Nothing is rethrown, so the caller gets no sign of a failure and still reaches its call
        // to the listener.
        visitor.process(piece);
    } catch (const std::exception& error) {
        service_library::Logger::Error("{} failed filling '{}' of '{}': {}", puller, piece.identifier(),
                                       piece.key().str(), error.what());
    }
}

}  // namespace

GameReleaseKeyPiecesPuller::GameReleaseKeyPiecesPuller(const fundamentals::AbortSignal& abortSignal)
    : m_abortSignal(abortSignal)
{
}

void GameReleaseKeyPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    collection.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) {
        if (piece) {
            visitLocalFactPiece(*this, *piece, "GameReleaseKeyPiecesPuller");
        }
    });
    // The whole collection is reported, including pieces that were not filled.
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

void GameReleaseKeyPiecesPuller::visit(PlatformGamePiece& piece)
{
    piece.setValue(piece.key().platform().str());
}

GenericGamesPiecesPuller::GenericGamesPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                   sql_fundamentals::DatabaseSession& session,
                                                   PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_session(session), m_environment(environment)
{
}

void GenericGamesPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // extract takes the matching pieces out, so afterwards collection holds only releases of other
    // platforms.
    GamePiecesCollection generic = collection.extract([](const std::unique_ptr<GamePiece>& piece) {
        return piece->key().platform() == fundamentals::known_platform::Generic;
    });
    const std::type_index self(typeid(*this));
    // These go back before the Generic pieces are worked on, so they do not wait for the database
    // reads below.
    if (!collection.empty()) {
        listener.onPiecesNotFilled(collection, self);
    }
    generic.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) {
        if (piece) {
            visitLocalFactPiece(*this, *piece, "GenericGamesPiecesPuller");
            // Set after the helper has returned, so a piece whose filling failed gets the high
            // priority as well.
            piece->setResponsePriority(data_pieces::PieceResponsePriority::High);
        }
    });
    listener.onProcessingDone(generic, self);
}

void GenericGamesPiecesPuller::visit(AvailableFeaturesGamePiece& piece)
{
    // A game added by hand runs only through the executable the user links.
    piece.setValue(AvailableFeatures::LinkExecutable);
    // Sealing marks the features as final; it has to follow setValue, which supplies the value to
    // seal.
    piece.value()->seal();
}

void GenericGamesPiecesPuller::visit(DiskSizeGamePiece& piece)
{
    // The state tells this case apart from a size that is still to be found; both optionals stay
    // empty.
    piece.setValue(
        DiskSizeGamePieceValue(DiskSizeImportState::NotSupported, fundamentals::nullOpt, fundamentals::nullOpt));
}

void GenericGamesPiecesPuller::visit(FeatureSettingsGamePiece& piece)
{
    // The same id goes into the piece and into the query, so the play tasks belong to the user
    // named in the piece.
    const unsigned long long userId = m_environment.userIdProvider()();
    piece.setUserId(userId);
    sql_fundamentals::UserPlayTasks tasks(piece.key(), userId);
    m_session >> tasks;
    // Only the play tasks differ between releases; the three empty optionals and the five flags
    // are fixed.
    piece.setValue(FeatureSettingsGamePiece::Value(fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                                   true, false, false, false, false, tasks.playTasks()));
}

void GenericGamesPiecesPuller::visit(LocalStateGamePiece& piece)
{
    const unsigned long long userId = m_environment.userIdProvider()();
    // A play task of this user stands for an installation: with one the release counts as
    // Installed, without one as None. Another user of the same database can therefore get a
    // different answer.
    const bool installed = sql_fundamentals::hasPlayTaskFor(m_session, piece.key(), userId);
    piece.setValue(installed ? product_modification::ProductInstallationState::Installed
                             : product_modification::ProductInstallationState::None,
                   product_modification::ProductOperationState::Nothing);
}

}  // namespace tolvan::user_library::internals
