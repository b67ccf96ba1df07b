#include "problem_reports/GamesPlayingFailedType.h"

#include "fundamentals/OptionalFormatter.h"
#include "problem_reports/internals/IssueFields.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <ostream>

namespace tolvan::problem_reports {

const std::string GamesPlayingFailedType::typeText = "games_playing_failed";

GamesPlayingFailedType::GamesPlayingFailedType(std::string subtype, GameIssue game,
                                               fundamentals::Optional<std::string> errorMessage,
                                               fundamentals::Optional<std::string> problematicPath,
                                               fundamentals::Optional<bool> isElevated,
                                               fundamentals::Optional<PlaytaskIssue> playtask)
    : ProblemReport(typeText, std::move(subtype)), m_game(std::move(game)), m_errorMessage(std::move(errorMessage)),
      m_problematicPath(std::move(problematicPath)), m_isElevated(std::move(isElevated)),
      m_playtask(std::move(playtask))
{
}

GamesPlayingFailedType::~GamesPlayingFailedType() = default;

void GamesPlayingFailedType::fillReportData(Poco::JSON::Object& data) const
{
    json::addFieldWhenPresent(data, "cpp_error_message", m_errorMessage);
    json::addFieldWhenPresent(data, "problematic_path", m_problematicPath);
    json::addFieldWhenPresent(data, "elevated", m_isElevated);
    Poco::JSON::Object::Ptr game = new Poco::JSON::Object();
    m_game.fillReportData(*game);
    data.set("game", game);
    internals::addIssueWhenPresent(data, "launched_playtask", m_playtask);
}

std::string toString(const GamesPlayingFailedType& report)
{
    return fmt::format("Problem report ({report}), game ({game}), error message ({error}), problematic path "
                       "({problematicPath}), elevated ({elevated}), playtask ({playtask})",
                       fmt::arg("report", toString(static_cast<const ProblemReport&>(report))),
                       fmt::arg("game", toString(report.game())), fmt::arg("error", report.errorMessage()),
                       fmt::arg("problematicPath", report.problematicPath()), fmt::arg("elevated", report.isElevated()),
                       fmt::arg("playtask", internals::optionalText(report.playtask())));
}

std::ostream& operator<<(std::ostream& stream, const GamesPlayingFailedType& report)
{
    return stream << toString(report);
}

}  // namespace tolvan::problem_reports
