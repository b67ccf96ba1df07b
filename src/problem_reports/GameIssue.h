#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <map>
#include <string>

namespace tolvan::problem_reports {

// The game a report is about, as far as the client knows it. A plain value.
class GameIssue {
public:
    GameIssue(fundamentals::GameReleaseKey releaseKey, fundamentals::Optional<std::string> productState,
              fundamentals::Optional<unsigned long long> installedBuildId,
              fundamentals::Optional<unsigned long long> targetBuildId, fundamentals::Optional<std::string> language);

    // The report properties: "gameReleaseKey" always, the others only when known.
    std::map<std::string, std::string> properties() const;

    fundamentals::GameReleaseKey releaseKey;
    fundamentals::Optional<std::string> productState;
    fundamentals::Optional<unsigned long long> installedBuildId;
    fundamentals::Optional<unsigned long long> targetBuildId;
    fundamentals::Optional<std::string> language;
};

// The play task a report is about: its launch category and executable path.
class PlaytaskIssue {
public:
    PlaytaskIssue(std::string type, std::string path);
    std::map<std::string, std::string> properties() const;

    std::string type;
    std::string path;
};

}  // namespace tolvan::problem_reports
