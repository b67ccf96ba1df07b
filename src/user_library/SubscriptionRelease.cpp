/*
 * Maps the subscriptions of one library release to rows that link a LibraryReleases id with a
 * Subscriptions id, and reads, writes and deletes those links. Single releases go through the
 * bound statements of the database layer, with the user id and key resolved to the row id by a
 * shared subquery. store compares the wanted set with the stored one and writes only when they
 * differ, inside a savepoint that has to be released on each successful way out. The bulk read
 * steps a raw SQLite statement instead and groups its rows by key before it builds entities.
 */
#include "user_library/SubscriptionRelease.h"

#include "client_base/GameDataChangedReason.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/User.h"
#include "message_queues/GameDataChangedPush.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/SQLite/Utility.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>

namespace tolvan::user_library {

using external_platforms_fundamentals::SubscriptionName;
using fundamentals::GameReleaseKey;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;
using sql_fundamentals::bind;

namespace {

// The id of the user's LibraryReleases row of the key, as a subquery on :owner and :key.
constexpr const char* subscriptionReleaseIdSubquery =
    "(SELECT id FROM LibraryReleases WHERE userId = :owner AND releaseKey = :key)";

// Runs at the end of construction, so a refused combination throws before the entity can be used
// in a query. The user id is checked last, and its message can therefore name a key that has
// passed the other two checks.
void checkSubscriptionReleaseValues(const GameReleaseKey& key, unsigned long long userId)
{
    if (key.platform() == fundamentals::known_platform::Unknown) {
        throw error_handling::TracedError("SubscriptionRelease's GRK may not have unknown platform!");
    }
    if (key.platformProductId().empty()) {
        throw error_handling::TracedError("SubscriptionRelease's GRK may not have empty platform product ID!");
    }
    if (userId == 0) {
        throw error_handling::TracedError(
            fmt::format("SubscriptionRelease for GRK '{}' may not have an empty user ID!", key));
    }
}

// Steps a prepared statement of the raw connection, throwing the database layer's error on failure.
class SubscriptionRowReader {
public:
    // Keeps the sql pointer without copying the text, for use in later error messages, so the text
    // must outlive the reader; a string literal does.
    SubscriptionRowReader(DatabaseSession& session, const char* sql)
        : m_connection(Poco::Data::SQLite::Utility::dbHandle(session)), m_sql(sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (const int result = sqlite3_prepare_v2(m_connection, sql, -1, &statement, nullptr); result != SQLITE_OK) {
            // The unique_ptr does not own the statement yet, so it is finalized by hand before the
            // throw. Finalizing a null pointer does nothing.
            sqlite3_finalize(statement);
            Poco::Data::SQLite::Utility::throwException(m_connection, result, sql);
        }
        m_statement.reset(statement);
    }

    // Lent for binding parameters; the reader still owns the statement and finalizes it.
    sqlite3_stmt* get() const { return m_statement.get(); }

    // Returns true when a row is ready for the text methods and false after the last row. Any
    // other result throws, so a loop over step cannot mistake a failed read for the end of the
    // data.
    bool step()
    {
        const int result = sqlite3_step(m_statement.get());
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            Poco::Data::SQLite::Utility::throwException(m_connection, result, m_sql);
        }
        return result == SQLITE_ROW;
    }

    // Into `text`, whose storage is reused.
    void text(int column, std::string& text) const
    {
        // The text is asked for before the byte count, because SQLite may convert the value to
        // UTF-8 first and the count must be that of the converted text. A NULL column gives a null
        // pointer and a count of 0, which leaves the string empty.
        const auto* characters = reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
        text.assign(characters == nullptr ? "" : characters,
                    static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column)));
    }

    // Returns a new string for a value the caller wants to keep or move on; NULL becomes an empty
    // string here too.
    std::string text(int column) const
    {
        const auto* characters = reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
        return characters == nullptr
                   ? std::string()
                   : std::string(characters, static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column)));
    }

private:
    // Borrowed from the session, which must outlive the reader.
    sqlite3* m_connection;
    const char* m_sql;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> m_statement{nullptr, &sqlite3_finalize};
};

}  // namespace

SubscriptionRelease::SubscriptionRelease(GameReleaseKey key, unsigned long long userId)
    : SubscriptionRelease(std::move(key), userId, {})
{
}

SubscriptionRelease::SubscriptionRelease(GameReleaseKey key, unsigned long long userId, Subscriptions subscriptions)
    : m_key(std::move(key)), m_userId(userId), m_subscriptions(std::move(subscriptions))
{
    // Checks the members and not the parameter, since the key has been moved out of the parameter
    // by now.
    checkSubscriptionReleaseValues(m_key, m_userId);
}

SubscriptionRelease::~SubscriptionRelease() = default;

DatabaseOperationOutcome SubscriptionRelease::retrieve(DatabaseSession& session)
{
    // Rows are gathered in locals and the member is replaced at the end, so a missing entity or a
    // failed query leaves the present subscriptions as they were.
    std::vector<std::string> names;
    sql_fundamentals::ReadStatement statement(session);
    // The two binds follow the order in which the subquery uses its placeholders: first :owner,
    // then :key.
    statement >> fmt::format("SELECT Subscriptions.name FROM SubscriptionReleases JOIN Subscriptions ON "
                             "SubscriptionReleases.subscriptionId = Subscriptions.id WHERE "
                             "SubscriptionReleases.licenseId = {};",
                             subscriptionReleaseIdSubquery),
        bind(static_cast<std::int64_t>(m_userId)), bind(m_key.str()), into(names), sql_fundamentals::now;
    if (names.empty()) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Failed to retrieve subscription release for GRK '{}' and user '{}'.", m_key, m_userId)};
    }
    Subscriptions subscriptions;
    for (std::string& name : names) {
        subscriptions.emplace(std::move(name));
    }
    m_subscriptions = std::move(subscriptions);
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome SubscriptionRelease::store(DatabaseSession& session) const
{
    // The main database commits while an exception unwinds, so every write of one store is undone
    // together: a failure halfway leaves the old subscriptions, never a mix.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_subscription_release");
    const bool existed = exists(session);
    std::vector<SubscriptionName> namesToRemove;
    if (existed) {
        // A second entity with the same key and user takes the stored set, so the comparison below
        // can differ only in the subscriptions.
        SubscriptionRelease stored(m_key, m_userId);
        session >> stored;
        if (stored == *this) {
            savepoint.release();
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        // With A and B stored and B and C wanted, only A is listed for removal. The insert loop
        // then adds C and leaves the link of B as it is, and the delete loop drops A.
        for (const SubscriptionName& name : stored.m_subscriptions) {
            if (m_subscriptions.count(name) == 0) {
                namesToRemove.push_back(name);
            }
        }
    }
    sql_fundamentals::LibraryRelease release(fundamentals::User{m_userId}, m_key);
    // The link rows refer to the library release by its row id, so the id has to be known before
    // the first write.
    session >> release;
    const auto licenseId = static_cast<std::int64_t>(release.id());
    // Holds only when nothing was stored and nothing is wanted: a release with stored rows and an
    // empty wanted set has all its names in namesToRemove. Without rows there is no entity, so
    // there is nothing to insert.
    if (m_subscriptions.empty() && namesToRemove.empty()) {
        savepoint.release();
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    // The name is inserted first because the second statement looks up its id. OR IGNORE passes
    // over a row that would break a uniqueness constraint instead of failing the store. Each of
    // the two statements has its own placeholder for the name, hence the double bind.
    for (const SubscriptionName& name : m_subscriptions) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO Subscriptions(name) VALUES(:subscriptionName); "
                     "INSERT OR IGNORE INTO SubscriptionReleases(subscriptionId, licenseId) VALUES("
                     "(SELECT id FROM Subscriptions WHERE name = :nameSelect), :licenseId);",
            bind(name.str()), bind(name.str()), bind(licenseId), sql_fundamentals::now;
    }
    // Removes the link only. The row in Subscriptions stays, since links of other releases can
    // point to the same name.
    for (const SubscriptionName& name : namesToRemove) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM SubscriptionReleases WHERE subscriptionId = (SELECT id FROM Subscriptions WHERE "
                     "name = :name) AND licenseId = :licenseId;",
            bind(name.str()), bind(licenseId), sql_fundamentals::now;
    }
    savepoint.release();
    // Judged by the state before the writes: storing an empty set over existing rows reports
    // Updated, although exists returns false afterwards.
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

// Deletes all links of the release, whatever set this object holds. When the user has no such
// library release, the subquery yields NULL, the comparison matches no row and nothing is deleted.
void SubscriptionRelease::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << fmt::format("DELETE FROM SubscriptionReleases WHERE licenseId = {};", subscriptionReleaseIdSubquery),
        bind(static_cast<std::int64_t>(m_userId)), bind(m_key.str()), sql_fundamentals::now;
}

// Looks at the database only, not at the set in memory. An unknown library release makes the
// subquery NULL, which counts 0 rows and gives false.
bool SubscriptionRelease::exists(DatabaseSession& session) const
{
    std::uint64_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >>
        fmt::format("SELECT COUNT(*) FROM SubscriptionReleases WHERE licenseId = {};", subscriptionReleaseIdSubquery),
        bind(static_cast<std::int64_t>(m_userId)), bind(m_key.str()), into(count), sql_fundamentals::now;
    return count != 0;
}

std::function<void()> SubscriptionRelease::changeAnnouncement() const
{
    // Captures a copy of the key and not this, so the function can be run after the entity is
    // gone.
    return [key = m_key] {
        communication::message_queues::pushGameDataChangedForGrk(
            client_base::GameDataChangedReason::SubscriptionsChanged, key);
    };
}

std::ostream& operator<<(std::ostream& stream, const SubscriptionRelease& release)
{
    std::string names;
    // The separator carries the inner quotes and the format string the outer ones: names a and b
    // print as ('a', 'b'), an empty set as ('').
    for (const SubscriptionName& name : release.subscriptions()) {
        if (!names.empty()) {
            names += "', '";
        }
        names += name.str();
    }
    return stream << fmt::format("GRK={}, user ID={}, subscriptions=('{}')", release.key(), release.userId(), names);
}

std::vector<SubscriptionRelease> allSubscriptionReleasesFor(DatabaseSession& session, unsigned long long userId)
{
    // Read straight from the connection: a whole library's subscriptions are read at once.
    SubscriptionRowReader reader(session,
                                 "SELECT LibraryReleases.releaseKey, Subscriptions.name FROM SubscriptionReleases "
                                 "JOIN Subscriptions ON SubscriptionReleases.subscriptionId = Subscriptions.id "
                                 "JOIN LibraryReleases ON SubscriptionReleases.licenseId = LibraryReleases.id "
                                 "WHERE LibraryReleases.userId = :owner;");
    // SQLite numbers parameters from 1, and :owner is the only one in this query.
    sqlite3_bind_int64(reader.get(), 1, static_cast<sqlite3_int64>(userId));
    // The rows of one release are grouped by the key's text; the keys are parsed once each.
    std::unordered_map<std::string, SubscriptionRelease::Subscriptions> namesByKey;
    std::string key;
    while (reader.step()) {
        reader.text(0, key);
        // The rows arrive in no promised order, so the set of a key is looked up for each row
        // instead of being closed when the key changes.
        auto found = namesByKey.find(key);
        if (found == namesByKey.end()) {
            found = namesByKey.emplace(key, SubscriptionRelease::Subscriptions()).first;
        }
        found->second.emplace(reader.text(1));
    }
    std::vector<SubscriptionRelease> releases;
    releases.reserve(namesByKey.size());
    for (auto& entry : namesByKey) {
        // The key text is parsed here, once per release and not once per row. An exception leaves
        // the function before anything is returned.
        releases.emplace_back(GameReleaseKey(entry.first), userId, std::move(entry.second));
    }
    // The hash map yields its entries in no defined order, so the key order of the result comes
    // from this sort alone.
    std::sort(releases.begin(), releases.end(), [](const SubscriptionRelease& left, const SubscriptionRelease& right) {
        return left.key() < right.key();
    });
    return releases;
}

}  // namespace tolvan::user_library
