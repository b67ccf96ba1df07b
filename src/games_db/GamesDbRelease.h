#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <utility>

namespace Poco::JSON {
class Object;
}

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
namespace language {
class Language;
}
}  // namespace tolvan::fundamentals

namespace tolvan::games_db {

// The games-database record of one release, as the library's caches keep and copy it. So far it
// carries the release it describes; default-constructed it is an empty release.
class GamesDbRelease {
public:
    GamesDbRelease() = default;
    explicit GamesDbRelease(fundamentals::GameReleaseKey key) : m_gameReleaseKey(std::move(key)) {}

    // The record of `key` from the games database's release object.
    static GamesDbRelease fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& object,
                                   const fundamentals::language::Language& language,
                                   const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause);

    const fundamentals::GameReleaseKey& gameReleaseKey() const { return m_gameReleaseKey; }

    friend bool operator==(const GamesDbRelease&, const GamesDbRelease&) = default;

private:
    fundamentals::GameReleaseKey m_gameReleaseKey;
};

}  // namespace tolvan::games_db
