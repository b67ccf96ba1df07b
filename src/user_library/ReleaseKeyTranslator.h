#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "user_library/GamesDbApi.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// Translates a release key of any platform into the store's own release keys of the same game in
// the games database (for the extras of a game, which only the store's own releases list). Each
// translation is remembered for the translator's life, so a key costs at most one games-database
// lookup (two calls for a new key at the same time may both look it up; the first answer stays).
// Any thread: the client core translates from concurrent operations, so the cache is read and
// written under the translator's mutex, which is never held during a lookup.
class ReleaseKeyTranslator {
public:
    // The sender must outlive the translator.
    explicit ReleaseKeyTranslator(http::AuthenticatedRequestSender& sender);

    // The store's own keys of the key's game in the game's order, the key itself first when it is
    // one of them (added when the games database does not list it). Empty, without caching,
    // when aborted before the lookup; the lookup's errors propagate and cache nothing.
    std::vector<fundamentals::GameReleaseKey> translate(const fundamentals::AbortSignal& abortSignal,
                                                        const fundamentals::PauseSignal& pauseSignal,
                                                        const fundamentals::GameReleaseKey& key);

    // Makes `key` translate to `translation` without a lookup.
    void setTranslationForTesting(const fundamentals::GameReleaseKey& key,
                                  std::vector<fundamentals::GameReleaseKey> translation);

private:
    GamesDbApi m_gamesDbApi;
    std::mutex m_mutex;
    std::unordered_map<fundamentals::GameReleaseKey, std::vector<fundamentals::GameReleaseKey>> m_cache;
};

}  // namespace tolvan::user_library
