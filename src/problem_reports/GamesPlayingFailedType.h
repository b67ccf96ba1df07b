#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReport.h"

#include <iosfwd>
#include <string>

namespace tolvan::problem_reports {

// The reports of type "games_playing_failed": a game that could not be launched or played as it
// should.
class GamesPlayingFailedType : public ProblemReport {
public:
    static const std::string typeText;

    GamesPlayingFailedType(std::string subtype, GameIssue game, fundamentals::Optional<std::string> errorMessage,
                           fundamentals::Optional<std::string> problematicPath, fundamentals::Optional<bool> isElevated,
                           fundamentals::Optional<PlaytaskIssue> playtask);
    ~GamesPlayingFailedType() override;

    void fillReportData(Poco::JSON::Object& data) const override;

    const GameIssue& game() const { return m_game; }
    const fundamentals::Optional<std::string>& errorMessage() const { return m_errorMessage; }
    const fundamentals::Optional<std::string>& problematicPath() const { return m_problematicPath; }
    const fundamentals::Optional<bool>& isElevated() const { return m_isElevated; }
    const fundamentals::Optional<PlaytaskIssue>& playtask() const { return m_playtask; }

private:
    GameIssue m_game;
    fundamentals::Optional<std::string> m_errorMessage;
    fundamentals::Optional<std::string> m_problematicPath;
    fundamentals::Optional<bool> m_isElevated;
    fundamentals::Optional<PlaytaskIssue> m_playtask;
};

std::string toString(const GamesPlayingFailedType& report);
std::ostream& operator<<(std::ostream& stream, const GamesPlayingFailedType& report);

}  // namespace tolvan::problem_reports

template <>
struct fmt::formatter<tolvan::problem_reports::GamesPlayingFailedType>
    : tolvan::problem_reports::internals::IssueFormatter<tolvan::problem_reports::GamesPlayingFailedType> {
};
