/*
 * Decides which imported achievements are worth sending and sends them in batches. Pruning matches
 * each import against the user's cached achievements, then against the backend's list, which is
 * fetched on the first miss and written to the cache. A match lends its backend id to the import,
 * and a set of ids already taken is shared by both lookups. The database work has to be over
 * before the batches start, since the unit of work, if there is one, is released in between.
 */
#include "user_library/internals/AchievementsUploadController.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/OptimizedSessionInterface.h"
#include "user_library/internals/AchievementSerialization.h"
#include "user_library/internals/AchievementsStore.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tolvan::user_library::internals {

using client_base::Achievement;
using service_library::Logger;

namespace {

// Called from the member initialiser, so an empty provider fails at construction and not later, in
// the middle of an upload.
AchievementsUploadController::LanguageProvider
requiredUploadLanguageProvider(AchievementsUploadController::LanguageProvider provider)
{
    if (!provider) {
        throw error_handling::TracedError("The achievements upload needs a language provider.");
    }
    return provider;
}

// The known achievements of one source, looked up by the identity an imported one is matched by
// (its backend id, else its key, else its name), each lookup giving the candidates in source order.
class KnownAchievementsIndex {
public:
    // Stores positions in `known`, not copies, so that vector must outlive the index and stay
    // unchanged. Each achievement is filed under every identity it has, because the import decides
    // which one is used. Positions are added in ascending order, which keeps duplicates in source
    // order.
    explicit KnownAchievementsIndex(const std::vector<Achievement>& known) : m_known(known)
    {
        for (std::size_t index = 0; index < known.size(); ++index) {
            const Achievement& achievement = known[index];
            if (achievement.backendId.hasValue()) {
                m_byBackendId[*achievement.backendId].push_back(index);
            }
            if (achievement.apiKey.hasValue()) {
                m_byKey[*achievement.apiKey].push_back(index);
            }
            if (achievement.name.hasValue()) {
                m_byName[*achievement.name].push_back(index);
            } else {
                m_withoutName.push_back(index);
            }
        }
    }

    // The first known achievement that `imported.hasEqualIdentifier` accepts and `usable` admits.
    template <typename Usable>
    const Achievement* find(const Achievement& imported, const Usable& usable) const
    {
        // The import's strongest identity picks the one list to search, with no fallback: an
        // import whose backend id is unknown is not tried by its key or name, even if those would
        // match.
        const std::vector<std::size_t>* candidates = nullptr;
        if (imported.backendId.hasValue()) {
            candidates = lookUp(m_byBackendId, *imported.backendId);
        } else if (imported.apiKey.hasValue()) {
            candidates = lookUp(m_byKey, *imported.apiKey);
        } else if (imported.name.hasValue()) {
            candidates = lookUp(m_byName, *imported.name);
        } else {
            // An import without any identity can match just the known achievements that have no
            // name, whatever ids or keys those carry.
            candidates = &m_withoutName;
        }
        if (candidates == nullptr) {
            return nullptr;
        }
        for (const std::size_t index : *candidates) {
            if (usable(m_known[index])) {
                return &m_known[index];
            }
        }
        return nullptr;
    }

private:
    using Index = std::unordered_map<std::string, std::vector<std::size_t>>;

    static const std::vector<std::size_t>* lookUp(const Index& index, const std::string& text)
    {
        const auto found = index.find(text);
        // The pointer stays valid because the maps are not changed after construction.
        return found != index.end() ? &found->second : nullptr;
    }

    const std::vector<Achievement>& m_known;
    Index m_byBackendId;
    Index m_byKey;
    Index m_byName;
    std::vector<std::size_t> m_withoutName;
};

}  // namespace

AchievementsUploadController::AchievementsUploadController(sql_fundamentals::DatabaseSession& session,
                                                           http::AuthenticatedRequestSender& sender,
                                                           const fundamentals::AbortSignal& abort,
                                                           fundamentals::GameReleaseKey key,
                                                           LanguageProvider languageProvider)
    : m_session(session), m_sender(sender), m_abort(abort), m_api(abort, sender), m_key(std::move(key)),
      m_languageProvider(requiredUploadLanguageProvider(std::move(languageProvider)))
{
}

AchievementsUploadController::AchievementsUploadController(sql_fundamentals::OptimizedSessionInterface& database,
                                                           http::AuthenticatedRequestSender& sender,
                                                           const fundamentals::AbortSignal& abort,
                                                           fundamentals::GameReleaseKey key,
                                                           LanguageProvider languageProvider)
    : AchievementsUploadController(database.session(), sender, abort, std::move(key), std::move(languageProvider))
{
    // A delegating constructor cannot initialise members in its list, so the pointer is set here,
    // replacing the null that the other constructor leaves.
    m_database = &database;
}

void AchievementsUploadController::upload(const std::vector<Achievement>& achievements)
{
    // Pruning drops entries and rewrites backend ids, so it works on a copy.
    std::vector<Achievement> remaining = achievements;
    pruneNotUploadableAchievements(remaining);
    Logger::Info("Pruned achievements for '{}' to upload. There are {} achievement(s) left.", m_key.str(),
                 remaining.size());
    // Has to follow the pruning, which reads and writes the cache through m_session; the sending
    // below no longer uses the session.
    if (m_database != nullptr) {
        m_database->release();
    }
    // 3200 achievements go as 0 to 1499, 1500 to 2999 and 3000 to 3199; the min keeps the last end
    // inside the list. An empty list sends nothing.
    for (std::size_t first = 0; first < remaining.size() && !m_abort; first += batchSize) {
        const auto begin = remaining.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = remaining.begin() + static_cast<std::ptrdiff_t>(std::min(remaining.size(), first + batchSize));
        m_api.storeAchievements(m_key, std::vector<Achievement>(begin, end));
    }
}

void AchievementsUploadController::pruneNotUploadableAchievements(std::vector<Achievement>& achievements)
{
    const fundamentals::language::Language language = m_languageProvider();
    const std::vector<Achievement> cached = allAchievementsFor(m_session, m_key, m_sender.userId(), language);
    const KnownAchievementsIndex cachedIndex(cached);
    // The index refers to the list, so the list is declared first and destroyed last, and the
    // index is made only once the list is in its final place.
    std::optional<std::vector<Achievement>> backendList;
    std::optional<KnownAchievementsIndex> backendIndex;
    std::unordered_set<std::string> usedBackendIds;

    const auto uploadable = [&](Achievement& imported) {
        // A cached candidate without a backend id has nothing to lend and is passed over for the
        // next one.
        const Achievement* known = cachedIndex.find(imported, [&usedBackendIds](const Achievement& candidate) {
            return candidate.backendId.hasValue() && !usedBackendIds.contains(*candidate.backendId);
        });
        if (known == nullptr) {
            // No request is made if the cache matches every import. An empty answer still counts
            // as fetched, so it is not asked for again.
            if (!backendList.has_value()) {
                backendList = m_api.allAchievements(m_key, language);
                cacheAchievements(*backendList);
                backendIndex.emplace(*backendList);
            }
            // Entries without a backend id share one fallback value, so once one of them is taken
            // the others are refused.
            known = backendIndex->find(imported, [&usedBackendIds](const Achievement& candidate) {
                return !usedBackendIds.contains(candidate.backendId.valueOr(std::string()));
            });
        }
        if (known == nullptr) {
            return false;
        }
        imported.backendId = known->backendId;
        // The id is taken before the decision to send, so even an import that is then dropped uses
        // it up. With two imports of key A and one known achievement of that key, the second finds
        // no match in the cache or the fetched list and is dropped.
        usedBackendIds.insert(known->backendId.valueOr(std::string()));
        return backend_apis::shouldSendAchievement(m_key, *known, imported);
    };
    std::vector<Achievement> kept;
    kept.reserve(achievements.size());
    for (Achievement& imported : achievements) {
        if (uploadable(imported)) {
            kept.push_back(std::move(imported));
        }
    }
    achievements = std::move(kept);
}

void AchievementsUploadController::cacheAchievements(const std::vector<Achievement>& achievements)
{
    const unsigned long long userId = m_sender.userId();
    for (const Achievement& achievement : achievements) {
        // One entry the cache cannot hold (the backend gave it no id) must not cost the upload of
        // all the others: the entry is still matched from the fetched list.
        AchievementSerialization entity(m_key, userId, achievement);
        if (const auto problem = entity.tryFindErrorInData()) {
            Logger::Warning("Not caching an achievement of '{}': {}", m_key.str(), *problem);
            continue;
        }
        m_session << entity;
    }
}

}  // namespace tolvan::user_library::internals
