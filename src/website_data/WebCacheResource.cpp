/*
 * Keeps the record of which pictures are cached for a release and a user. A WebCache row stands
 * for one release of one user, and WebCacheResources rows hang file names on it, each under a type
 * from WebCacheResourceTypes. A WebCache row without resources is the empty marker, which differs
 * from having no row at all. WebCacheResource handles a single picture through the entity
 * operations, while the free functions work on a release or on the whole library of a user. Single
 * lookups and writes go through Poco statements; the frequent reads use the session's prepared
 * queries or the SQLite connection directly.
 */
#include "website_data/WebCacheResource.h"

#include "fundamentals/Optional.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::website_data {

using fundamentals::GameReleaseKey;
using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

// Poco binds 64-bit numbers through its own types only.
Poco::UInt64 boundWebCacheUser(unsigned long long userId)
{
    return static_cast<Poco::UInt64>(userId);
}

// Both inserts into WebCache in this file are preceded by this call, so that the release key and
// the user have been stored by the time a row refers to them.
void storeWebCacheKeys(DatabaseSession& session, const GameReleaseKey& releaseKey, unsigned long long userId)
{
    session << sql_fundamentals::GameReleaseKeySerialisation(releaseKey);
    session << sql_fundamentals::UserSerialization(userId);
}

}  // namespace

WebCacheResource::WebCacheResource(GameReleaseKey releaseKey, std::string type, std::string filename,
                                   unsigned long long userId)
    : m_releaseKey(std::move(releaseKey)), m_type(std::move(type)), m_filename(std::move(filename)), m_userId(userId)
{
}

WebCacheResource::WebCacheResource(GameReleaseKey releaseKey, std::string type, unsigned long long userId)
    : WebCacheResource(std::move(releaseKey), std::move(type), {}, userId)
{
}

// Looks the row up by release key, user and type; a file name already held plays no part in the
// search and is overwritten. When no row matches, the object keeps its values and the outcome is
// MissingEntity.
sql_fundamentals::DatabaseOperationOutcome WebCacheResource::retrieve(DatabaseSession& session)
{
    const std::string key = m_releaseKey.str();
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT\n\twcrt.\"type\" AS \"type\",\n\twcr.\"filename\" AS \"filename\"\n\tFROM "
                 "WebCacheResources AS wcr\n\tINNER JOIN WebCacheResourceTypes AS wcrt ON wcr.webCacheResourceTypeId "
                 "= wcrt.id\n\tWHERE wcr.webCacheId = (SELECT id FROM WebCache WHERE releaseKey = :key AND userId = "
                 ":userId)\n\t\tAND wcrt.\"type\" = :type;\n\t\t",
        bind(key), bind(boundWebCacheUser(m_userId)), bind(m_type), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Failed to locate web cache resource type '{}' under the release key '{}' for a user {}.",
                            m_type, key, m_userId)};
    }
    Poco::Data::Row& row = records.row(0);
    m_type = sql_fundamentals::readColumn<std::string>(row, "type");
    m_filename = sql_fundamentals::readColumn<std::string>(row, "filename");
    return {DatabaseOperationResult::Retrieved, {}};
}

// Inserts, updates or leaves the row alone, depending on what is stored. With "a.png" stored,
// storing "b.png" gives Updated, and storing "b.png" again gives AlreadyUpToDate without touching
// the resource row.
sql_fundamentals::DatabaseOperationOutcome WebCacheResource::store(DatabaseSession& session) const
{
    const std::string key = m_releaseKey.str();
    storeWebCacheKeys(session, m_releaseKey, m_userId);
    std::size_t changes = 0;
    if (exists(session)) {
        // The probe is built from this object's own key, type and user, so the comparison after
        // reading comes down to the file name.
        WebCacheResource stored(m_releaseKey, m_type, m_userId);
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "\nUPDATE WebCacheResources\n\tSET \"filename\" = :filename\n\tWHERE webCacheId = (SELECT id "
                     "FROM WebCache WHERE releaseKey = :key AND userId = :userId)\n\t\tAND webCacheResourceTypeId = "
                     "(SELECT id FROM WebCacheResourceTypes WHERE \"type\" = :type);\nSELECT CHANGES();\n\t\t",
            bind(m_filename), bind(key), bind(boundWebCacheUser(m_userId)), bind(m_type), into(changes),
            sql_fundamentals::now;
        // SQLite counts the rows an UPDATE matched, even where the new value equals the old one.
        // Zero therefore means that the row was not found, not that the name was the same.
        if (changes == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("Failed to update '{}' web cache resource for release key '{}'", m_type, key)};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    sql_fundamentals::WriteStatement statement(session);
    // The first two inserts ignore rows that exist already, so a release with other pictures, or
    // with just the empty marker, keeps its WebCache row and gains a resource. The third finds
    // both ids by their values. The bound values follow the order of the placeholders across all
    // the statements, which is why key, user and type appear twice; keep that order when editing
    // the text.
    statement << "\nINSERT OR IGNORE INTO WebCache(releaseKey, userId)\n\tVALUES(:key, :userId);\nINSERT OR IGNORE "
                 "INTO WebCacheResourceTypes(\"type\")\n\tVALUES(:insertType);\nINSERT INTO WebCacheResources "
                 "(webCacheId, webCacheResourceTypeId, filename)\n\tVALUES(\n\t\t(SELECT id FROM WebCache WHERE "
                 "releaseKey = :selectKey AND userId = :selectUserId),\n\t\t(SELECT id FROM WebCacheResourceTypes "
                 "WHERE \"type\" = :selectType),\n\t\t:filename\n\t);\nSELECT\n\tCHANGES();\n\t\t",
        bind(key), bind(boundWebCacheUser(m_userId)), bind(m_type), bind(key), bind(boundWebCacheUser(m_userId)),
        bind(m_type), bind(m_filename), into(changes), sql_fundamentals::now;
    // CHANGES() reports the latest insert alone, so the ignored inserts before it do not affect
    // this test.
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("Failed to insert '{}' web cache resource for release key '{}'.", m_type, key)};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

// Deletes the resource row and names no other table. After the last picture of a release is
// removed this way, its WebCache row is still there and storedWebCacheOf reports Empty rather than
// None. When nothing matches, nothing is deleted and no outcome is reported.
void WebCacheResource::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "\nDELETE\n\tFROM WebCacheResources\n\tWHERE webCacheId = (SELECT id FROM WebCache WHERE releaseKey "
                 "= :key AND userId = :userId)\n\t\tAND webCacheResourceTypeId = (SELECT id FROM "
                 "WebCacheResourceTypes WHERE \"type\" = :type);\n\t\t",
        bind(m_releaseKey.str()), bind(boundWebCacheUser(m_userId)), bind(m_type), sql_fundamentals::now;
}

// Tells whether the type is recorded for the release and user, whatever its file name; store()
// depends on this to choose between update and insert. If the release or the type is unknown, its
// subquery yields NULL, which equals nothing, and the count is 0.
bool WebCacheResource::exists(DatabaseSession& session) const
{
    std::size_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT COUNT(*)\n\tFROM WebCacheResources\n\tWHERE webCacheId = (SELECT id FROM WebCache WHERE "
                 "releaseKey = :key AND userId = :userId)\n\t\tAND webCacheResourceTypeId = (SELECT id FROM "
                 "WebCacheResourceTypes WHERE \"type\" = :type);\n\t\t",
        bind(m_releaseKey.str()), bind(boundWebCacheUser(m_userId)), bind(m_type), into(count), sql_fundamentals::now;
    return count != 0;
}

bool operator==(const WebCacheResource& left, const WebCacheResource& right)
{
    return left.m_releaseKey == right.m_releaseKey && left.m_type == right.m_type &&
           left.m_filename == right.m_filename && left.m_userId == right.m_userId;
}

void storeEmptyWebCache(DatabaseSession& session, const GameReleaseKey& releaseKey, unsigned long long userId)
{
    // Taken before the key records are written, so that one lock spans them and the marker's
    // insert.
    const auto guard = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
        fmt::format("storeEmptyWebCache game '{}' and user '{}'", releaseKey.str(), userId), session);
    storeWebCacheKeys(session, releaseKey, userId);
    sql_fundamentals::WriteStatement statement(session);
    statement << "\nINSERT INTO WebCache(releaseKey, userId)\n\tVALUES(:grk, :userId);\n\t\t", bind(releaseKey.str()),
        bind(boundWebCacheUser(userId)), sql_fundamentals::now;
}

bool isWebCacheStored(DatabaseSession& session, const GameReleaseKey& releaseKey, unsigned long long userId)
{
    // Without a matching row nothing is read into id and it stays 0, which serves as "not stored";
    // the ids SQLite assigns by itself start at 1.
    Poco::Int64 id = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT\n\tid\n\tFROM WebCache\n\tWHERE releaseKey = :key AND userId = :userId",
        bind(releaseKey.str()), bind(boundWebCacheUser(userId)), into(id), sql_fundamentals::now;
    return id != 0;
}

StoredWebCache storedWebCacheOf(DatabaseSession& session, const GameReleaseKey& releaseKey, unsigned long long userId)
{
    // One query separates the three states: no row at all is None, a row whose EXISTS column is 0
    // is Empty, and a row with 1 is WithResources. EXISTS stops at the first resource, so the
    // number of pictures does not matter.
    auto& query = session.preparedQuery(
        "SELECT EXISTS (SELECT 1 FROM WebCacheResources AS wcr WHERE wcr.webCacheId = wc.id)\n\tFROM WebCache AS "
        "wc\n\tWHERE wc.releaseKey = :key AND wc.userId = :userId");
    // The query belongs to the session and is used again by later calls. SQLite refuses new
    // bindings on a statement that was stepped and not reset, so the guard stands before the first
    // step and covers the early return too.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    // Parameters are numbered from 1 in the order they appear in the SQL, whereas result columns
    // are numbered from 0.
    query.bind(1, releaseKey.str());
    query.bind(2, std::uint64_t{userId});
    if (!query.step()) {
        return StoredWebCache::None;
    }
    return query.readInt64(sql_fundamentals::internals::PreparedQuery::Column{0}) != 0 ? StoredWebCache::WithResources
                                                                                       : StoredWebCache::Empty;
}

// Returns true when a record was added or its file name changed. Only type and filename of the
// info reach the database; its path and URL are not stored.
bool storeResourceInDb(DatabaseSession& session, const GameReleaseKey& releaseKey, unsigned long long userId,
                       const ResourceInfo& info)
{
    WebCacheResource probe(releaseKey, info.type, userId);
    if (sql_fundamentals::hasEntry(session, probe)) {
        session >> probe;
        if (probe.filename() == info.filename) {
            return false;
        }
    }
    // Serves a new record and a changed name alike, since store() picks insert or update itself:
    // with "a.png" stored and "b.png" given, the row is updated and the result is true.
    session << WebCacheResource(releaseKey, info.type, info.filename, userId);
    return true;
}

namespace {

// Shared by both ways of reading one release. The prepared query takes the columns by position
// (type 0, filename 1) and the record set takes them by name, so neither the order nor the aliases
// can change alone.
const std::string releaseWebCacheResourcesSql =
    "\nSELECT\n\twcrt.\"type\" AS \"type\",\n\twcr.\"filename\" AS \"filename\"\n\tFROM "
    "WebCacheResources AS wcr\n\tINNER JOIN WebCacheResourceTypes AS wcrt ON wcr.webCacheResourceTypeId "
    "= wcrt.id\n\tWHERE wcr.webCacheId = (SELECT id FROM WebCache WHERE releaseKey = :key AND userId = "
    ":userId);\n\t\t";

// The slower way of reading, reached only when the prepared query met a row it does not take. It
// starts from the first row again and builds the whole result itself.
std::vector<WebCacheResource> releaseWebCacheResourcesFromRecords(DatabaseSession& session,
                                                                  const GameReleaseKey& releaseKey,
                                                                  unsigned long long userId)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> releaseWebCacheResourcesSql, bind(releaseKey.str()), bind(boundWebCacheUser(userId)),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<WebCacheResource> resources;
    resources.reserve(records.rowCount());
    for (auto& row : records) {
        resources.emplace_back(releaseKey, sql_fundamentals::readColumn<std::string>(row, "type"),
                               sql_fundamentals::readColumn<std::string>(row, "filename"), userId);
    }
    return resources;
}

// A column the query reads as the record set would: stored as text, without NUL.
bool webCacheTextColumn(const sql_fundamentals::internals::PreparedQuery& query,
                        sql_fundamentals::internals::PreparedQuery::Column column)
{
    // The type is tested first, so no text is read from a value that is none.
    return query.isText(column) && query.readTextView(column).find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<WebCacheResource> allWebCacheResources(DatabaseSession& session, const GameReleaseKey& releaseKey,
                                                   unsigned long long userId)
{
    // Read for every release whose pictures are cached or cleared: compiled once per session. A
    // row the query cannot take as the record set does (a value that is no text, or text with NUL) sends the whole
    // read through the record set, so that both give the same resources and the same errors.
    using sql_fundamentals::internals::PreparedQuery;
    std::vector<WebCacheResource> resources;
    {
        auto& query = session.preparedQuery(releaseWebCacheResourcesSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, releaseKey.str());
        query.bind(2, std::uint64_t{userId});
        const PreparedQuery::Column type{0};
        const PreparedQuery::Column filename{1};
        bool plain = true;
        // Stops at the first row that is not plain. If the second of three rows holds a NUL, one
        // resource has been gathered by then and the loop ends.
        while (plain && query.step()) {
            plain = webCacheTextColumn(query, type) && webCacheTextColumn(query, filename);
            if (plain) {
                resources.emplace_back(releaseKey, query.readText(type), query.readText(filename), userId);
            }
        }
        if (plain) {
            return resources;
        }
    }
    // The inner block has ended here, and its guard with it, before the same SQL runs through the
    // record set. The rows gathered so far are dropped with the local vector, so no resource
    // appears twice.
    return releaseWebCacheResourcesFromRecords(session, releaseKey, userId);
}

std::unordered_map<GameReleaseKey, std::vector<WebCacheResource>> allWebCacheResources(DatabaseSession& session,
                                                                                       unsigned long long userId)
{
    // The library reads every picture of the user at once: the rows are stepped on the connection
    // itself and each record made straight from its columns, without a record set between.
    static constexpr char sql[] = "\nSELECT\n\twc.\"releaseKey\" AS \"releaseKey\",\n\twcrt.\"type\" AS "
                                  "\"type\",\n\twcr.\"filename\" AS \"filename\"\n\tFROM WebCache AS wc\n\tLEFT "
                                  "JOIN WebCacheResources AS wcr ON wcr.webCacheId = wc.id\n\tLEFT JOIN "
                                  "WebCacheResourceTypes AS wcrt ON wcr.webCacheResourceTypeId = wcrt.id\n\tWHERE "
                                  "wc.userId = :userId;\n\t\t";
    // The handle is borrowed from the session, which goes on owning the connection; only the
    // statement prepared on it is released here.
    sqlite3* connection = Poco::Data::SQLite::Utility::dbHandle(session);
    sqlite3_stmt* prepared = nullptr;
    if (const int result = sqlite3_prepare_v2(connection, sql, -1, &prepared, nullptr); result != SQLITE_OK) {
        // No owner holds the statement yet, so it is finalised by hand before the exception;
        // SQLite accepts a null statement here.
        sqlite3_finalize(prepared);
        Poco::Data::SQLite::Utility::throwException(connection, result, sql);
    }
    // From here on the statement is finalised on every way out, including an exception thrown
    // while rows are read.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> select(prepared, &sqlite3_finalize);
    // SQLite integers are signed, hence the cast; ids below 2^63 keep their value.
    sqlite3_bind_int64(select.get(), 1, static_cast<sqlite3_int64>(userId));
    // Gives a view into memory that SQLite owns and may reuse at the next step, so whatever must
    // outlive the row is copied into a string. The length comes from the byte count, so a NUL
    // inside the text does not cut it short.
    const auto text = [&select](int column) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), column));
        return std::string_view(value, static_cast<std::size_t>(sqlite3_column_bytes(select.get(), column)));
    };

    std::unordered_map<GameReleaseKey, std::vector<WebCacheResource>> resources;
    // Rows of one release come together: its key is parsed and looked up once.
    std::string previousText;
    GameReleaseKey currentKey;
    // Null means that no row has been seen yet. Without it, an empty key text in the first row
    // would equal the empty previousText and no entry would be looked up.
    std::vector<WebCacheResource>* entry = nullptr;
    for (;;) {
        const int result = sqlite3_step(select.get());
        if (result == SQLITE_DONE) {
            break;
        }
        // Any result other than a row or the end is an error: the exception discards the partly
        // filled map, so a caller does not get an incomplete library.
        if (result != SQLITE_ROW) {
            Poco::Data::SQLite::Utility::throwException(connection, result, "Reading the web cache resources");
        }
        // Comparing the raw text avoids parsing the key for each picture: five rows of one release
        // cost one parse and one lookup. The result does not depend on the grouping, because a
        // release that turns up again finds its existing entry.
        if (const std::string_view keyText = text(0); entry == nullptr || keyText != previousText) {
            previousText = keyText;
            currentKey = GameReleaseKey(previousText);
            // Creates an empty vector for a new release. The pointer stays good while other
            // releases are added, since an unordered_map does not move its elements when it grows.
            entry = &resources[currentKey];
        }
        // For a release with the empty marker alone, the left joins deliver one row whose type and
        // filename are NULL. Its entry was created above, so the release appears in the map with
        // an empty vector instead of being absent.
        if (sqlite3_column_type(select.get(), 2) != SQLITE_NULL) {
            entry->emplace_back(currentKey, std::string(text(1)), std::string(text(2)), userId);
        }
    }
    return resources;
}

// Clears the way for storeEmptyWebCache, whose plain insert fails while a row for this release and
// user exists. Does nothing when there is no such row.
void removeWebCacheResourcesOf(DatabaseSession& session, const GameReleaseKey& releaseKey, unsigned long long userId)
{
    const auto guard = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
        fmt::format("removeWebCacheResourcesOf game '{}' and user '{}'", releaseKey.str(), userId), session);
    sql_fundamentals::WriteStatement statement(session);
    // The statement names WebCache alone: that the resource rows go too rests on the database
    // schema, not on code here. Rows of WebCacheResourceTypes are shared between releases and are
    // not addressed.
    statement << "DELETE\n\tFROM WebCache\n\tWHERE releaseKey = :grk\n\t\tAND userId = :userId;",
        bind(releaseKey.str()), bind(boundWebCacheUser(userId)), sql_fundamentals::now;
}

}  // namespace tolvan::website_data
