#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/SimpleClock.h"
#include "scheduling/ClientTask.h"

#include <chrono>
#include <functional>
#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library {

using RecentClientLanguageTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// Unregisters, with all their cached rows, the languages no user has used recently: a language
// that is some user's latest one stays while it was used at or after `latestKeepSince`, any
// other while used at or after `otherKeepSince`. The client's current language is never removed,
// since nothing is recorded while nobody is signed in. Stored entries that make no valid entry
// are skipped with a warning. Returns the number of languages removed; database errors propagate.
unsigned pruneRecentClientLanguagesLastUsedBefore(sql_fundamentals::DatabaseSession& session,
                                                  const RecentClientLanguageTime& latestKeepSince,
                                                  const RecentClientLanguageTime& otherKeepSince,
                                                  const fundamentals::language::Language& currentLanguage);

// The one prune of a client core's run, on the "shortTasks" sub-system. A started run always
// completes; failures are logged, never thrown.
class PruneObsoleteRecentClientLanguagesTask : public scheduling::ClientTask {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::system_clock>;
    using LanguageProvider = std::function<fundamentals::language::Language()>;

    // Reads the system clock and the client's language setting.
    PruneObsoleteRecentClientLanguagesTask();
    // `clock` must outlive the task; `currentLanguage` is asked on the sub-system's thread.
    PruneObsoleteRecentClientLanguagesTask(const Clock& clock, LanguageProvider currentLanguage);

    std::string idString() const override;
    scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(fundamentals::AbortReason reason) override;

protected:
    ~PruneObsoleteRecentClientLanguagesTask() override;
    void doWorkImpl() override;

private:
    const Clock& m_clock;
    LanguageProvider m_currentLanguage;
};

}  // namespace tolvan::user_library
