#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/PlayTaskType.h"

#include <fmt/core.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tolvan::sql_fundamentals {

// One way of launching a game release (tables PlayTasks, PlayTaskLaunchParameters and
// PlayTaskTypes). A game's own tasks are shared by every user (no user id); a user's custom task
// carries the user id. A task stands for its slot: equality and hash take the key, the user id
// and the order only. Stores and removes made through the session's stream announce a change of
// the game's product settings.
class PlayTask : public Entity {
public:
    using UserId = fundamentals::Optional<unsigned long long>;
    using Text = fundamentals::Optional<std::string>;

    PlayTask(fundamentals::GameReleaseKey gameReleaseKey, UserId userId, unsigned int order);
    PlayTask(fundamentals::GameReleaseKey gameReleaseKey, UserId userId, unsigned int order, Text executablePath,
             Text commandLineArgs, Text label, PlayTaskType type, bool isPrimary);
    PlayTask(unsigned int id, fundamentals::GameReleaseKey gameReleaseKey, UserId userId, unsigned int order,
             Text executablePath, Text commandLineArgs, Text label, PlayTaskType type, bool isPrimary);
    PlayTask(const PlayTask&) = default;
    PlayTask(PlayTask&&) = default;
    PlayTask& operator=(const PlayTask&) = default;
    PlayTask& operator=(PlayTask&&) = default;
    ~PlayTask() override;

    const fundamentals::GameReleaseKey& gameReleaseKey() const { return m_gameReleaseKey; }
    const UserId& userId() const { return m_userId; }
    unsigned int order() const { return m_order; }
    const Text& executablePath() const { return m_executablePath; }
    const Text& commandLineArgs() const { return m_commandLineArgs; }
    const Text& label() const { return m_label; }
    PlayTaskType type() const { return m_type; }
    bool isPrimary() const { return m_isPrimary; }
    unsigned int id() const { return m_id; }

    // For editing a set of tasks in memory; stored by the next store().
    void setOrder(unsigned int order) { m_order = order; }
    void setPrimary(bool isPrimary) { m_isPrimary = isPrimary; }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    // Refuses an invalid task as InvalidData; updates the stored slot or inserts a new one.
    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    // Throws GeneralDatabaseError when the slot holds no row.
    void remove(DatabaseSession& session) const override;
    // A task with a user id also finds the shared row of its slot.
    bool exists(DatabaseSession& session) const override;
    std::function<void()> changeAnnouncement() const override;

    DatabaseOperationOutcome update(DatabaseSession& session) const;
    // All-or-nothing: the type, task and launch-parameter rows are written together or not at all.
    DatabaseOperationOutcome insert(DatabaseSession& session) const;

private:
    // The user id the task is written with: only a custom task is a user's own, every other task
    // is shared.
    UserId boundUserId() const;

    fundamentals::GameReleaseKey m_gameReleaseKey;
    UserId m_userId;
    unsigned int m_order;
    Text m_executablePath;
    Text m_commandLineArgs;
    Text m_label;
    PlayTaskType m_type;
    bool m_isPrimary;
    mutable unsigned int m_id;
};

bool operator==(const PlayTask& left, const PlayTask& right);

std::string toText(const PlayTask& task);
std::ostream& operator<<(std::ostream& stream, const PlayTask& task);

}  // namespace tolvan::sql_fundamentals

template <>
struct std::hash<tolvan::sql_fundamentals::PlayTask> {
    std::size_t operator()(const tolvan::sql_fundamentals::PlayTask& task) const noexcept;
};

template <>
struct fmt::formatter<tolvan::sql_fundamentals::PlayTask> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::sql_fundamentals::PlayTask& task,
                                         fmt::format_context& context) const;
};

namespace tolvan::sql_fundamentals {

// Every task the user sees (their own and the shared ones), per release key.
std::unordered_map<fundamentals::GameReleaseKey, std::unordered_set<PlayTask>>
allPlayTasksFor(DatabaseSession& session, const unsigned long long& userId);

// Whether the user has tasks of their own for the game (shared tasks do not count).
bool hasPlayTaskFor(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                    const unsigned long long& userId);

// The task launched by default for the user; throws TracedError when the game has none.
PlayTask primaryPlayTask(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                         const unsigned long long& userId);

}  // namespace tolvan::sql_fundamentals
