/*
 * Takes the osCompatibility pieces it can answer out of the incoming collection, fills them from
 * the main database and reports them in one batch. getDataFor drives the walk, visit picks the
 * source by platform, and the two fill methods either set a value or leave the piece alone. A
 * piece without an answer is therefore still reported, just unfilled. Both sources read through
 * the one session given to the constructor.
 */
#include "user_library/pullers/PluginPiecesPuller.h"

#include "error_handling/TracedError.h"
#include "external_platforms/ExternalPlatformsControllerInterface.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/OsCompatibility.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_storage/ExternalGameCompatibility.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/PlayTask.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/pullers/GamePiecesVisiting.h"

#include <exception>
#include <memory>
#include <typeinfo>

namespace tolvan::user_library::internals {

namespace {

// The identifier alone is not enough: visit sends whatever is not Generic to the plug-in lookup,
// so a release of a platform that is neither Generic nor a valid external one has to be kept out
// here.
bool isPluginOsCompatibilityPiece(const std::unique_ptr<GamePiece>& piece)
{
    if (piece->identifier() != osCompatibilityGamePieceName) {
        return false;
    }
    const auto& platform = piece->key().platform();
    return platform == fundamentals::known_platform::Generic || fundamentals::isValidExternalPlatform(platform);
}

}  // namespace

PluginPiecesPuller::PluginPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                       PullerEnvironmentInterface& environment,
                                       sql_fundamentals::DatabaseSession& session)
    : m_abortSignal(abortSignal), m_environment(environment), m_session(session)
{
}

void PluginPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    GamePiecesCollection own =
        takePullersOwnPieces(collection, &isPluginOsCompatibilityPiece, listener, typeid(PluginPiecesPuller));
    visitGamePieces(own, m_abortSignal, *this, [](GamePiece& piece) {
        // High goes to a piece that holds a value; one that visit left unfilled keeps the priority
        // it came with.
        if (piece.hasValue()) {
            piece.setResponsePriority(data_pieces::PieceResponsePriority::High);
        }
    });
    listener.onProcessingDone(own, typeid(PluginPiecesPuller));
}

void PluginPiecesPuller::visit(OsCompatibilityGamePiece& piece)
{
    // Errors are caught piece by piece, so a failed lookup costs this piece its value and does not
    // reach getDataFor, which still has to report the batch.
    try {
        if (piece.key().platform() == fundamentals::known_platform::Generic) {
            fillGenericOsCompatibility(piece);
        } else {
            fillPluginOsCompatibility(piece);
        }
    } catch (const std::exception& error) {
        service_library::Logger::Warning("Failed to retrieve OS compatibilities for '{}', while processing "
                                         "OsCompatibility game piece in PluginPiecesPuller. Error {}.",
                                         piece.key().str(), error_handling::shortErrorMessage(error));
    }
}

void PluginPiecesPuller::fillGenericOsCompatibility(OsCompatibilityGamePiece& piece)
{
    // Play tasks are looked up per user, so the same game can get a value for one user and none
    // for another.
    const unsigned long long userId = m_environment.userIdProvider()();
    if (sql_fundamentals::hasPlayTaskFor(m_session, piece.key(), userId)) {
        piece.setValue(fundamentals::OsCompatibility::MacOs);
    }
}

void PluginPiecesPuller::fillPluginOsCompatibility(OsCompatibilityGamePiece& piece)
{
    const auto controller = m_environment.externalPlatformsController();
    if (!controller.hasValue()) {
        service_library::Logger::Info("Skipping filling 'OsCompatibilityGamePiece' for '{}' as "
                                      "'ExternalPlatformsController' does not exist. Running in 'SingleGameMode'?",
                                      piece.key().str());
        return;
    }
    // Plug-in id and release key say which record is meant; the stored compatibility arrives with
    // the read from the session. Hence the order: exists, then the read, then osCompatibility.
    external_platforms::ExternalGameCompatibility stored(controller.value().pluginId(piece.key().platform()),
                                                         piece.key());
    if (!stored.exists(m_session)) {
        return;
    }
    m_session >> stored;
    piece.setValue(stored.osCompatibility());
}

}  // namespace tolvan::user_library::internals
