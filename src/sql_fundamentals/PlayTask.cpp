#include "sql_fundamentals/PlayTask.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "message_queues/GameDataChangedPush.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PlayTaskRows.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace tolvan::sql_fundamentals {

using fundamentals::GameReleaseKey;
using namespace Poco::Data::Keywords;

namespace {

const char* const taskColumns =
    "SELECT 1, pt.id AS id, ptt.[type] AS [type], pt.\"order\" AS \"order\", ptlp.[executablePath] AS "
    "[executablePath], ptlp.[commandLineArgs] AS [commandLineArgs], ptlp.[label] AS [label], pt.isPrimary AS "
    "isPrimary, pt.userId AS userId, pt.gameReleaseKey AS gameReleaseKey FROM PlayTasks AS pt LEFT JOIN "
    "PlayTaskLaunchParameters AS ptlp ON pt.id = ptlp.playTaskId INNER JOIN PlayTaskTypes AS ptt ON pt.typeId = "
    "ptt.id ";

// "userId = :userId" for a user's own row, "userId IS NULL" for a shared one.
std::string userCondition(const PlayTask::UserId& userId, const char* column = "userId")
{
    return userId ? fmt::format("{} = :userId", column) : fmt::format("{} IS NULL", column);
}

bool hasLaunchParameters(const PlayTask& task)
{
    return task.executablePath() || task.commandLineArgs() || task.label();
}

}  // namespace

namespace internals {

Poco::Nullable<std::uint64_t> nullableUserId(const fundamentals::Optional<unsigned long long>& userId)
{
    return userId ? Poco::Nullable<std::uint64_t>(*userId) : Poco::Nullable<std::uint64_t>();
}

PlayTask playTaskFromRow(Poco::Data::Row& row, const GameReleaseKey& key, unsigned int order)
{
    const auto userId = optionals::readNullableColumn<std::uint64_t>(row, "userId");
    return PlayTask(readColumn<std::uint32_t>(row, "id"), key,
                    userId.map([](std::uint64_t id) { return static_cast<unsigned long long>(id); }), order,
                    optionals::readNullableColumn<std::string>(row, "executablePath"),
                    optionals::readNullableColumn<std::string>(row, "commandLineArgs"),
                    optionals::readNullableColumn<std::string>(row, "label"),
                    toPlayTaskType(readColumn<std::string>(row, "type")), readColumn<bool>(row, "isPrimary"));
}

PlayTask playTaskFromRow(Poco::Data::Row& row, const GameReleaseKey& key)
{
    return playTaskFromRow(row, key, readColumn<std::uint32_t>(row, "order"));
}

}  // namespace internals

PlayTask::PlayTask(GameReleaseKey gameReleaseKey, UserId userId, unsigned int order)
    : PlayTask(0, std::move(gameReleaseKey), std::move(userId), order, {}, {}, {}, PlayTaskType::Unknown, false)
{
}

PlayTask::PlayTask(GameReleaseKey gameReleaseKey, UserId userId, unsigned int order, Text executablePath,
                   Text commandLineArgs, Text label, PlayTaskType type, bool isPrimary)
    : PlayTask(0, std::move(gameReleaseKey), std::move(userId), order, std::move(executablePath),
               std::move(commandLineArgs), std::move(label), type, isPrimary)
{
}

PlayTask::PlayTask(unsigned int id, GameReleaseKey gameReleaseKey, UserId userId, unsigned int order,
                   Text executablePath, Text commandLineArgs, Text label, PlayTaskType type, bool isPrimary)
    : m_gameReleaseKey(std::move(gameReleaseKey)), m_userId(std::move(userId)), m_order(order),
      m_executablePath(std::move(executablePath)), m_commandLineArgs(std::move(commandLineArgs)),
      m_label(std::move(label)), m_type(type), m_isPrimary(isPrimary), m_id(id)
{
}

PlayTask::~PlayTask() = default;

PlayTask::UserId PlayTask::boundUserId() const
{
    if (m_type == PlayTaskType::Custom && m_userId) {
        return m_userId;
    }
    return fundamentals::nullOpt;
}

bool PlayTask::exists(DatabaseSession& session) const
{
    // Asked before every store, by the thousand in an import: a query compiled once per session.
    static const std::string sql =
        "SELECT COUNT(gameReleaseKey) AS count FROM PlayTasks WHERE gameReleaseKey = ? AND (userId = ? OR userId IS "
        "NULL) AND \"order\" = ?;";
    auto& query = session.preparedQuery(sql);
    const internals::QueryResetGuard done(query);
    query.bind(1, m_gameReleaseKey.str());
    // A shared task binds no user: a parameter left unbound is NULL.
    if (m_userId) {
        query.bind(2, std::uint64_t{*m_userId});
    }
    query.bind(3, std::uint32_t{m_order});
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

DatabaseOperationOutcome PlayTask::retrieve(DatabaseSession& session)
{
    ReadStatement statement(session);
    statement >> (std::string(taskColumns) +
                  "WHERE pt.gameReleaseKey = :grk AND (pt.userId = :userId OR pt.userId IS NULL) AND \"order\" = "
                  ":order;"),
        bind(m_gameReleaseKey.str()), bind(internals::nullableUserId(m_userId)), bind(std::uint32_t{m_order}),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not retrieve play task for user '{}', order '{}' and game '{}'.", m_userId, m_order,
                            m_gameReleaseKey)};
    }
    *this = internals::playTaskFromRow(records.row(0), m_gameReleaseKey, m_order);
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome PlayTask::store(DatabaseSession& session) const
{
    if (m_type == PlayTaskType::Custom && (!m_userId || *m_userId == 0)) {
        return {DatabaseOperationResult::InvalidData, "Failed to store play task due to invalid user ID."};
    }
    if (hasUnknownPlatform(m_gameReleaseKey)) {
        return {DatabaseOperationResult::InvalidData, "Failed to store play task due to invalid platform."};
    }
    if (m_type == PlayTaskType::Unknown) {
        return {DatabaseOperationResult::InvalidData, "Failed to store play task due to invalid play task type."};
    }
    if (m_gameReleaseKey.platformProductId().empty()) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to store play task, order '{}' for user '{}' due to invalid platform product "
                            "identifier.",
                            m_order, m_userId)};
    }
    return exists(session) ? update(session) : insert(session);
}

DatabaseOperationOutcome PlayTask::update(DatabaseSession& session) const
{
    const UserId userId = boundUserId();
    const std::string typeName = fundamentals::enum_traits::EnumTraits<PlayTaskType>::toValueName(m_type);
    const std::string key = m_gameReleaseKey.str();
    // The row that holds the slot: the one of the user id the task is written with, or else, for a
    // shared task, the user's own row, which the task then makes shared. A user's task never takes
    // a shared row over.
    std::vector<std::uint32_t> ids;
    std::vector<int> sharedFlags;
    {
        ReadStatement statement(session);
        statement >>
            "SELECT id, userId IS NULL FROM PlayTasks WHERE gameReleaseKey = :grk AND (userId = :userId OR userId IS "
            "NULL) AND \"order\" = :order;",
            bind(key), bind(internals::nullableUserId(m_userId)), bind(std::uint32_t{m_order}), into(ids),
            into(sharedFlags), sql_fundamentals::now;
    }
    fundamentals::Optional<std::uint32_t> slotRow;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const bool shared = sharedFlags[index] != 0;
        if (shared == !userId.hasValue()) {
            slotRow = ids[index];
            break;
        }
        if (!userId && !shared) {
            slotRow = ids[index];
        }
    }
    if (!slotRow) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified when updating play tasks for user '{user}', game '{grk}' and order "
                            "'{order}'.",
                            fmt::arg("user", userId), fmt::arg("grk", key), fmt::arg("order", m_order))};
    }
    // The task row and its launch parameters change together or not at all.
    internals::Savepoint savepoint(session, "play_task_update");
    {
        WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO PlayTaskTypes ([type]) VALUES (:insertType); UPDATE PlayTasks SET typeId "
                     "= (SELECT id FROM PlayTaskTypes WHERE [type] = :selectType), isPrimary = :isPrimary, userId = "
                     ":userId WHERE id = :id;",
            bind(typeName), bind(typeName), bind(m_isPrimary), bind(internals::nullableUserId(userId)),
            bind(std::uint32_t{*slotRow}), sql_fundamentals::now;
    }
    if (hasLaunchParameters(*this)) {
        WriteStatement statement(session);
        statement << "INSERT OR REPLACE INTO PlayTaskLaunchParameters (executablePath, commandLineArgs, label, "
                     "playTaskId) VALUES (:executablePath, :commandLineArgs, :label, :id);",
            optionals::bindNullableValue(m_executablePath, "executablePath"),
            optionals::bindNullableValue(m_commandLineArgs, "commandLineArgs"),
            optionals::bindNullableValue(m_label, "label"), bind(std::uint32_t{*slotRow}), sql_fundamentals::now;
    }
    savepoint.release();
    m_id = *slotRow;
    return {DatabaseOperationResult::Updated, {}};
}

DatabaseOperationOutcome PlayTask::insert(DatabaseSession& session) const
{
    const UserId userId = boundUserId();
    session << GameReleaseKeySerialisation(m_gameReleaseKey);
    if (userId) {
        session << UserSerialization(*userId);
    }
    const std::string typeName = fundamentals::enum_traits::EnumTraits<PlayTaskType>::toValueName(m_type);
    const std::string key = m_gameReleaseKey.str();
    const bool withParameters = hasLaunchParameters(*this);

    // Plain inserts of single statements, each run on the session's compiled copy: a failure undoes
    // this task's writes only, never a transaction of the caller. A task of a stored type and
    // without launch parameters, as an import stores one per game, is one statement, which SQLite
    // keeps or undoes whole: it needs no savepoint.
    bool isTypeStored = false;
    {
        static const std::string sql = "SELECT COUNT(*) AS count FROM PlayTaskTypes WHERE [type] = ?;";
        auto& query = session.preparedQuery(sql);
        const internals::QueryResetGuard done(query);
        query.bind(1, typeName);
        isTypeStored = query.step() && query.readUInt64(query.column("count")) != 0;
    }
    std::optional<internals::Savepoint> savepoint;
    if (!isTypeStored || withParameters) {
        savepoint.emplace(session, "play_task_insert");
    }
    if (!isTypeStored) {
        WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO PlayTaskTypes ([type]) VALUES (:insertType);", bind(typeName),
            sql_fundamentals::now;
    }
    {
        WriteStatement statement(session);
        statement << "INSERT INTO PlayTasks (gameReleaseKey, userId, \"order\", typeId, isPrimary) VALUES (:grk, "
                     ":userId, :order, (SELECT id FROM PlayTaskTypes WHERE [type] = :selectType), :isPrimary);",
            bind(key), bind(internals::nullableUserId(userId)), bind(std::uint32_t{m_order}), bind(typeName),
            bind(m_isPrimary), sql_fundamentals::now;
    }
    // The row that holds the slot now: the insert's own, as triggers leave the id of the outer
    // insert as it was.
    std::uint64_t changes = changedRows(session);
    const auto id = static_cast<std::uint32_t>(lastInsertRowId(session));
    if (changes != 0 && withParameters) {
        WriteStatement statement(session);
        statement << "INSERT INTO PlayTaskLaunchParameters (executablePath, commandLineArgs, label, playTaskId) VALUES "
                     "(:executablePath, :commandLineArgs, :label, :playTaskId);",
            optionals::bindNullableValue(m_executablePath, "executablePath"),
            optionals::bindNullableValue(m_commandLineArgs, "commandLineArgs"),
            optionals::bindNullableValue(m_label, "label"), bind(id), sql_fundamentals::now;
        changes = changedRows(session);
    }
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("Failed to insert new play task for game '{}' of order '{}' and for user '{}'.", key,
                            m_order, userId)};
    }
    if (savepoint) {
        savepoint->release();
    }
    m_id = id;
    return {DatabaseOperationResult::Inserted, {}};
}

void PlayTask::remove(DatabaseSession& session) const
{
    std::uint32_t changes = 0;
    {
        WriteStatement statement(session);
        statement << "DELETE FROM PlayTasks WHERE gameReleaseKey = :grk AND " + userCondition(m_userId) +
                         " AND \"order\" = :order; SELECT CHANGES();",
            bind(m_gameReleaseKey.str());
        if (m_userId) {
            statement, bind(std::uint64_t{*m_userId});
        }
        statement, bind(std::uint32_t{m_order}), into(changes), sql_fundamentals::now;
    }
    if (changes == 0) {
        throw GeneralDatabaseError(
            fmt::format("No play task record found to delete under the release key '{}' and order '{}'.",
                        m_gameReleaseKey, m_order));
    }
}

std::function<void()> PlayTask::changeAnnouncement() const
{
    return [key = m_gameReleaseKey] { communication::message_queues::pushProductSettingsChangedForGrk(key); };
}

bool operator==(const PlayTask& left, const PlayTask& right)
{
    return left.gameReleaseKey() == right.gameReleaseKey() && left.order() == right.order() &&
           left.userId() == right.userId();
}

std::string toText(const PlayTask& task)
{
    return fmt::format(
        "id ({}), key ({}), user ID ({}), order ({}), executable path ({}), command line arguments ({}), "
        "label ({}), type ({}), is primary task ({})",
        task.id(), task.gameReleaseKey(), task.userId(), task.order(), task.executablePath(), task.commandLineArgs(),
        task.label(), task.type(), task.isPrimary());
}

std::ostream& operator<<(std::ostream& stream, const PlayTask& task)
{
    return stream << toText(task);
}

std::unordered_map<GameReleaseKey, std::unordered_set<PlayTask>> allPlayTasksFor(DatabaseSession& session,
                                                                                 const unsigned long long& userId)
{
    ReadStatement statement(session);
    statement >> (std::string(taskColumns) + "WHERE pt.userId = :userId OR pt.userId IS NULL;"),
        bind(std::uint64_t{userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::unordered_map<GameReleaseKey, std::unordered_set<PlayTask>> tasks;
    for (auto& row : records) {
        GameReleaseKey key(readColumn<std::string>(row, "gameReleaseKey"));
        PlayTask task = internals::playTaskFromRow(row, key);
        tasks[std::move(key)].insert(std::move(task));
    }
    return tasks;
}

bool hasPlayTaskFor(DatabaseSession& session, const GameReleaseKey& key, const unsigned long long& userId)
{
    std::uint32_t count = 0;
    ReadStatement statement(session);
    statement >> "SELECT COUNT(gameReleaseKey) FROM PlayTasks WHERE gameReleaseKey = :grk AND userId = :userId;",
        bind(key.str()), bind(std::uint64_t{userId}), into(count), sql_fundamentals::now;
    return count != 0;
}

PlayTask primaryPlayTask(DatabaseSession& session, const GameReleaseKey& key, const unsigned long long& userId)
{
    // The primary tasks the user sees (their own or shared), and the game's declared primary task
    // whose flag has been cleared.
    ReadStatement statement(session);
    statement >> (std::string(taskColumns) +
                  "WHERE (pt.gameReleaseKey = :grk0 AND (pt.userId = :userId OR pt.userId IS NULL) AND "
                  "pt.isPrimary = true) OR (pt.gameReleaseKey = :grk1 AND pt.userId IS NULL AND pt.isPrimary = "
                  "false AND ptt.\"type\" = :taskType) ;"),
        bind(key.str()), bind(std::uint64_t{userId}), bind(key.str()), bind(std::string("BuiltInPrimary")),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        throw error_handling::TracedError(
            fmt::format("Could not retrieve primary play task for user '{}' and game '{}'.", userId, key));
    }
    if (records.rowCount() == 2) {
        PlayTask second = internals::playTaskFromRow(records.row(1), key);
        if (second.type() == PlayTaskType::Custom) {
            return second;
        }
    }
    PlayTask first = internals::playTaskFromRow(records.row(0), key);
    first.setPrimary(true);
    return first;
}

}  // namespace tolvan::sql_fundamentals

std::size_t
std::hash<tolvan::sql_fundamentals::PlayTask>::operator()(const tolvan::sql_fundamentals::PlayTask& task) const noexcept
{
    return std::hash<std::string>{}(task.gameReleaseKey().str()) ^ static_cast<std::size_t>(task.userId().valueOr(0)) ^
           static_cast<std::size_t>(task.order());
}

fmt::format_context::iterator
fmt::formatter<tolvan::sql_fundamentals::PlayTask>::format(const tolvan::sql_fundamentals::PlayTask& task,
                                                           fmt::format_context& context) const
{
    return fmt::formatter<fmt::string_view>::format(tolvan::sql_fundamentals::toText(task), context);
}
