#pragma once

#include "backend_apis/CachedItemsProviders.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "http/ResponseFetcher.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

// What the pullers of the user's play pieces share: the answers for the whole library that the
// backend's cached providers keep, and the pieces they fill from them.
namespace tolvan::user_library::internals {

// Whole-library answers are downloaded anew for requests that do not trust cached values, and
// served from the provider's memory otherwise.
inline backend_apis::CachedItemsPolicy cachedItemsPolicyFor(data_pieces::DataPieceQuerySource source)
{
    return data_pieces::isInvalidateSource(source) ? backend_apis::CachedItemsPolicy::ForceRefresh
                                                   : backend_apis::CachedItemsPolicy::UseCache;
}

// A failed backend request's own message; any other error's short text.
inline std::string backendFailureText(const std::exception& error)
{
    if (const auto* failed = dynamic_cast<const http::ResponseFetcherError*>(&error)) {
        return failed->message();
    }
    return error_handling::shortErrorMessage(error);
}

// Gives a per-user piece of one type the user and a value made from what it holds, which it moves
// out: one visitor fills one piece.
template <typename Piece, typename Value, typename Held>
class MovedUserValueVisitor final : public GamePieceVisitor {
public:
    MovedUserValueVisitor(std::uint64_t userId, Held held) : m_userId(userId), m_held(std::move(held)) {}

    using GamePieceVisitor::visit;
    void visit(Piece& piece) override
    {
        piece.setUserId(m_userId);
        piece.setValue(Value(std::move(m_held)));
    }

private:
    std::uint64_t m_userId;
    Held m_held;
};

// Reports, release by release, the pieces of every release the answer names, synthesized for a
// release that was not asked for so that the whole answer reaches the cache, then the requested
// releases the answer does not name. `fill(release pieces, entry or null)` fills one release's
// pieces. Stops without reporting the rest once the abort signal is raised.
template <typename Entries, typename Fill>
void reportWholeLibraryAnswer(const fundamentals::AbortSignal& abortSignal, GamePieceSynthesizerInterface& synthesizer,
                              const std::type_index& puller, GamePiecesCollection& collection, Entries& entries,
                              const Fill& fill, GamePiecesPullerListener& listener)
{
    const data_pieces::DataPieceQuerySource source = collection.firstPieceSource();
    auto requested = collection.allKeyProcessors();
    for (auto& entry : entries) {
        if (abortSignal) {
            return;
        }
        const auto found = requested.find(entry.first);
        GamePiecesCollection release = found != requested.end() ? found->second.extract() : GamePiecesCollection();
        if (release.empty()) {
            synthesizer.synthesizeGamePieces(puller, entry.first, source, release);
        }
        fill(release, &entry.second);
        listener.onProcessingDone(release, puller);
    }
    for (auto& [key, processor] : requested) {
        if (abortSignal) {
            return;
        }
        GamePiecesCollection release = processor.extract();
        if (!release.empty()) {
            fill(release, nullptr);
            listener.onProcessingDone(release, puller);
        }
    }
}

}  // namespace tolvan::user_library::internals
