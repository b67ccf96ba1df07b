/*
 * Keeps one user's hidden flag of one release in the isHidden column of UserReleaseProperties. A
 * row may exist with a NULL flag, which counts as no flag, so the code tells "no row" from "row
 * without a flag" throughout. Storing inserts, updates or does nothing accordingly, while removing
 * only sets the column to NULL. Single flags go through queries the session keeps compiled; a
 * whole library is read in one pass, and a platform's rows can be deleted together.
 */
#include "user_library/MyIsHidden.h"

#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "user_library/internals/SqliteRows.h"
#include "user_library/internals/UserReleaseReferences.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tolvan::user_library {

namespace {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;
using sql_fundamentals::bind;

// A default-constructed platform stands for the unknown one.
bool isHiddenKeyOfUnknownPlatform(const fundamentals::GameReleaseKey& key)
{
    return key.platform() == fundamentals::SupportedPlatform();
}

// The texts read for every release the library stores, before and during its store: fixed in the
// code, each is compiled once per session.
constexpr char isHiddenSql[] = "\nSELECT isHidden\n\tFROM UserReleaseProperties\n\tWHERE releaseKey = :grk\n\t\tAND "
                               "userId = :userId\n\t\tAND isHidden IS NOT NULL;\n\t\t";
constexpr char propertiesRowCountSql[] = "\nSELECT\n\tCOUNT(releaseKey)\n\tFROM UserReleaseProperties\n\tWHERE "
                                         "releaseKey = :releaseKey\n\t\tAND userId = :userId;\n\t\t\t";
// Differs from the count above only in the NULL test. For a row whose flag is NULL the text above
// gives 1 and this one 0, which makes a store update the row and not insert a second one.
constexpr char isHiddenCountSql[] = "\nSELECT\n\tCOUNT(releaseKey)\n\tFROM UserReleaseProperties\n\tWHERE releaseKey = "
                                    ":releaseKey\n\t\tAND userId = :userId\n\t\tAND isHidden IS NOT NULL;\n\t\t";

// The count the text selects for the pair.
std::uint64_t isHiddenPairCount(DatabaseSession& session, const char* sql, const fundamentals::GameReleaseKey& key,
                                unsigned long long userId)
{
    auto& query = session.preparedQuery(sql);
    // The compiled query belongs to the session and is used again, so it has to be reset on every
    // way out, exceptions included.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, key.str());
    query.bind(2, std::uint64_t{userId});
    // A COUNT without GROUP BY yields one row even when nothing matches, so an absent pair is
    // normally read as 0 from that row.
    return query.step() ? query.readUInt64(sql_fundamentals::internals::PreparedQuery::Column{0}) : 0;
}

// Shared by both ways of reading in retrieve(), so a missing flag gives the same outcome from
// either.
DatabaseOperationOutcome isHiddenMissing(const fundamentals::GameReleaseKey& key, unsigned long long userId)
{
    return {DatabaseOperationResult::MissingEntity,
            fmt::format("Failed to find isHidden flag for game '{}' for user '{}'.", key, userId)};
}

std::string isHiddenNoRecordsMessage(const fundamentals::GameReleaseKey& key, unsigned long long userId)
{
    return fmt::format("No records modified for game '{}' for user '{}'.", key, userId);
}

}  // namespace

// The false is only a starting value for an object that is about to be retrieved or removed by its
// key and user.
MyIsHidden::MyIsHidden(fundamentals::GameReleaseKey key, unsigned long long userId)
    : MyIsHidden(std::move(key), userId, false)
{
}

MyIsHidden::MyIsHidden(fundamentals::GameReleaseKey key, unsigned long long userId, bool isHidden)
    : m_key(std::move(key)), m_userId(userId), m_isHidden(isHidden)
{
}

MyIsHidden::~MyIsHidden() = default;

bool operator==(const MyIsHidden& left, const MyIsHidden& right)
{
    return left.m_key == right.m_key && left.m_userId == right.m_userId && left.m_isHidden == right.m_isHidden;
}

// Changes m_isHidden only when a flag was read; with InvalidData or MissingEntity the object keeps
// the value it had.
DatabaseOperationOutcome MyIsHidden::retrieve(DatabaseSession& session)
{
    if (isHiddenKeyOfUnknownPlatform(m_key)) {
        return {DatabaseOperationResult::InvalidData, "Cannot retrieve an unknown game isHidden flag."};
    }
    if (m_key.platformProductId().empty()) {
        return {DatabaseOperationResult::InvalidData, "Cannot retrieve an empty ID game isHidden flag."};
    }
    {
        // A flag stored as no number is read through the record set, which gives its value or its
        // error as before.
        auto& query = session.preparedQuery(isHiddenSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, m_key.str());
        query.bind(2, std::uint64_t{m_userId});
        const sql_fundamentals::internals::PreparedQuery::Column flag{0};
        if (!query.step()) {
            return isHiddenMissing(m_key, m_userId);
        }
        // Any other storage type falls out of this block, which resets the compiled query before
        // the same text is run again through the record set.
        if (query.isInteger(flag)) {
            m_isHidden = query.readBool(flag);
            return {DatabaseOperationResult::Retrieved, {}};
        }
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> isHiddenSql, bind(m_key.str()), bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return isHiddenMissing(m_key, m_userId);
    }
    m_isHidden = sql_fundamentals::readColumn<bool>(records.row(0), "isHidden");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome MyIsHidden::store(DatabaseSession& session) const
{
    if (isHiddenKeyOfUnknownPlatform(m_key)) {
        return {DatabaseOperationResult::InvalidData, "Cannot store an unknown isHidden flag."};
    }
    if (m_key.platformProductId().empty()) {
        return {DatabaseOperationResult::InvalidData, "Cannot store an empty ID isHidden flag."};
    }
    // Only a store refuses user 0; a retrieve for it simply looks for a row.
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to store isHidden flag for '{}' due to empty user ID.", m_key)};
    }
    // The caller's transaction may be committed while an exception unwinds: the savepoint keeps a
    // failed store from leaving half of its rows.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_my_is_hidden");
    // Outcomes that report a failure are returned normally and still reach the release; only an
    // exception skips it.
    DatabaseOperationOutcome outcome = storeUnguarded(session);
    savepoint.release();
    return outcome;
}

DatabaseOperationOutcome MyIsHidden::storeUnguarded(DatabaseSession& session) const
{
    const std::string key = m_key.str();
    const std::uint64_t userId = m_userId;
    // Each write is one statement, which the session runs on its compiled copy; its changes are read
    // from the connection.
    if (isHiddenPairCount(session, propertiesRowCountSql, m_key, m_userId) < 1) {
        // The references are stored ahead of the row itself, and a failure there ends the store
        // before the insert.
        if (auto failure = internals::storeUserReleaseReferences(session, m_key, m_userId)) {
            return std::move(*failure);
        }
        {
            sql_fundamentals::WriteStatement statement(session);
            statement << "\nINSERT\n\tINTO UserReleaseProperties\n\t(releaseKey, userId, isHidden)\n\tVALUES (:grk, "
                         ":userId, :isHidden);\n\t\t\t",
                bind(key), bind(userId), bind(m_isHidden), sql_fundamentals::now;
        }
        // Must directly follow the insert: another write on the same connection would replace the
        // count.
        if (sql_fundamentals::changedRows(session) != 1) {
            return {DatabaseOperationResult::NoRecordsModified, isHiddenNoRecordsMessage(m_key, m_userId)};
        }
        return {DatabaseOperationResult::Inserted, {}};
    }
    // False for a row with a NULL flag; the comparison is then skipped and the update fills the
    // column, even when the new value is false.
    if (exists(session)) {
        MyIsHidden stored(m_key, m_userId);
        session >> stored;
        // Key and user are equal by construction, so the flag decides. Stored true against true
        // returns AlreadyUpToDate without a write; true against false goes on to the update.
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "\nUPDATE UserReleaseProperties\n\tSET isHidden = :isHidden\n\tWHERE releaseKey = :grk\n\t\tAND "
                     "userId = :userId;\n\t\t\t",
            bind(m_isHidden), bind(key), bind(userId), sql_fundamentals::now;
    }
    if (sql_fundamentals::changedRows(session) != 1) {
        return {DatabaseOperationResult::NoRecordsModified, isHiddenNoRecordsMessage(m_key, m_userId)};
    }
    return {DatabaseOperationResult::Updated, {}};
}

// Keeps the row and clears only its flag, after which exists() is false.
void MyIsHidden::remove(DatabaseSession& session) const
{
    int changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "\nUPDATE UserReleaseProperties\n\tSET isHidden = NULL\n\tWHERE releaseKey = :releaseKey\n\t\tAND "
                 "userId = :userId;\nSELECT CHANGES();\n\t\t",
        bind(m_key.str()), bind(std::uint64_t{m_userId}), into(changes), sql_fundamentals::now;
    // SQLite counts matched rows, even those whose value stays the same. Removing a flag that is
    // already NULL therefore passes, while a pair without a row gives 0 and throws.
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to remove isHidden for game release '{}' for user '{}'.", m_key, m_userId));
    }
}

bool MyIsHidden::exists(DatabaseSession& session) const
{
    return isHiddenPairCount(session, isHiddenCountSql, m_key, m_userId) > 0;
}

// Releases without a flag are left out of the map, so a key that is not found means "not set" and
// not "visible".
std::unordered_map<MyIsHiddenVisitorIdType, MyIsHidden> allIsHiddenFor(DatabaseSession& session,
                                                                       unsigned long long userId)
{
    // A whole library at once: the rows are stepped on the connection and each flag made straight
    // from its columns.
    internals::SqliteRows rows(session, "\nSELECT releaseKey, isHidden\n\tFROM UserReleaseProperties\n\tWHERE userId = "
                                        ":userId\n\t\tAND isHidden IS NOT NULL;\n\t\t");
    rows.bind(1, std::uint64_t{userId});
    std::unordered_map<MyIsHiddenVisitorIdType, MyIsHidden> flags;
    while (rows.next()) {
        fundamentals::GameReleaseKey key(rows.text(0));
        // Any number other than 0 means hidden.
        const bool isHidden = rows.integer(1) != 0;
        // The key is needed for both the map id and the value, so it is not moved into either.
        flags.try_emplace(MyIsHiddenVisitorIdType(userId, key), key, userId, isHidden);
    }
    return flags;
}

// Deletes whole rows, unlike remove(), which leaves them with a NULL flag.
void wipeUserReleasePropertiesFor(DatabaseSession& session, unsigned long long userId,
                                  const fundamentals::SupportedPlatform& platform)
{
    sql_fundamentals::DatabaseSessionLockGuard guard("wipeUserReleasePropertiesFor session unlock", session);
    const std::string prefix = sql_fundamentals::releaseKeyPlatformPrefix(platform);
    sql_fundamentals::WriteStatement statement(session);
    // The placeholders are filled by position: first the user, then the prefix twice, since the
    // platform condition takes it two times. A change to that condition must be matched in the
    // binds.
    statement << "\nDELETE\n\tFROM UserReleaseProperties\n\tWHERE userId = ? AND " +
                     sql_fundamentals::releaseKeyOfPlatformCondition("releaseKey") + ";\n\t\t",
        bind(std::uint64_t{userId}), bind(prefix), bind(prefix), sql_fundamentals::now;
    guard.release();
}

}  // namespace tolvan::user_library
