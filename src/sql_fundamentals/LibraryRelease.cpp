#include "sql_fundamentals/LibraryRelease.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace tolvan::sql_fundamentals {

using fundamentals::GameReleaseKey;
using namespace Poco::Data::Keywords;

namespace {

std::string invalidUserMessage(const GameReleaseKey& key)
{
    return fmt::format("ID of the user passed to LibraryRelease for '{}' cannot be empty.", key);
}

std::string invalidKeyMessage(const GameReleaseKey& key)
{
    return fmt::format("Invalid GRK for LibraryRelease: '{}' (unknown platform or empty ID)", key);
}

// The empty Optional for a valid release, else the message that refuses it.
fundamentals::Optional<std::string> refusal(const fundamentals::User& user, const GameReleaseKey& key)
{
    if (user.id == fundamentals::UserEmptyId) {
        return invalidUserMessage(key);
    }
    if (!isStorableReleaseKey(key)) {
        return invalidKeyMessage(key);
    }
    return fundamentals::nullOpt;
}

}  // namespace

LibraryRelease::LibraryRelease(fundamentals::User user, GameReleaseKey key) : m_user(user), m_key(std::move(key))
{
    refuseInvalid();
}

LibraryRelease::LibraryRelease(fundamentals::User user, std::string_view keyText, FromKeyText)
    : m_user(user), m_key(GameReleaseKey::fromText(keyText))
{
    refuseInvalid();
}

void LibraryRelease::refuseInvalid() const
{
    // Tested before any message is made: whole libraries of releases are made at once.
    if (m_user.id != fundamentals::UserEmptyId && isStorableReleaseKey(m_key)) {
        return;
    }
    if (auto message = refusal(m_user, m_key)) {
        throw error_handling::TracedError(std::move(*message));
    }
}

LibraryRelease::~LibraryRelease() = default;

DatabaseOperationOutcome LibraryRelease::retrieve(DatabaseSession& session)
{
    if (auto message = refusal(m_user, m_key)) {
        return {DatabaseOperationResult::InvalidData, std::move(*message)};
    }
    ReadStatement statement(session);
    statement >> "SELECT id FROM LibraryReleases WHERE releaseKey = :key AND userId = :userId;", bind(m_key.str()),
        bind(m_user.id), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Entity for library release for '{}' of user {} is missing.", m_key, m_user)};
    }
    m_id = readColumn<std::uint32_t>(records.row(0), "id");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome LibraryRelease::store(DatabaseSession& session) const
{
    if (auto message = refusal(m_user, m_key)) {
        return {DatabaseOperationResult::InvalidData, std::move(*message)};
    }
    const std::string key = m_key.str();
    std::uint32_t id = 0;
    if (exists(session)) {
        ReadStatement statement(session);
        statement >> "SELECT id FROM LibraryReleases WHERE releaseKey = :key AND userId = :userId;", bind(key),
            bind(m_user.id), into(id), sql_fundamentals::now;
        m_id = id;
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    session << GameReleaseKeySerialisation(m_key);
    session << UserSerialization(m_user);
    WriteStatement statement(session);
    statement << "INSERT INTO LibraryReleases(releaseKey, userId) VALUES(:releaseKey, :userId); SELECT "
                 "LAST_INSERT_ROWID();",
        bind(key), bind(m_user.id), into(id), sql_fundamentals::now;
    m_id = id;
    return {DatabaseOperationResult::Inserted, {}};
}

bool LibraryRelease::exists(DatabaseSession& session) const
{
    std::uint32_t count = 0;
    ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM LibraryReleases WHERE releaseKey = :releaseKey AND userId = :userId;",
        bind(m_key.str()), bind(m_user.id), into(count), sql_fundamentals::now;
    return count != 0;
}

void LibraryRelease::remove(DatabaseSession& session) const
{
    WriteStatement statement(session);
    statement << "DELETE FROM LibraryReleases WHERE releaseKey = :releaseKey AND userId = :userId;", bind(m_key.str()),
        bind(m_user.id), sql_fundamentals::now;
    m_id = 0;
}

std::ostream& operator<<(std::ostream& stream, const LibraryRelease& release)
{
    return stream << fmt::format("GRK='{grk}', user={user}", fmt::arg("grk", release.key()),
                                 fmt::arg("user", release.user()));
}

std::vector<LibraryRelease> allLibraryReleasesFor(DatabaseSession& session, unsigned long long userId)
{
    // A whole library is read at once, on the session's compiled query, and each release is made
    // straight from its row. The result is reserved to the row count of the query's last run: a
    // library changes little between reads, and neither counting the rows in a query of their own
    // nor copying their texts aside first is paid on every read.
    auto& query = session.preparedQuery("SELECT releaseKey FROM LibraryReleases WHERE userId = ?;");
    std::vector<LibraryRelease> releases;
    releases.reserve(query.rowsOfLastRun());
    const fundamentals::User user{userId};
    {
        const internals::QueryResetGuard resetQuery(query);
        // As Poco binds an unsigned id: ids beyond the signed range keep their bits.
        query.bind(1, static_cast<std::int64_t>(userId));
        const auto column = query.column("releaseKey");
        // The connection's own lock is held over the whole read, so that the calls within take it
        // again without waiting.
        sqlite3_mutex* const mutex = sqlite3_db_mutex(session.handle());
        sqlite3_mutex_enter(mutex);
        const std::unique_ptr<sqlite3_mutex, void (*)(sqlite3_mutex*)> held(mutex, &sqlite3_mutex_leave);
        while (query.step()) {
            // As the library's own column reads give a text: up to its first NUL character.
            releases.emplace_back(user, std::string_view(query.readTextView(column).data()),
                                  LibraryRelease::FromKeyText{});
        }
    }
    query.noteRowsOfRun(releases.size());
    return releases;
}

void storeLibraryReleases(DatabaseSession& session, unsigned long long userId, const std::vector<GameReleaseKey>& keys)
{
    if (keys.empty()) {
        return;
    }
    auto guard = DatabaseSessionLockGuard::lockIfUnlocked("storeLibraryReleases", session);
    internals::Savepoint savepoint(session, "store_library_releases");
    session << UserSerialization(userId);

    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (const GameReleaseKey& key : keys) {
        if (isStorableReleaseKey(key)) {
            texts.push_back(key.str());
        }
    }
    if (!texts.empty()) {
        // One prepared statement per table, run once per key: no statement carries more than two
        // bound values, however long the list.
        std::vector<std::uint64_t> userIds(texts.size(), userId);
        {
            WriteStatement statement(session);
            statement << "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?);", use(texts), sql_fundamentals::now;
        }
        WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO LibraryReleases (userId, releaseKey) VALUES (?, ?);", use(userIds),
            use(texts), sql_fundamentals::now;
    }
    savepoint.release();
    if (guard) {
        guard->release();
    }
}

std::string releaseKeyOfPlatformCondition(const std::string& column)
{
    return "substr(" + column + ", 1, length(?)) = ?";
}

std::string releaseKeyPlatformPrefix(const fundamentals::SupportedPlatform& platform)
{
    return platform.str() + GameReleaseKey::separator;
}

void removeAllLibraryReleasesFor(DatabaseSession& session, const unsigned long long& userId,
                                 const fundamentals::SupportedPlatform& platform)
{
    auto guard = DatabaseSessionLockGuard::lockIfUnlocked("removeAllLibraryReleasesFor session unlock", session);
    const std::string prefix = releaseKeyPlatformPrefix(platform);
    const std::string condition = releaseKeyOfPlatformCondition("releaseKey");
    int found = 0;
    {
        ReadStatement statement(session);
        const std::string query =
            "SELECT COUNT(*) FROM (SELECT 1 FROM LibraryReleases WHERE userId = ? AND " + condition + " LIMIT 1);";
        statement >> query, bind(std::uint64_t{userId}), bind(prefix), bind(prefix), into(found), sql_fundamentals::now;
    }
    if (found != 0) {
        WriteStatement statement(session);
        statement << "DELETE FROM LibraryReleases WHERE userId = ? AND " + condition + ";", bind(std::uint64_t{userId}),
            bind(prefix), bind(prefix), sql_fundamentals::now;
    }
    if (guard) {
        guard->release();
    }
}

}  // namespace tolvan::sql_fundamentals
