#pragma once

#include "data_pieces/DataPiecesCollection.h"
#include "data_pieces/DataPiecesProcessor.h"
#include "fundamentals/SupportedPlatform.h"
#include "user_library/internals/GamePiece.h"

#include <unordered_map>

namespace tolvan::user_library::internals {

// The game pieces of one request, with views of the pieces of each platform. Not synchronised:
// one request, one thread at a time.
class GamePiecesCollection : public data_pieces::DataPiecesCollection<GamePiecesCollection, GamePiece> {
public:
    // The pieces of one platform; refers to the collection and must not outlive it.
    class GamePiecesOfPlatformProcessor : public data_pieces::DataPiecesProcessor<GamePiece> {
    public:
        GamePiecesOfPlatformProcessor(GamePiecesCollection& collection, fundamentals::SupportedPlatform platform);

        const fundamentals::SupportedPlatform& platform() const { return m_platform; }

        void foreachPiece(const fundamentals::AbortSignal& abortSignal, const Function& function) override;
        void foreachPiece(const fundamentals::AbortSignal& abortSignal, const ConstFunction& function) const override;
        bool anyPiece(const Predicate& predicate) const override;
        // Moves the view's pieces that the predicate accepts into a new collection; identifier
        // groups left empty leave the viewed collection.
        GamePiecesCollection extract(const Predicate& predicate) const;
        GamePiecesCollection extract() const;

    private:
        bool isOfPlatform(const std::unique_ptr<GamePiece>& piece) const;

        GamePiecesCollection& m_collection;
        fundamentals::SupportedPlatform m_platform;
    };

    // One view per platform among the pieces' release keys.
    std::unordered_map<fundamentals::SupportedPlatform, GamePiecesOfPlatformProcessor> allPlatformProcessors();
};

}  // namespace tolvan::user_library::internals
