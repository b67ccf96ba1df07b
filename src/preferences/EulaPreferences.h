#pragma once

namespace tolvan::fundamentals {
class GameReleaseKey;
}

// The end-user licence agreement answers given in single-game mode, per game release, kept in
// "eulas.json" under the machine-wide root. Any thread; each answer is a read-modify-write of the
// file under its mutex.
namespace tolvan::preferences::eula_preferences {

// False without an answer, or when the file cannot be read (logged).
bool isEulaAccepted(const fundamentals::GameReleaseKey& key);
// One entry per release: a later answer replaces the earlier one. An unreadable file is left as it
// is and the answer is not remembered.
void cacheEulaResponse(const fundamentals::GameReleaseKey& key, bool accepted);
// A missing file counts as deleted; any other failure throws the file layer's error.
void deleteEnvironmentJson();

}  // namespace tolvan::preferences::eula_preferences
