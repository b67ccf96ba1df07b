#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <map>
#include <mutex>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// Translates release keys of other platforms into the store's own. A key of the store translates
// to itself; another key answers what its table holds for it, nothing when it holds no entry. Any
// thread; the table is read and changed under the translator's lock.
class ReleaseKeyTranslator {
public:
    explicit ReleaseKeyTranslator(http::AuthenticatedRequestSender& sender) : m_sender(sender) {}

    // The store's own keys that correspond to the key, in the store's order; empty when the key
    // cannot be translated.
    std::vector<fundamentals::GameReleaseKey> translate(const fundamentals::AbortSignal& abort,
                                                        const fundamentals::PauseSignal& pause,
                                                        const fundamentals::GameReleaseKey& key) const;
    // Makes `key` translate to `translation`.
    void setTranslation(const fundamentals::GameReleaseKey& key, std::vector<fundamentals::GameReleaseKey> translation);

private:
    // Asked by the games database once that lookup is wired; the table answers until then.
    [[maybe_unused]] http::AuthenticatedRequestSender& m_sender;
    mutable std::mutex m_mutex;
    std::map<fundamentals::GameReleaseKey, std::vector<fundamentals::GameReleaseKey>> m_translations;
};

}  // namespace tolvan::user_library
