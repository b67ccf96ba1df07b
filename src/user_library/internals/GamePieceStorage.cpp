#include "user_library/internals/GamePieceStorage.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StringAlgorithms.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "user_library/RecentClientLanguage.h"
#include "user_library/internals/DeserializationVisitor.h"
#include "user_library/internals/SqliteRows.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>
#include <Poco/Nullable.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <functional>
#include <string_view>
#include <utility>

namespace tolvan::user_library::internals {

using namespace Poco::Data::Keywords;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::language::Language;
using sql_fundamentals::bind;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

// The four conditions that pick one row; bound in order :key, :userId, :type, :code.
constexpr const char* gamePieceRowCondition =
    " WHERE releaseKey = :key AND (userId = :userId OR userId IS NULL AND :userId IS NULL) AND gamePieceTypeId = "
    "(SELECT id FROM GamePieceTypes WHERE type = :type) AND (languageId = (SELECT id FROM Languages WHERE code = "
    ":code) OR languageId IS NULL AND :code IS NULL)";

Poco::Nullable<Poco::UInt64> nullableGamePieceUser(const Optional<std::uint64_t>& userId)
{
    return userId ? Poco::Nullable<Poco::UInt64>(Poco::UInt64{*userId}) : Poco::Nullable<Poco::UInt64>();
}

Poco::Nullable<std::string> nullableGamePieceCode(const Optional<Language>& language)
{
    return language ? Poco::Nullable<std::string>(language->code()) : Poco::Nullable<std::string>();
}

std::uint32_t gamePieceChanges(DatabaseSession& session)
{
    std::uint32_t changes = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT CHANGES();", into(changes), sql_fundamentals::now;
    return changes;
}

Optional<Language> languageOfPiece(const GamePiece& piece)
{
    if (const auto* localised = dynamic_cast<const addons::WithLocalization*>(&piece)) {
        return localised->language;
    }
    return {};
}

// The text of a piece that is not localised, of one user or of none, with whether its user and its
// release are stored, on the session's compiled statements (no row when the piece has none); each
// picks the same rows as gamePieceRowCondition with those values. Bound: ?1 the release key, ?2 the
// user (when there is one), then the type.
// The row's own id comes last, for its rewrite.
const std::string storedPieceOfUserSql =
    "SELECT value, (SELECT COUNT(id) FROM Users WHERE id = ?2), (SELECT COUNT([key]) FROM ReleaseKeys WHERE [key] = "
    "?1), rowid FROM GamePieces WHERE releaseKey = ?1 AND userId = ?2 AND gamePieceTypeId = (SELECT id FROM "
    "GamePieceTypes WHERE type = ?3) AND languageId IS NULL";
const std::string storedPieceOfNoUserSql =
    "SELECT value, 1, (SELECT COUNT([key]) FROM ReleaseKeys WHERE [key] = ?1), rowid FROM GamePieces WHERE releaseKey "
    "= ?1 AND userId IS NULL AND gamePieceTypeId = (SELECT id FROM GamePieceTypes WHERE type = ?2) AND languageId IS "
    "NULL";
// Whether the user and the release of a piece without a row are stored. Bound as above.
const std::string storedUserAndKeySql =
    "SELECT (SELECT COUNT(id) FROM Users WHERE id = ?2), (SELECT COUNT([key]) FROM ReleaseKeys WHERE [key] = ?1)";
const std::string storedKeySql = "SELECT 1, (SELECT COUNT([key]) FROM ReleaseKeys WHERE [key] = ?1)";
// The row just read, by its id (stable within the transaction), which spares finding it again.
const std::string updatePieceRowSql = "UPDATE GamePieces SET value = ?1 WHERE rowid = ?2";
// The writes of the entity's store of a new row, in its order.
const std::string insertPieceSavepointSql = "SAVEPOINT store_game_piece";
const std::string releasePieceSavepointSql = "RELEASE store_game_piece";
const std::string rollBackPieceSavepointSql = "ROLLBACK TO store_game_piece";
const std::string insertUserSql = "INSERT INTO Users (id) VALUES(?)";
const std::string insertReleaseKeySql = "INSERT INTO ReleaseKeys ([key]) VALUES (?)";
const std::string insertPieceTypeSql = "INSERT OR IGNORE INTO GamePieceTypes(type) VALUES(?)";
// Bound: ?1 the release key, ?2 the type, ?3 the value, ?4 the user (when there is one).
const std::string insertPieceOfUserSql =
    "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, value, userId, languageId) VALUES(?1, (SELECT id FROM "
    "GamePieceTypes WHERE type = ?2), ?3, ?4, NULL)";
const std::string insertPieceOfNoUserSql =
    "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, value, userId, languageId) VALUES(?1, (SELECT id FROM "
    "GamePieceTypes WHERE type = ?2), ?3, NULL, NULL)";

// Binds the release key, the user when there is one and the type from the given position on.
void bindGamePieceRow(sql_fundamentals::internals::PreparedQuery& query, int position, const std::string& key,
                      const GamePieceStringSerialisation& row)
{
    query.bind(position++, key);
    if (row.userId()) {
        query.bind(position++, *row.userId());
    }
    query.bind(position, row.type());
}

int runGamePieceWrite(DatabaseSession& session, const std::string& sql,
                      const std::function<void(sql_fundamentals::internals::PreparedQuery&)>& bind = {})
{
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    if (bind) {
        bind(query);
    }
    query.run();
    return static_cast<int>(sql_fundamentals::changedRows(session));
}

// The new row with its user and release when they are missing, all or nothing in a savepoint of
// the open transaction; false when it kept nothing.
bool insertGamePieceRow(DatabaseSession& session, const GamePieceStringSerialisation& row, const std::string& key,
                        bool userStored, bool keyStored)
{
    runGamePieceWrite(session, insertPieceSavepointSql);
    try {
        if (row.userId() && !userStored) {
            runGamePieceWrite(session, insertUserSql, [&row](auto& query) { query.bind(1, *row.userId()); });
        }
        const bool written =
            (keyStored ||
             runGamePieceWrite(session, insertReleaseKeySql, [&key](auto& query) { query.bind(1, key); }) == 1) &&
            (runGamePieceWrite(session, insertPieceTypeSql, [&row](auto& query) { query.bind(1, row.type()); }),
             runGamePieceWrite(session, row.userId() ? insertPieceOfUserSql : insertPieceOfNoUserSql,
                               [&row, &key](auto& query) {
                                   query.bind(1, key);
                                   query.bind(2, row.type());
                                   query.bind(3, row.value());
                                   if (row.userId()) {
                                       query.bind(4, *row.userId());
                                   }
                               }) != 0);
        if (written) {
            runGamePieceWrite(session, releasePieceSavepointSql);
            return true;
        }
    } catch (const Poco::Exception&) {
        // Undone below; the caller takes the entity's way, which reports the failure.
    }
    runGamePieceWrite(session, rollBackPieceSavepointSql);
    runGamePieceWrite(session, releasePieceSavepointSql);
    return false;
}

// Whether the stored text differs from the piece's; empty when this way cannot tell.
//
// The cacher writes the pieces of a whole library under one write lock and in one transaction. For
// a piece that is not localised, the entity's store reads the row, its user and its release, and
// then writes what is missing or different; here that runs on compiled statements instead of a
// library statement each. Everything else takes the entity's way, which also gives every failure
// its usual error: no lock held (the stream takes one) or no transaction open, a localised piece, a
// key the release table refuses, a user or release missing beside a stored row, a write that
// changes nothing, or any error of the database.
Optional<bool> storeGamePieceRow(DatabaseSession& session, const GamePieceStringSerialisation& row,
                                 const std::string& text)
{
    if (!session.isWriteLocked() || row.language() || !sql_fundamentals::isStorableReleaseKey(row.key()) ||
        sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)) != 0) {
        return {};
    }
    using sql_fundamentals::internals::PreparedQuery;
    try {
        const std::string key = row.key().str();
        bool stored = false;
        bool differs = false;
        bool rewrite = false;
        std::uint64_t rowId = 0;
        bool userStored = false;
        bool keyStored = false;
        {
            auto& select = session.preparedQuery(row.userId() ? storedPieceOfUserSql : storedPieceOfNoUserSql);
            const sql_fundamentals::internals::QueryResetGuard done(select);
            bindGamePieceRow(select, 1, key, row);
            if (select.step()) {
                stored = true;
                // The answer compares with the piece's text, the write with the row's trimmed value,
                // as the entity's store does.
                const std::string_view value = select.readTextView(PreparedQuery::Column{0});
                differs = value != text;
                rewrite = value != row.value();
                userStored = select.readUInt64(PreparedQuery::Column{1}) != 0;
                keyStored = select.readUInt64(PreparedQuery::Column{2}) != 0;
                rowId = select.readUInt64(PreparedQuery::Column{3});
            }
        }
        if (!stored) {
            auto& select = session.preparedQuery(row.userId() ? storedUserAndKeySql : storedKeySql);
            const sql_fundamentals::internals::QueryResetGuard done(select);
            select.bind(1, key);
            if (row.userId()) {
                select.bind(2, *row.userId());
            }
            if (!select.step()) {
                return {};
            }
            userStored = select.readUInt64(PreparedQuery::Column{0}) != 0;
            keyStored = select.readUInt64(PreparedQuery::Column{1}) != 0;
        }
        if (!stored) {
            return insertGamePieceRow(session, row, key, userStored, keyStored) ? Optional<bool>(true)
                                                                                : Optional<bool>();
        }
        if (!userStored || !keyStored) {
            return {};
        }
        if (rewrite) {
            const int changes = runGamePieceWrite(session, updatePieceRowSql, [&row, rowId](auto& query) {
                query.bind(1, row.value());
                query.bind(2, rowId);
            });
            if (changes == 0) {
                return {};
            }
        }
        return differs;
    } catch (const Poco::Exception&) {
        return {};
    }
}

bool storeGamePiece(DatabaseSession& session, const GamePiece& piece, const Optional<std::uint64_t>& userId)
{
    const Optional<Language> language = languageOfPiece(piece);
    const std::string text = piece.value()->serialized();
    // The row checks the key, type, user and language first, as the lookup below would, and then
    // the value.
    const GamePieceStringSerialisation row(piece.key(), piece.identifier(), text, userId, language);
    if (const Optional<bool> changed = storeGamePieceRow(session, row, text)) {
        return *changed;
    }
    GamePieceStringSerialisation stored(piece.key(), piece.identifier(), userId, language);
    bool changed = true;
    if (sql_fundamentals::hasEntry(session, stored)) {
        session >> stored;
        changed = stored.value() != text;
    }
    session << row;
    return changed;
}

void fillGamePiece(DatabaseSession& session, GamePiece& piece, const Optional<std::uint64_t>& userId)
{
    GamePieceStringSerialisation stored(piece.key(), piece.identifier(), userId, languageOfPiece(piece));
    if (!sql_fundamentals::hasEntry(session, stored)) {
        return;
    }
    session >> stored;
    DeserializationVisitor visitor(DeserializationVisitor::BorrowedText{stored.value()});
    visitor.process(piece);
}

}  // namespace

GamePieceStringSerialisation::GamePieceStringSerialisation(GameReleaseKey key, std::string type,
                                                           Optional<std::uint64_t> userId, Optional<Language> language)
    : m_key(std::move(key)), m_type(fundamentals::string_algorithms::trim(type)), m_userId(std::move(userId)),
      m_language(std::move(language))
{
    validateCommonFields();
}

GamePieceStringSerialisation::GamePieceStringSerialisation(GameReleaseKey key, std::string type, std::string value,
                                                           Optional<std::uint64_t> userId, Optional<Language> language)
    : m_key(std::move(key)), m_type(fundamentals::string_algorithms::trim(type)),
      m_value(fundamentals::string_algorithms::trim(value)), m_userId(std::move(userId)),
      m_language(std::move(language))
{
    validateCommonFields();
    if (m_value.empty()) {
        throw error_handling::TracedError("The value of the game piece type '" + m_type +
                                          "' cannot be empty for the release key '" + m_key.str() + "'.");
    }
}

GamePieceStringSerialisation::~GamePieceStringSerialisation() = default;

void GamePieceStringSerialisation::validateCommonFields() const
{
    if (m_type.empty()) {
        throw error_handling::TracedError(fmt::format("Game piece type cannot be empty (GRK '{}').", m_key));
    }
    if (m_userId && *m_userId == 0) {
        throw error_handling::TracedError(
            fmt::format("Game piece user ID be empty (GRK '{}', type '{}').", m_key, m_type));
    }
    if (m_language && (*m_language == Language::NeutralLanguage ||
                       m_language->qovLanguage() == fundamentals::language::UnknownQovLanguage)) {
        const char* name = *m_language == Language::NeutralLanguage ? "neutral" : "unknown";
        throw error_handling::TracedError(
            fmt::format("Game piece language is '{}', which is invalid (GRK '{}', type '{}').", name, m_key, m_type));
    }
}

std::string GamePieceStringSerialisation::str() const
{
    return m_key.str() + ": " + m_type + "=" + m_value;
}

DatabaseOperationOutcome GamePieceStringSerialisation::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> (std::string("SELECT value FROM GamePieces") + gamePieceRowCondition), bind(m_key.str()),
        bind(nullableGamePieceUser(m_userId)), bind(m_type), bind(nullableGamePieceCode(m_language)),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Failed to locate game piece type '{}' under the release key '{}' for user {}.", m_type,
                            m_key, m_userId)};
    }
    m_value = sql_fundamentals::readColumn<std::string>(records.row(0), "value");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome GamePieceStringSerialisation::store(DatabaseSession& session) const
{
    sql_fundamentals::internals::Savepoint savepoint(session, "store_game_piece");
    if (m_userId) {
        sql_fundamentals::UserSerialization(*m_userId).store(session);
    }
    if (m_language) {
        const DatabaseOperationOutcome language = RecentClientLanguage(*m_language).store(session);
        if (sql_fundamentals::isFailure(language.first)) {
            return language;
        }
    }
    const DatabaseOperationOutcome key = sql_fundamentals::GameReleaseKeySerialisation(m_key).store(session);
    if (sql_fundamentals::isFailure(key.first)) {
        return key;
    }
    DatabaseOperationOutcome outcome;
    if (exists(session)) {
        GamePieceStringSerialisation stored(m_key, m_type, m_userId, m_language);
        session >> stored;
        if (stored == *this) {
            savepoint.release();
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << (std::string("UPDATE GamePieces SET value = :value") + gamePieceRowCondition), bind(m_value),
            bind(m_key.str()), bind(nullableGamePieceUser(m_userId)), bind(m_type),
            bind(nullableGamePieceCode(m_language)), sql_fundamentals::now;
        outcome = gamePieceChanges(session) != 0 ? DatabaseOperationOutcome{DatabaseOperationResult::Updated, {}}
                                                 : DatabaseOperationOutcome{DatabaseOperationResult::NoRecordsModified,
                                                                            "Failed to update " + str() + "."};
    } else {
        {
            sql_fundamentals::WriteStatement types(session);
            types << "INSERT OR IGNORE INTO GamePieceTypes(type) VALUES(:insertType);", bind(m_type),
                sql_fundamentals::now;
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, value, userId, languageId) VALUES(:key, "
                     "(SELECT id FROM GamePieceTypes WHERE type = :selectType), :value, :userId, (SELECT id FROM "
                     "Languages WHERE code = :code));",
            bind(m_key.str()), bind(m_type), bind(m_value), bind(nullableGamePieceUser(m_userId)),
            bind(nullableGamePieceCode(m_language)), sql_fundamentals::now;
        outcome = gamePieceChanges(session) != 0 ? DatabaseOperationOutcome{DatabaseOperationResult::Inserted, {}}
                                                 : DatabaseOperationOutcome{DatabaseOperationResult::NoRecordsModified,
                                                                            "Failed to insert " + str() + "."};
    }
    if (sql_fundamentals::isSuccess(outcome.first)) {
        savepoint.release();
    }
    return outcome;
}

void GamePieceStringSerialisation::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << (std::string("DELETE FROM GamePieces") + gamePieceRowCondition), bind(m_key.str()),
        bind(nullableGamePieceUser(m_userId)), bind(m_type), bind(nullableGamePieceCode(m_language)),
        sql_fundamentals::now;
}

bool GamePieceStringSerialisation::exists(DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> (std::string("SELECT COUNT(*) FROM GamePieces") + gamePieceRowCondition + " LIMIT 1"),
        bind(m_key.str()), bind(nullableGamePieceUser(m_userId)), bind(m_type), bind(nullableGamePieceCode(m_language)),
        into(count), sql_fundamentals::now;
    return count != 0;
}

bool operator==(const GamePieceStringSerialisation& left, const GamePieceStringSerialisation& right)
{
    return left.key() == right.key() && left.type() == right.type() && left.value() == right.value() &&
           left.userId() == right.userId();
}

bool operator!=(const GamePieceStringSerialisation& left, const GamePieceStringSerialisation& right)
{
    return !(left == right);
}

bool storeGamePieceInDb(DatabaseSession& session, const UserGamePiece& piece)
{
    if (!piece.hasValue()) {
        return false;
    }
    return storeGamePiece(session, piece, piece.userId());
}

bool storeGamePieceInDb(DatabaseSession& session, const GamePiece& piece)
{
    if (!piece.hasValue()) {
        return false;
    }
    return storeGamePiece(session, piece, {});
}

void fillGamePieceFromDb(DatabaseSession& session, UserGamePiece& piece)
{
    fillGamePiece(session, piece, piece.userId());
}

void fillGamePieceFromDb(DatabaseSession& session, GamePiece& piece)
{
    fillGamePiece(session, piece, {});
}

std::set<GameReleaseKey> allCachedGrks(DatabaseSession& session, const Language& language)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT DISTINCT releaseKey FROM GamePieces WHERE languageId IS NULL OR languageId = (SELECT id "
                 "FROM Languages WHERE code = ?)",
        bind(language.code()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::set<GameReleaseKey> keys;
    for (auto& row : records) {
        keys.insert(GameReleaseKey(sql_fundamentals::readColumn<std::string>(row, "releaseKey")));
    }
    return keys;
}

namespace {

constexpr const char* allCachedDataSql =
    "SELECT gp.releaseKey AS releaseKey, t.type AS type, gp.value AS value, gp.userId AS userId, "
    "gp.languageId AS languageId FROM GamePieces gp JOIN GamePieceTypes t ON t.id = gp.gamePieceTypeId "
    "WHERE gp.languageId IS NULL OR gp.languageId = (SELECT id FROM Languages WHERE code = ?)";

// Every row through the database library's record set, with its conversions and their errors.
std::unordered_map<GamePieceFullId, GamePieceStringSerialisation> allCachedDataFromRecords(DatabaseSession& session,
                                                                                           const Language& language)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> allCachedDataSql, bind(language.code()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::unordered_map<GamePieceFullId, GamePieceStringSerialisation> data;
    for (auto& row : records) {
        const Optional<std::uint64_t> userId =
            sql_fundamentals::optionals::readNullableColumn<std::uint64_t>(row, "userId");
        GameReleaseKey key(sql_fundamentals::readColumn<std::string>(row, "releaseKey"));
        const Optional<Language> rowLanguage =
            row["languageId"].isEmpty() ? Optional<Language>() : Optional<Language>(language);
        GamePieceStringSerialisation serialisation(key, sql_fundamentals::readColumn<std::string>(row, "type"),
                                                   sql_fundamentals::readColumn<std::string>(row, "value"), userId,
                                                   rowLanguage);
        GamePieceFullId id{std::move(key), serialisation.type(), userId};
        data.try_emplace(std::move(id), std::move(serialisation));
    }
    return data;
}

// A text column the direct read takes as the record set would: stored as text, without NUL.
bool cachedRowPlainText(const SqliteRows& rows, int column)
{
    return rows.storage(column) == SqliteRows::Storage::Text &&
           rows.textView(column).find('\0') == std::string_view::npos;
}

}  // namespace

std::unordered_map<GamePieceFullId, GamePieceStringSerialisation> allCachedData(DatabaseSession& session,
                                                                                const Language& language)
{
    // The library opens from this read: the rows are stepped on the connection itself and each
    // goes straight into its entry, without the record set's variants between. A row the direct
    // read cannot take exactly as the record set does (a value not stored as text, a user id not
    // stored as a count) sends the whole read through the record set, so that both give the same
    // map and the same errors.
    std::unordered_map<GamePieceFullId, GamePieceStringSerialisation> data;
    const std::string& code = language.code();
    SqliteRows rows(session, allCachedDataSql);
    rows.bind(1, code);
    while (rows.next()) {
        const SqliteRows::Storage userStorage = rows.storage(3);
        if (!cachedRowPlainText(rows, 0) || !cachedRowPlainText(rows, 1) || !cachedRowPlainText(rows, 2) ||
            (userStorage != SqliteRows::Storage::Integer && userStorage != SqliteRows::Storage::Null) ||
            (userStorage == SqliteRows::Storage::Integer && rows.integer(3) < 0)) {
            return allCachedDataFromRecords(session, language);
        }
        const Optional<std::uint64_t> userId =
            userStorage == SqliteRows::Storage::Null
                ? Optional<std::uint64_t>()
                : Optional<std::uint64_t>(static_cast<std::uint64_t>(rows.integer(3)));
        GameReleaseKey key(std::string(rows.textView(0)));
        const Optional<Language> rowLanguage = rows.isNull(4) ? Optional<Language>() : Optional<Language>(language);
        GamePieceStringSerialisation serialisation(key, std::string(rows.textView(1)), std::string(rows.textView(2)),
                                                   userId, rowLanguage);
        GamePieceFullId id{std::move(key), serialisation.type(), userId};
        data.try_emplace(std::move(id), std::move(serialisation));
    }
    return data;
}

void removePieceIfExists(DatabaseSession& session, const unsigned long long& userId, const GameReleaseKey& key,
                         const std::string& type)
{
    const auto guard =
        sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("removePieceIfExists session unlock", session);
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM GamePieces WHERE releaseKey = :grk AND (userId IS NULL OR userId = :userId) AND "
                 "gamePieceTypeId = (SELECT id FROM GamePieceTypes WHERE type = :type)",
        bind(key.str()), bind(Poco::UInt64{userId}), bind(type), sql_fundamentals::now;
}

}  // namespace tolvan::user_library::internals
