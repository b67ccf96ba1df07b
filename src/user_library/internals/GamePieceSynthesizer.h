#pragma once

#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>

namespace tolvan::user_library::internals {

class GamePieceFactory;

// What the pullers see of the synthesizer: adding the pieces a puller fills anyway.
class GamePieceSynthesizerInterface {
public:
    GamePieceSynthesizerInterface() = default;
    GamePieceSynthesizerInterface(const GamePieceSynthesizerInterface&) = delete;
    GamePieceSynthesizerInterface& operator=(const GamePieceSynthesizerInterface&) = delete;
    virtual ~GamePieceSynthesizerInterface();

    virtual void synthesizeGamePieces(const std::type_index& puller, const fundamentals::GameReleaseKey& key,
                                      data_pieces::DataPieceQuerySource source, GamePiecesCollection& collection) = 0;
};

// Adds to a request the pieces that a puller fills while it answers for another piece, so that
// they reach the pages and the cache without being asked for. Reads its table only.
class GamePieceSynthesizer : public GamePieceSynthesizerInterface {
public:
    using Table = std::unordered_map<std::type_index, std::unordered_set<std::string>>;

    // Throws when the table lets two pullers synthesise the same identifier.
    GamePieceSynthesizer(Table table, GamePieceFactory& factory);

    void verify() const;
    // Throws TracedError when the puller has no entry; identifiers the collection already holds
    // (for any release) are skipped.
    void synthesizeGamePieces(const std::type_index& puller, const fundamentals::GameReleaseKey& key,
                              data_pieces::DataPieceQuerySource source, GamePiecesCollection& collection) override;
    std::unique_ptr<GamePiece> synthesize(const std::string& identifier, const fundamentals::GameReleaseKey& key,
                                          data_pieces::DataPieceQuerySource source);

private:
    Table m_table;
    GamePieceFactory& m_factory;
};

}  // namespace tolvan::user_library::internals
