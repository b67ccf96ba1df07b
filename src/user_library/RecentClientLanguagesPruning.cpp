/*
 * Deletes recent client languages that no user has used recently enough. The task turns two
 * configured ages into cutoff times, takes the write lock and calls the prune function, which
 * reads the stored usage entries, works out the latest use per user and per language, and deletes
 * the languages that are too old. A language that is some user's most recent one has a cutoff of
 * its own, and the current language is kept at any age. A standard exception during the work ends
 * in the log.
 */
#include "user_library/RecentClientLanguagesPruning.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/RecentClientLanguage.h"
#include "user_library/UserRecentClientLanguage.h"
#include "user_library/internals/RecentClientLanguagesWriteLock.h"

#include <Poco/Data/Row.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace tolvan::user_library {

namespace {

using fundamentals::language::Language;
using service_library::Logger;

// Every stored entry that makes a valid one; a row that does not is logged and left out, so that
// one bad row cannot stop every later prune.
std::vector<UserRecentClientLanguage> validUserRecentClientLanguages(sql_fundamentals::DatabaseSession& session)
{
    using Trait = sql_fundamentals::EntityTrait<UserRecentClientLanguage>;
    std::vector<UserRecentClientLanguage> entries;
    sql_fundamentals::internals::forEachEntryRow(
        session, sql_fundamentals::typeName(typeid(UserRecentClientLanguage)), Trait::allEntriesSql(),
        [&entries, &session](Poco::Data::Row& row) {
            // Caught inside the row callback, so the walk goes on to the next row. A skipped row
            // does not count as a use of its language in the prune.
            try {
                entries.push_back(Trait::toEntity(row, session));
            } catch (const std::exception& error) {
                Logger::Warning("Skipping a stored user recent client language that makes no valid entry: {}",
                                error_handling::shortErrorMessage(error));
            }
        });
    return entries;
}

}  // namespace

unsigned pruneRecentClientLanguagesLastUsedBefore(sql_fundamentals::DatabaseSession& session,
                                                  const RecentClientLanguageTime& latestKeepSince,
                                                  const RecentClientLanguageTime& otherKeepSince,
                                                  const Language& currentLanguage)
{
    const std::vector<UserRecentClientLanguage> entries = validUserRecentClientLanguages(session);
    // Two maxima over the same entries: a user's latest use of any language, and a language's
    // latest use by any user.
    std::map<unsigned long long, RecentClientLanguageTime> userLatest;
    std::map<Language, RecentClientLanguageTime> languageLatest;
    for (const auto& entry : entries) {
        // try_emplace() leaves an existing value alone, so a repeated key needs the comparison;
        // without it the first row read would win instead of the latest.
        auto [user, userInserted] = userLatest.try_emplace(entry.userId(), entry.lastUsed());
        if (!userInserted && user->second < entry.lastUsed()) {
            user->second = entry.lastUsed();
        }
        auto [language, languageInserted] = languageLatest.try_emplace(entry.language(), entry.lastUsed());
        if (!languageInserted && language->second < entry.lastUsed()) {
            language->second = entry.lastUsed();
        }
    }
    // A second pass is needed because a user's maximum is known only once all entries are read. If
    // user 1 has English at 100 and German at 300, and user 2 has English at 200, German enters
    // through user 1 and English through user 2. Two languages tied at a user's latest time both
    // enter.
    std::set<Language> latestLanguages;
    for (const auto& entry : entries) {
        if (entry.lastUsed() == userLatest.at(entry.userId())) {
            latestLanguages.insert(entry.language());
        }
    }
    std::vector<Language> marked;
    // The map holds only languages with a valid usage entry, so a stored language without one is
    // neither counted nor deleted.
    for (const auto& [language, lastUsed] : languageLatest) {
        // The language in use is kept however old its entries are, since deleting its row would
        // drop the data cached in it.
        if (language == currentLanguage) {
            continue;
        }
        const bool isLatest = latestLanguages.count(language) != 0;
        // With latestKeepSince at 500 and otherKeepSince at 800, a language last used at 600 stays
        // if it is some user's most recent one and goes if it is not. The comparison is strict, so
        // a use exactly at the cutoff keeps the language.
        if (lastUsed < (isLatest ? latestKeepSince : otherKeepSince)) {
            Logger::Info("Will remove language {} last used by a user at {}. The language {} a most recent language "
                         "used by a user.",
                         language, lastUsed, isLatest ? "is" : "is not");
            marked.push_back(language);
        }
    }
    if (marked.empty()) {
        Logger::Info("Keeping all {} recent client languages.", languageLatest.size());
        return 0;
    }
    Logger::Info("Removing {} out of {} recent client languages.", marked.size(), languageLatest.size());
    for (const auto& language : marked) {
        sql_fundamentals::deleteEntry(session, RecentClientLanguage(language));
    }
    return static_cast<unsigned>(marked.size());
}

// The language is fetched through a callback when the task works, not when it is made, so a change
// of the preference in between counts.
PruneObsoleteRecentClientLanguagesTask::PruneObsoleteRecentClientLanguagesTask()
    : PruneObsoleteRecentClientLanguagesTask(fundamentals::systemChronoClock,
                                             [] { return preferences::Preferences::Instance().language(); })
{
}

PruneObsoleteRecentClientLanguagesTask::PruneObsoleteRecentClientLanguagesTask(const Clock& clock,
                                                                               LanguageProvider currentLanguage)
    : m_clock(clock), m_currentLanguage(std::move(currentLanguage))
{
}

PruneObsoleteRecentClientLanguagesTask::~PruneObsoleteRecentClientLanguagesTask() = default;

std::string PruneObsoleteRecentClientLanguagesTask::idString() const
{
    static const std::string id = "PruneObsoleteRecentClientLanguagesTask";
    return id;
}

// The work needs only the database, the configuration and the current language, none of which
// depends on being online.
scheduling::AnonymousModeReaction PruneObsoleteRecentClientLanguagesTask::reactionToAnonymousMode() const
{
    return scheduling::AnonymousModeReaction::Continue;
}

scheduling::SubSystemId PruneObsoleteRecentClientLanguagesTask::subSystemId() const
{
    return scheduling::SubSystemId::shortTasks;
}

bool PruneObsoleteRecentClientLanguagesTask::isPeriodicallyScheduled() const
{
    return false;
}

void PruneObsoleteRecentClientLanguagesTask::onAuthLost() {}

// An abort is ignored: a prune that has begun runs to its end or to an error.
void PruneObsoleteRecentClientLanguagesTask::abort(fundamentals::AbortReason /*reason*/) {}

void PruneObsoleteRecentClientLanguagesTask::doWorkImpl()
{
    using Resolution = preferences::ConfigurationProvider::TimeIntervalResolution;
    try {
        const auto& configuration = preferences::ConfigurationProvider::instance();
        const auto latestMaxAge = configuration.recentClientLanguagesLatestMaxAgeValue(Resolution::Seconds);
        const auto otherMaxAge = configuration.recentClientLanguagesOtherMaxAgeValue(Resolution::Seconds);
        // Whole seconds, to match the resolution asked of the two ages. Both cutoffs come from one
        // reading of the clock, so they differ by exactly the difference of the ages.
        const auto now = std::chrono::time_point_cast<std::chrono::seconds>(m_clock.now());
        const RecentClientLanguageTime latestKeepSince = now - latestMaxAge;
        const RecentClientLanguageTime otherKeepSince = now - otherMaxAge;
        const Language currentLanguage = m_currentLanguage();
        Logger::Info("Pruning obsolete recent client languages from cache.");
        Logger::Info("Latest languages used since {} will be kept.", latestKeepSince);
        Logger::Info("Other languages used since {} will be kept.", otherKeepSince);
        product_storage::tolvan_db::TolvanDb database("PruneObsoleteRecentClientLanguagesTask::doWorkImpl");
        unsigned pruned = 0;
        {
            const fundamentals::ScopeTimer timer("PruneObsoleteRecentClientLanguagesTask::doWorkImp -- pruning");
            // The prune reads before it deletes: the file's write lock comes first, so that
            // another connection's write makes it wait instead of failing.
            sql_fundamentals::DatabaseSessionLockGuard guard("PruneObsoleteRecentClientLanguagesTask prune",
                                                             database.session());
            internals::takeDatabaseFileWriteLock(database.session());
            pruned = pruneRecentClientLanguagesLastUsedBefore(database.session(), latestKeepSince, otherKeepSince,
                                                              currentLanguage);
            // A commit that fails is a failed prune, not a success.
            guard.release();
        }
        database.release();
        Logger::Info("Pruned {} obsolete recent client languages from DB.", pruned);
    } catch (const std::exception& error) {
        // The exception stops here: the caller sees a normal return, and only the log tells of the
        // failure.
        Logger::Error("Failed to prune obsolete recent client languages from cache: {}",
                      error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::user_library
