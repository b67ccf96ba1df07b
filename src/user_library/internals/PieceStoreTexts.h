#pragma once

#include <iosfwd>

// The text forms log lines print of the piece store's identities and rows, and the equality of the
// cache update dates.
namespace tolvan::user_library::internals {

struct GamePieceFullId;
struct QueryPieceFullId;
class GamePieceStringSerialisation;
class QueryPieceStringSerialization;
class GamePieceCacheUpdateDate;

std::ostream& operator<<(std::ostream& stream, const GamePieceFullId& id);
std::ostream& operator<<(std::ostream& stream, const GamePieceStringSerialisation& piece);
std::ostream& operator<<(std::ostream& stream, const QueryPieceFullId& id);
std::ostream& operator<<(std::ostream& stream, const QueryPieceStringSerialization& piece);

// Equal when user and update time are.
bool operator==(const GamePieceCacheUpdateDate& left, const GamePieceCacheUpdateDate& right);

}  // namespace tolvan::user_library::internals
