#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvan::user_library::internals {

// Makes game pieces from their identifiers and numbers them with the process's data ids, in the order
// they are made. The table of constructors is shared by every factory of the process and never changes; one factory
// may be used from several threads.
class GamePieceFactory {
public:
    using Constructor = std::function<std::unique_ptr<GamePiece>(const fundamentals::GameReleaseKey&)>;
    using ConstructorTable = std::unordered_map<std::string, Constructor>;

    GamePieceFactory();
    GamePieceFactory(const GamePieceFactory&) = delete;
    GamePieceFactory& operator=(const GamePieceFactory&) = delete;

    // Never null; an identifier the table does not know gives an UnknownGamePiece of that name.
    std::unique_ptr<GamePiece> createEmpty(const std::string& identifier, const fundamentals::GameReleaseKey& key);
    // Reads the text into a new piece; throws what the reading throws.
    std::unique_ptr<GamePiece> createFilled(const std::string& identifier, const fundamentals::GameReleaseKey& key,
                                            const std::string& valueText);
    // One empty piece per key and identifier, in key and then identifier order, with the request's
    // source.
    GamePiecesCollection createEmpty(const GamesPiecesPullRequest& request);
    // One filled piece per key and identifier given; a failed reading or a second piece of the same
    // place reaches the caller.
    GamePiecesCollection create(const GamePiecesPushRequest& request);

    static const ConstructorTable& constructorTable();

private:
    const ConstructorTable& m_table;
};

}  // namespace tolvan::user_library::internals
