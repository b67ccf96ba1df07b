#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "offline_products/LaunchAction.h"

#include <iosfwd>
#include <string>

namespace tolvan::game_tracking {

// Everything needed to start one play task of an installed game. A plain value.
class LaunchRequest {
public:
    LaunchRequest(offline_products::LaunchAction launchAction, fundamentals::GameReleaseKey releaseKey,
                  std::string installFolder, fundamentals::Optional<unsigned long long> buildId,
                  fundamentals::language::Language language, std::string gameName, std::string screenshotFolder);

    // The action's working directory under the install folder; the install folder itself when the
    // action names none, the directory unchanged when it is absolute already.
    std::string absoluteWorkingDirectory() const;

    offline_products::LaunchAction launchAction;
    fundamentals::GameReleaseKey releaseKey;
    std::string installFolder;
    fundamentals::Optional<unsigned long long> buildId;
    fundamentals::language::Language language;
    std::string gameName;
    std::string screenshotFolder;
};

// "LaunchRequest(key: {}, task: {}, path: '{}', arguments: '{}', folder: '{}')".
std::string toText(const LaunchRequest& request);
std::ostream& operator<<(std::ostream& stream, const LaunchRequest& request);

}  // namespace tolvan::game_tracking
