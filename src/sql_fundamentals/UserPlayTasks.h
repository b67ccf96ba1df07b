#pragma once

#include "sql_fundamentals/PlayTask.h"

#include <string>
#include <unordered_set>

namespace tolvan::sql_fundamentals {

// The play tasks one user sees for one game: the user's own and the game's shared ones, at most
// one per slot. Edited in memory and written back as a whole; not synchronised, one owner at a time.
class UserPlayTasks : public Entity {
public:
    UserPlayTasks(fundamentals::GameReleaseKey key, unsigned long long userId);
    // Takes the tasks over unchecked.
    UserPlayTasks(fundamentals::GameReleaseKey key, unsigned long long userId, std::unordered_set<PlayTask> tasks);
    ~UserPlayTasks() override;

    const fundamentals::GameReleaseKey& key() const { return m_key; }
    unsigned long long userId() const { return m_userId; }
    const std::unordered_set<PlayTask>& playTasks() const { return m_tasks; }

    // Throws TracedError for a task of another game or another user.
    void verifyPlayTask(const PlayTask& task) const;
    // Adds the task at the end of the list (its order becomes the next one); a slot already held
    // stays as it is.
    void append(PlayTask task);
    // Puts the task into its slot; a user's custom task never gives way to a built-in one, it
    // moves to the end of the list instead (the order after the highest, free even when the
    // orders have gaps).
    void insert(PlayTask task);
    void erase(const PlayTask& task);
    bool contains(const PlayTask& task) const;
    void eraseAll();

    // A task with that label; throws TracedError when none has it.
    const PlayTask& playTask(const std::string& label) const;
    // Makes the task of that label the only primary one (in memory; store() writes it).
    void markPrimary(const std::string& label);

    // Adds the stored tasks of slots the set does not hold yet.
    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    // Makes the stored tasks match the set, all or nothing.
    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    // Deletes the user's tasks and the shared tasks of the game.
    void remove(DatabaseSession& session) const override;

private:
    unsigned int nextOrder() const { return static_cast<unsigned int>(m_tasks.size()) + 1; }
    unsigned int orderAfterHighest() const;

    fundamentals::GameReleaseKey m_key;
    unsigned long long m_userId;
    std::unordered_set<PlayTask> m_tasks;
};

}  // namespace tolvan::sql_fundamentals
