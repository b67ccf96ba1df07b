/*
 * Answers a release key with the Qov keys of the same game, from an in-memory map when the key was
 * asked before and from one games-database fetch otherwise. The lock is taken twice, for the
 * lookup and for the insert, and dropped in between, so a slow fetch does not hold up callers
 * whose key is already cached.
 */
#include "user_library/ReleaseKeyTranslator.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/SupportedPlatform.h"

#include <algorithm>
#include <utility>

namespace tolvan::user_library {

using fundamentals::GameReleaseKey;

ReleaseKeyTranslator::ReleaseKeyTranslator(http::AuthenticatedRequestSender& sender) : m_gamesDbApi(sender) {}

std::vector<GameReleaseKey> ReleaseKeyTranslator::translate(const fundamentals::AbortSignal& abortSignal,
                                                            const fundamentals::PauseSignal& pauseSignal,
                                                            const GameReleaseKey& key)
{
    {
        const std::lock_guard lock(m_mutex);
        if (const auto cached = m_cache.find(key); cached != m_cache.end()) {
            return cached->second;
        }
    }
    // Checked only after the cache, so an aborted caller still gets an answer that is already
    // known.
    if (abortSignal) {
        return {};
    }
    const games_db::GamesDbRelease release =
        m_gamesDbApi.fetchReleaseData(key, abortSignal, pauseSignal, backend_apis::CachedItemsPolicy::UseCache);
    std::vector<GameReleaseKey> ownKeys;
    for (GameReleaseKey& gameRelease : release.game().releases()) {
        if (gameRelease.platform() == fundamentals::known_platform::Qov) {
            ownKeys.push_back(std::move(gameRelease));
        }
    }
    if (key.platform() == fundamentals::known_platform::Qov) {
        // The asked key goes first, the others keep their order behind it.
        const auto asked = std::find(ownKeys.begin(), ownKeys.end(), key);
        // With own keys A, B, C and C asked, the rotation gives C, A, B.
        if (asked == ownKeys.end()) {
            ownKeys.insert(ownKeys.begin(), key);
        } else {
            std::rotate(ownKeys.begin(), asked, asked + 1);
        }
    }
    // An empty list is stored too, so a game without Qov releases is not fetched again for this
    // key.
    const std::lock_guard lock(m_mutex);
    // A translation another call stored meanwhile stays: every caller of a key sees one answer.
    return m_cache.emplace(key, std::move(ownKeys)).first->second;
}

void ReleaseKeyTranslator::setTranslationForTesting(const GameReleaseKey& key, std::vector<GameReleaseKey> translation)
{
    const std::lock_guard lock(m_mutex);
    // Replaces an answer that is already cached, unlike the emplace in translate, which keeps the
    // first one.
    m_cache.insert_or_assign(key, std::move(translation));
}

}  // namespace tolvan::user_library
