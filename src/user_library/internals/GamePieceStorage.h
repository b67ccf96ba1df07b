#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"
#include "user_library/internals/GamePiece.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace tolvan::user_library::internals {

// One row of GamePieces in text form: a piece's value under its release, type, user (none for a
// piece every user shares) and language (none for a piece that is not localised).
class GamePieceStringSerialisation : public sql_fundamentals::Entity {
public:
    // A key to look a row up; the value stays empty until retrieve.
    GamePieceStringSerialisation(fundamentals::GameReleaseKey key, std::string type,
                                 fundamentals::Optional<std::uint64_t> userId,
                                 fundamentals::Optional<fundamentals::language::Language> language);
    // A complete row; the value may not be empty.
    GamePieceStringSerialisation(fundamentals::GameReleaseKey key, std::string type, std::string value,
                                 fundamentals::Optional<std::uint64_t> userId,
                                 fundamentals::Optional<fundamentals::language::Language> language);
    GamePieceStringSerialisation(const GamePieceStringSerialisation&) = default;
    GamePieceStringSerialisation& operator=(const GamePieceStringSerialisation&) = default;
    ~GamePieceStringSerialisation() override;

    const fundamentals::GameReleaseKey& key() const { return m_key; }
    const std::string& type() const { return m_type; }
    const std::string& value() const { return m_value; }
    const fundamentals::Optional<std::uint64_t>& userId() const { return m_userId; }
    const fundamentals::Optional<fundamentals::language::Language>& language() const { return m_language; }
    // "<key>: <type>=<value>", for failure messages.
    std::string str() const;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    void validateCommonFields() const;

    fundamentals::GameReleaseKey m_key;
    std::string m_type;
    std::string m_value;
    fundamentals::Optional<std::uint64_t> m_userId;
    fundamentals::Optional<fundamentals::language::Language> m_language;
};

// The language takes no part.
bool operator==(const GamePieceStringSerialisation& left, const GamePieceStringSerialisation& right);
bool operator!=(const GamePieceStringSerialisation& left, const GamePieceStringSerialisation& right);

// Store a filled piece; true when the stored text changed. An unfilled piece writes nothing.
bool storeGamePieceInDb(sql_fundamentals::DatabaseSession& session, const UserGamePiece& piece);
bool storeGamePieceInDb(sql_fundamentals::DatabaseSession& session, const GamePiece& piece);
// Fill the piece from its row when there is one; otherwise it stays as it was.
void fillGamePieceFromDb(sql_fundamentals::DatabaseSession& session, UserGamePiece& piece);
void fillGamePieceFromDb(sql_fundamentals::DatabaseSession& session, GamePiece& piece);

// The releases with rows usable in the language (its own rows and those of no language).
std::set<fundamentals::GameReleaseKey> allCachedGrks(sql_fundamentals::DatabaseSession& session,
                                                     const fundamentals::language::Language& language);
// Every row usable in the language by identity; of two rows of one identity the first read stays.
std::unordered_map<GamePieceFullId, GamePieceStringSerialisation>
allCachedData(sql_fundamentals::DatabaseSession& session, const fundamentals::language::Language& language);
// Deletes one piece type of one release for the user and for all users, in every language.
void removePieceIfExists(sql_fundamentals::DatabaseSession& session, const unsigned long long& userId,
                         const fundamentals::GameReleaseKey& key, const std::string& type);

}  // namespace tolvan::user_library::internals
