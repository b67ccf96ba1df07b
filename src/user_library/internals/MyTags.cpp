/*
 * Reads, replaces and deletes the tags a user gave a release, kept as rows of one table plus a
 * marker in another. Reads go through queries compiled once per session and fall back to a record
 * set for values stored in an unexpected form. A store compares the wanted set with the stored
 * one, and if they differ it removes the old set, sets the marker and inserts the new rows. Rows
 * or a true marker each suffice for a set to count as stored, so retrieve, exists and allTagsFor
 * all consult both.
 */
#include "user_library/internals/MyTags.h"

#include "fundamentals/Optional.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "user_library/internals/SqliteRows.h"
#include "user_library/internals/UserReleaseReferences.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;
using sql_fundamentals::bind;

// The texts read for every release the library stores, before and during its store: fixed in the
// code, each is compiled once per session. A value the compiled query cannot read as the record set
// would (a marker stored as no number, a tag stored as no text or with a NUL) sends that read
// through the record set, so that both ways give the same values and the same errors.
constexpr char hasTagsFetchedSql[] =
    "\nSELECT hasTagsFetched\nFROM UserReleaseProperties\nWHERE releaseKey = :grk\n\tAND userId = :userId;\n\t";
// The parameters of all three texts come in the order key, user, because bindTagsPair binds them
// by position; a changed order here would swap the values.
constexpr char releaseTagsSql[] =
    "\nSELECT tag\n\tFROM UserReleaseTags\n\tWHERE releaseKey = :grk\n\t\tAND userId = :userId;\n\t\t";
constexpr char releaseTagCountSql[] = "\nSELECT\n\tCOUNT(releaseKey)\n\tFROM UserReleaseTags\n\tWHERE releaseKey = "
                                      ":releaseKey\n\t\tAND userId = :userId;\n\t\t";

// Bind positions start at 1, unlike the column positions used for reading, which start at 0.
void bindTagsPair(sql_fundamentals::internals::PreparedQuery& query, const fundamentals::GameReleaseKey& key,
                  unsigned long long userId)
{
    query.bind(1, key.str());
    query.bind(2, std::uint64_t{userId});
}

// Runs the same text through the record set, where readColumn does the conversion. Empty means
// that the pair has no row, which differs from a row holding false.
fundamentals::Optional<bool> readHasTagsFetchedFromRecords(DatabaseSession& session,
                                                           const fundamentals::GameReleaseKey& key,
                                                           unsigned long long userId)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> hasTagsFetchedSql, bind(key.str()), bind(std::uint64_t{userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return fundamentals::nullOpt;
    }
    return sql_fundamentals::readColumn<bool>(records.row(0), "hasTagsFetched");
}

// The pair's tags marker; empty when the pair has no properties row.
fundamentals::Optional<bool> readHasTagsFetched(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                                                unsigned long long userId)
{
    {
        // The block ends the guard's life before the fallback below runs the same text again.
        auto& query = session.preparedQuery(hasTagsFetchedSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        bindTagsPair(query, key, userId);
        if (!query.step()) {
            return fundamentals::nullOpt;
        }
        const sql_fundamentals::internals::PreparedQuery::Column marker{0};
        // Anything not stored as an integer, NULL included, leaves the block and is read by the
        // fallback.
        if (query.isInteger(marker)) {
            return query.readBool(marker);
        }
    }
    return readHasTagsFetchedFromRecords(session, key, userId);
}

// The pair's tag rows; empty when it has none.
std::set<std::string> readReleaseTags(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                                      unsigned long long userId)
{
    std::set<std::string> tags;
    {
        auto& query = session.preparedQuery(releaseTagsSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        bindTagsPair(query, key, userId);
        const sql_fundamentals::internals::PreparedQuery::Column tag{0};
        bool plain = true;
        while (plain && query.step()) {
            // The type is tested before the text is viewed, and the first row that fails either
            // test stops the loop without another step.
            plain = query.isText(tag) && query.readTextView(tag).find('\0') == std::string_view::npos;
            if (plain) {
                tags.insert(query.readText(tag));
            }
        }
        if (plain) {
            return tags;
        }
    }
    // Rows read before the odd one are dropped, so the result comes from one way of reading only:
    // after "a" and then a blob, "a" is discarded here and read again below.
    tags.clear();
    sql_fundamentals::ReadStatement statement(session);
    statement >> releaseTagsSql, bind(key.str()), bind(std::uint64_t{userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    for (auto& row : records) {
        tags.insert(sql_fundamentals::readColumn<std::string>(row, "tag"));
    }
    return tags;
}

// Sets the pair's marker, making its properties row (without a hidden flag) when there is none. Each
// write is one statement, which the session runs on its compiled copy; its changes are read from
// the connection.
void writeHasTagsFetched(DatabaseSession& session, const fundamentals::GameReleaseKey& key, unsigned long long userId,
                         bool hasTagsFetched)
{
    {
        sql_fundamentals::WriteStatement statement(session);
        // Tests whether a row exists, not what its marker says: a row holding false still takes
        // the UPDATE, since an INSERT would add a second row for the pair.
        if (readHasTagsFetched(session, key, userId)) {
            statement << "\nUPDATE UserReleaseProperties\n\tSET hasTagsFetched = :hasTagsFetched\n\tWHERE releaseKey = "
                         ":grk\n\t\tAND userId = :userId;\n\t\t\t",
                bind(hasTagsFetched), bind(key.str()), bind(std::uint64_t{userId}), sql_fundamentals::now;
        } else {
            statement << "\nINSERT\n\tINTO UserReleaseProperties\n\t(userId, releaseKey, hasTagsFetched)\n\tVALUES "
                         "(:userId, :grk, :hasTagsFetched);\n\t\t",
                bind(std::uint64_t{userId}), bind(key.str()), bind(hasTagsFetched), sql_fundamentals::now;
        }
    }
    // The count belongs to the connection's latest write, so no other write may come between the
    // statement and this line. SQLite counts a matched row even when its value stays the same, so
    // writing true over true still gives 1.
    if (sql_fundamentals::changedRows(session) != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("No records modified for game '{}' for user '{}'.", key, userId));
    }
}

// An empty result means the key is usable; otherwise the outcome is ready to be returned as it is.
// Both retrieve and store ask this before they touch the database.
fundamentals::Optional<DatabaseOperationOutcome> tagsKeyRefusal(const fundamentals::GameReleaseKey& key)
{
    if (key.platform() == fundamentals::SupportedPlatform()) {
        return DatabaseOperationOutcome{DatabaseOperationResult::InvalidData, "Cannot retrieve an unknown game tags."};
    }
    if (key.platformProductId().empty()) {
        return DatabaseOperationOutcome{DatabaseOperationResult::InvalidData, "Cannot retrieve an empty ID game tags."};
    }
    return fundamentals::nullOpt;
}

// True for "" and "   ", false for " a" and also for a lone tab, which is not a space.
bool isBlankTag(const std::string& tag)
{
    // The same blanks as the table's check, which trims spaces only.
    return tag.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

MyTags::MyTags(fundamentals::GameReleaseKey key, unsigned long long userId) : m_key(std::move(key)), m_userId(userId) {}

MyTags::MyTags(fundamentals::GameReleaseKey key, unsigned long long userId, std::set<std::string> tags)
    : m_key(std::move(key)), m_userId(userId), m_tags(std::move(tags))
{
}

MyTags::~MyTags() = default;

// Sets are sorted, so the order in which tags were added plays no part. A store relies on this
// comparison to find that nothing has to be written.
bool operator==(const MyTags& left, const MyTags& right)
{
    return left.m_key == right.m_key && left.m_userId == right.m_userId && left.m_tags == right.m_tags;
}

// Tag rows are looked for first and suffice on their own; the marker is read only when there are
// none. The held tags change only when the outcome is Retrieved, so a refusal or a missing set
// leaves them as they were.
DatabaseOperationOutcome MyTags::retrieve(DatabaseSession& session)
{
    if (auto refusal = tagsKeyRefusal(m_key)) {
        return std::move(*refusal);
    }
    if (std::set<std::string> tags = readReleaseTags(session, m_key, m_userId); !tags.empty()) {
        m_tags = std::move(tags);
        return {DatabaseOperationResult::Retrieved, {}};
    }
    // A missing properties row and a false marker are treated alike: neither stands for a stored
    // empty set.
    if (readHasTagsFetched(session, m_key, m_userId).valueOr(false)) {
        m_tags.clear();
        return {DatabaseOperationResult::Retrieved, {}};
    }
    return {DatabaseOperationResult::MissingEntity,
            fmt::format("Failed to find tags for '{}' for user '{}'.", m_key, m_userId)};
}

bool MyTags::exists(DatabaseSession& session) const
{
    bool hasTags = false;
    {
        auto& query = session.preparedQuery(releaseTagCountSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        bindTagsPair(query, m_key, m_userId);
        // COUNT gives one row even when nothing matches, so the number decides, not the presence
        // of a row.
        hasTags = query.step() && query.readUInt64(sql_fundamentals::internals::PreparedQuery::Column{0}) > 0;
    }
    // The marker query is skipped when tag rows were found.
    return hasTags || readHasTagsFetched(session, m_key, m_userId).valueOr(false);
}

DatabaseOperationOutcome MyTags::store(DatabaseSession& session) const
{
    if (auto refusal = tagsKeyRefusal(m_key)) {
        return std::move(*refusal);
    }
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to store game tags for '{}' due to empty user ID.", m_key)};
    }
    // The whole set is checked before the savepoint opens, so a blank tag at the end cannot stop
    // the work halfway.
    for (const std::string& tag : m_tags) {
        if (isBlankTag(tag)) {
            return {DatabaseOperationResult::InvalidData,
                    fmt::format("Cannot store an empty tag for '{}' for user '{}'.", m_key, m_userId)};
        }
    }
    // The old set is deleted before the new one is written, and the caller's transaction may be
    // committed while an exception unwinds: only the savepoint keeps a failed store from leaving
    // the user without tags.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_my_tags");
    DatabaseOperationOutcome outcome = storeUnguarded(session);
    savepoint.release();
    return outcome;
}

// Replaces the set as a whole instead of working out differences. With {a, b} stored and {b, c}
// wanted, remove deletes both old rows, then b and c are inserted. It opens no savepoint of its
// own, so it should be reached only through store.
DatabaseOperationOutcome MyTags::storeUnguarded(DatabaseSession& session) const
{
    if (exists(session)) {
        MyTags stored(m_key, m_userId);
        session >> stored;
        // An equal set returns before any write, which leaves the rows and the marker untouched.
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        stored.remove(session);
    }
    if (auto failure = storeUserReleaseReferences(session, m_key, m_userId)) {
        return std::move(*failure);
    }
    // Must follow the removal above, which sets an existing marker to false. It is written for an
    // empty set too, where it is the only trace of the store.
    writeHasTagsFetched(session, m_key, m_userId, true);
    // Without this return an empty set would produce an INSERT with nothing after VALUES, which is
    // not valid SQL.
    if (m_tags.empty()) {
        return {DatabaseOperationResult::Inserted, {}};
    }
    std::string sql = "\nINSERT\n\tINTO UserReleaseTags\n\t(userId, releaseKey, tag)\n\tVALUES ";
    for (std::size_t index = 0; index < m_tags.size(); ++index) {
        // One group is added per tag: two tags give "VALUES (?, ?, ?), (?, ?, ?)" and need six
        // bound values.
        sql += index == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
    }
    sql += ";\n\t\t";
    const std::string key = m_key.str();
    {
        // One statement per count of tags, run on the session's compiled copy.
        sql_fundamentals::WriteStatement statement(session);
        statement << sql;
        // The placeholders are positional, so the binds must follow the column list: user, key,
        // tag, repeated for each tag.
        for (const std::string& tag : m_tags) {
            statement, bind(std::uint64_t{m_userId}), bind(key), bind(tag);
        }
        // Nothing runs until this point, when every group has its values.
        statement, sql_fundamentals::now;
    }
    // Each inserted tag counts as one changed row, so three tags must give 3.
    const std::uint64_t changes = sql_fundamentals::changedRows(session);
    if (changes != m_tags.size()) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("Modified '{}' records for '{}' for user '{}', expected '{}' records.", changes, m_key,
                            m_userId, m_tags.size())};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void MyTags::remove(DatabaseSession& session) const
{
    // Builds the error without throwing it, so that the checks before and after the removal report
    // the same text.
    const auto failure = [this] {
        return sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to remove tags for game release '{}'.", m_key));
    };
    if (!exists(session)) {
        throw failure();
    }
    // Without a properties row there is no marker to clear, and calling the writer anyway would
    // insert a row just to hold false.
    if (readHasTagsFetched(session, m_key, m_userId)) {
        writeHasTagsFetched(session, m_key, m_userId, false);
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "\nDELETE\n\tFROM UserReleaseTags\n\tWHERE releaseKey = :releaseKey\n\t\tAND userId = "
                     ":userId;\n\t\t",
            bind(m_key.str()), bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    }
    // Looks at both places again: the call succeeds only if no tag row is left and the marker is
    // not true.
    if (exists(session)) {
        throw failure();
    }
}

std::unordered_map<MyTagsVisitorIdType, MyTags> allTagsFor(DatabaseSession& session, unsigned long long userId)
{
    // The tags are gathered per key text first, so that each set is built in place once; the rows
    // are stepped on the connection itself.
    std::unordered_map<std::string, std::set<std::string>> tagsByKey;
    {
        SqliteRows rows(session, "\nSELECT releaseKey, tag\n\tFROM UserReleaseTags\n\tWHERE userId = :userId;\n\t\t");
        rows.bind(1, std::uint64_t{userId});
        while (rows.next()) {
            // The first row of a key creates its set, and later rows of that key add to it.
            tagsByKey[rows.text(0)].insert(rows.text(1));
        }
    }
    {
        SqliteRows rows(session, "\nSELECT releaseKey\n\tFROM UserReleaseProperties\n\tWHERE userId = :userId\n\t\tAND "
                                 "hasTagsFetched = 1;\n\t\t");
        rows.bind(1, std::uint64_t{userId});
        while (rows.next()) {
            // Leaves a set gathered above alone and adds an empty one for a key that has only the
            // marker. With rows (k1, a) and (k1, b) and markers on k1 and k2, the result is k1
            // with {a, b} and k2 with an empty set.
            tagsByKey.try_emplace(rows.text(0));
        }
    }
    std::unordered_map<MyTagsVisitorIdType, MyTags> sets;
    sets.reserve(tagsByKey.size());
    for (auto& entry : tagsByKey) {
        fundamentals::GameReleaseKey key(entry.first);
        // The tag set is moved out of tagsByKey, which must not be read for its tags afterwards.
        // The map's key joins the user and the release.
        sets.try_emplace(MyTagsVisitorIdType(userId, key), key, userId, std::move(entry.second));
    }
    return sets;
}

}  // namespace tolvan::user_library::internals
