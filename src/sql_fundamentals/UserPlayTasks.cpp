/*
 * Holds the play tasks of one release and one user and moves them between memory and the PlayTasks
 * table. The tasks live in a hash set, whose elements cannot be changed in place, so an edit
 * copies a task, erases it and inserts the changed copy. Equal tasks compete for one slot, and
 * insert() settles who keeps it. store() makes the database match the set: it reads the stored
 * tasks into a second collection, deletes those no longer held and writes the rest.
 */
#include "sql_fundamentals/UserPlayTasks.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PlayTaskRows.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolvan::sql_fundamentals {

using fundamentals::GameReleaseKey;
using namespace Poco::Data::Keywords;

UserPlayTasks::UserPlayTasks(GameReleaseKey key, unsigned long long userId) : m_key(std::move(key)), m_userId(userId) {}

UserPlayTasks::UserPlayTasks(GameReleaseKey key, unsigned long long userId, std::unordered_set<PlayTask> tasks)
    : m_key(std::move(key)), m_userId(userId), m_tasks(std::move(tasks))
{
}

UserPlayTasks::~UserPlayTasks() = default;

void UserPlayTasks::verifyPlayTask(const PlayTask& task) const
{
    if (!(task.gameReleaseKey() == m_key)) {
        throw error_handling::TracedError("Added play task's game release key mismatches collection's key.");
    }
    // A task without a user ID passes, whichever user the collection belongs to.
    if (task.userId() && *task.userId() != m_userId) {
        throw error_handling::TracedError("Added play task's user ID mismatches collection's user ID.");
    }
}

void UserPlayTasks::append(PlayTask task)
{
    verifyPlayTask(task);
    // The order the task came with is overwritten.
    task.setOrder(nextOrder());
    m_tasks.insert(std::move(task));
}

void UserPlayTasks::insert(PlayTask task)
{
    verifyPlayTask(task);
    const auto existing = m_tasks.find(task);
    if (existing == m_tasks.end()) {
        m_tasks.insert(std::move(task));
        return;
    }
    const bool existingIsCustom = existing->type() == PlayTaskType::Custom;
    const bool newIsCustom = task.type() == PlayTaskType::Custom;
    // A custom task gives way to one of another kind and goes behind the highest order: with
    // orders 0, 1 and 4 held it gets 5. Between two custom tasks, or two that are not, nothing
    // moves and the new one replaces the old.
    if (!existingIsCustom && newIsCustom) {
        PlayTask moved = task;
        verifyPlayTask(moved);
        moved.setOrder(orderAfterHighest());
        m_tasks.insert(std::move(moved));
        return;
    }
    if (existingIsCustom && !newIsCustom) {
        PlayTask moved = *existing;
        verifyPlayTask(moved);
        moved.setOrder(orderAfterHighest());
        m_tasks.insert(std::move(moved));
    }
    // The set finds the slot again: the insert above may have rehashed it.
    m_tasks.erase(task);
    // The set's own insert keeps an equal element already present, hence the erase first.
    m_tasks.insert(std::move(task));
}

unsigned int UserPlayTasks::orderAfterHighest() const
{
    unsigned int highest = 0;
    for (const PlayTask& task : m_tasks) {
        highest = std::max(highest, task.order());
    }
    return highest + 1;
}

void UserPlayTasks::erase(const PlayTask& task)
{
    m_tasks.erase(task);
}

bool UserPlayTasks::contains(const PlayTask& task) const
{
    return m_tasks.contains(task);
}

void UserPlayTasks::eraseAll()
{
    m_tasks.clear();
}

const PlayTask& UserPlayTasks::playTask(const std::string& label) const
{
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(),
                                    [&label](const PlayTask& task) { return task.label() && *task.label() == label; });
    if (found == m_tasks.end()) {
        throw error_handling::TracedError(fmt::format("The play-task '{}' was not found.", label));
    }
    // The reference points into the set and ends when the element is erased, which insert() and
    // markPrimary() may do.
    return *found;
}

void UserPlayTasks::markPrimary(const std::string& label)
{
    const PlayTask* labelled = nullptr;
    const PlayTask* currentPrimary = nullptr;
    for (const PlayTask& task : m_tasks) {
        if (task.label() && *task.label() == label) {
            if (!labelled) {
                labelled = &task;
            }
        } else if (!currentPrimary && task.isPrimary()) {
            currentPrimary = &task;
        }
        if (labelled && currentPrimary) {
            break;
        }
    }
    // Thrown before any change, so an unknown label leaves the old primary in place.
    if (!labelled) {
        throw error_handling::TracedError(fmt::format("The play-task '{}' was not found to make it primary.", label));
    }
    // Copies first: insert() may rehash the set and invalidate both pointers.
    PlayTask newPrimary = *labelled;
    if (currentPrimary) {
        PlayTask formerPrimary = *currentPrimary;
        // Erased while the copy still equals the element held, and before insert(), which would
        // otherwise find the slot occupied.
        m_tasks.erase(formerPrimary);
        formerPrimary.setPrimary(false);
        insert(std::move(formerPrimary));
    }
    m_tasks.erase(newPrimary);
    newPrimary.setPrimary(true);
    insert(std::move(newPrimary));
}

DatabaseOperationOutcome UserPlayTasks::retrieve(DatabaseSession& session)
{
    ReadStatement statement(session);
    // The LEFT JOIN keeps tasks without launch parameters, whose path, arguments and label then
    // come back null. Rows without a user ID are read whichever user is asked for.
    statement >> "SELECT 1, pt.id AS id, ptt.[type] AS [type], ptlp.[executablePath] AS [executablePath], "
                 "ptlp.[commandLineArgs] AS [commandLineArgs], ptlp.[label] AS [label], pt.\"order\" AS \"order\", "
                 "pt.isPrimary AS isPrimary, pt.userId AS userId FROM PlayTasks AS pt LEFT JOIN "
                 "PlayTaskLaunchParameters AS ptlp ON pt.id = ptlp.playTaskId INNER JOIN PlayTaskTypes AS ptt ON "
                 "pt.typeId = ptt.id WHERE pt.gameReleaseKey = :grk AND (pt.userId = :userId OR pt.userId IS NULL) ;",
        bind(m_key.str()), bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    for (auto& row : records) {
        // A slot the set holds already keeps the task in memory.
        m_tasks.insert(internals::playTaskFromRow(row, m_key));
    }
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome UserPlayTasks::store(DatabaseSession& session) const
{
    // User ID 0 is accepted as long as no task is custom or of unknown type, so an empty set
    // passes.
    if (m_userId == 0 && std::any_of(m_tasks.begin(), m_tasks.end(), [](const PlayTask& task) {
            return task.type() == PlayTaskType::Custom || task.type() == PlayTaskType::Unknown;
        })) {
        return {DatabaseOperationResult::InvalidData, "Failed to store user play tasks due to invalid user ID."};
    }
    if (hasUnknownPlatform(m_key)) {
        return {DatabaseOperationResult::InvalidData, "Failed to store user play tasks due to invalid platform."};
    }
    // The deletions and writes below stand or fall together: a task that fails to store leaves
    // the stored set as it was.
    auto guard = DatabaseSessionLockGuard::lockIfUnlocked("UserPlayTasks store", session);
    // Declared after the guard, so on an exception the savepoint is destroyed first, while the
    // guard still exists.
    internals::Savepoint savepoint(session, "user_play_tasks_store");

    UserPlayTasks stored(m_key, m_userId);
    session >> stored;
    // The second collection began empty, so nothing from memory mixes in: with A and B stored and
    // B and C in memory, A is deleted and B and C are written.
    for (const PlayTask& gone : fundamentals::container_algorithms::setDifference(stored.m_tasks, m_tasks)) {
        deleteEntry(session, gone);
    }
    // Primary tasks wait until the others are written, so a former primary has lost its mark in
    // the table before the new one gets it.
    std::vector<const PlayTask*> primaries;
    for (const PlayTask& task : m_tasks) {
        if (task.isPrimary()) {
            primaries.push_back(&task);
        } else {
            session << task;
        }
    }
    for (const PlayTask* task : primaries) {
        session << *task;
    }
    // Reached only when nothing above threw; the savepoint goes before the guard, the reverse of
    // their creation.
    savepoint.release();
    if (guard) {
        guard->release();
    }
    return {DatabaseOperationResult::Updated, {}};
}

void UserPlayTasks::remove(DatabaseSession& session) const
{
    // Rows without a user ID go too, although retrieve() reads them for other users as well; the
    // tasks in memory stay.
    WriteStatement statement(session);
    statement << "DELETE FROM PlayTasks WHERE gameReleaseKey = :grk AND (userId = :userId OR userId IS NULL)",
        bind(m_key.str()), bind(std::uint64_t{m_userId}), sql_fundamentals::now;
}

}  // namespace tolvan::sql_fundamentals
