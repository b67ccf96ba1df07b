#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "user_library/GamesDbApi.h"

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
// lookup. No lock of its own: its owner makes the calls one at a time, from one thread at a time.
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

private:
    GamesDbApi m_gamesDbApi;
    std::unordered_map<fundamentals::GameReleaseKey, std::vector<fundamentals::GameReleaseKey>> m_cache;
};

}  // namespace tolvan::user_library
