/*
 * Asks the review service for the average rating of each own-store release in a collection and
 * writes it into the score piece. The collection is split by platform, the own store's part is
 * walked with this object as visitor, and the whole collection is reported at the end.
 */
#include "user_library/pullers/ReviewPuller.h"

#include "error_handling/TracedError.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/JsonGamePieces.h"
#include "website_data/ReviewApi.h"

#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace tolvan::user_library::internals {

ReviewPuller::ReviewPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

void ReviewPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    auto processors = collection.allPlatformProcessors();
    // A collection without own-store releases has no such entry; the walk is skipped, but the
    // report below still happens.
    if (const auto ownStore = processors.find(fundamentals::known_platform::Qov); ownStore != processors.end()) {
        ownStore->second.foreachPiece(m_abortSignal,
                                      [this](std::unique_ptr<GamePiece>& piece) { piece->accept(*this); });
    }
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

void ReviewPuller::visit(ReviewScoreGamePiece& piece)
{
    // Caught per piece, so a failed request leaves this score unset and the next release still
    // gets its turn.
    try {
        website_data::ReviewApi api(m_environment.sender(), m_abortSignal);
        piece.setValue(api.averageRating(fundamentals::QovGameReleaseKey(piece.key())));
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to fill review score for '{}': {}", piece.key().str(),
                                       error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::user_library::internals
