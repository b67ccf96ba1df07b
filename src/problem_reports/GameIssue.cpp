#include "problem_reports/GameIssue.h"

#include "fundamentals/OptionalFormatter.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <ostream>
#include <utility>

namespace tolvan::problem_reports {

GameIssue::GameIssue(fundamentals::GameReleaseKey releaseKey, fundamentals::Optional<std::string> productState,
                     fundamentals::Optional<unsigned long long> installedBuildId,
                     fundamentals::Optional<unsigned long long> targetBuildId,
                     fundamentals::Optional<std::string> language)
    : releaseKey(std::move(releaseKey)), productState(std::move(productState)),
      installedBuildId(std::move(installedBuildId)), targetBuildId(std::move(targetBuildId)),
      language(std::move(language))
{
}

void GameIssue::fillReportData(Poco::JSON::Object& object) const
{
    object.set("release_key", releaseKey.str());
    json::addFieldWhenPresent(object, "product_state", productState);
    if (installedBuildId.hasValue()) {
        object.set("installed_build_id", fmt::format("{}", *installedBuildId));
    }
    if (targetBuildId.hasValue()) {
        object.set("target_build_id", fmt::format("{}", *targetBuildId));
    }
    json::addFieldWhenPresent(object, "language", language);
}

PlaytaskIssue::PlaytaskIssue(std::string type, std::string path) : type(std::move(type)), path(std::move(path)) {}

void PlaytaskIssue::fillReportData(Poco::JSON::Object& object) const
{
    object.set("type", type);
    object.set("path", path);
}

PusherNotificationIssue::PusherNotificationIssue(std::string rawType, std::string rawContent)
    : rawType(std::move(rawType)), rawContent(std::move(rawContent))
{
}

void PusherNotificationIssue::fillReportData(Poco::JSON::Object& object) const
{
    object.set("raw_type", rawType);
    object.set("raw_content", rawContent);
}

DatabaseSessionIssue::DatabaseSessionIssue(std::string name, fundamentals::Optional<std::string> operation)
    : name(std::move(name)), operation(std::move(operation))
{
}

void DatabaseSessionIssue::fillReportData(Poco::JSON::Object& object) const
{
    object.set("name", name);
    json::addFieldWhenPresent(object, "operation", operation);
}

std::string toString(const GameIssue& issue)
{
    return fmt::format(
        "GRK ({grk}), product state ({state}), installed build ID ({installed}), target build ID ({target}), "
        "language ({language})",
        fmt::arg("grk", issue.releaseKey.str()), fmt::arg("state", issue.productState),
        fmt::arg("installed", issue.installedBuildId), fmt::arg("target", issue.targetBuildId),
        fmt::arg("language", issue.language));
}

std::string toString(const PlaytaskIssue& issue)
{
    return fmt::format("Type ({}), path ({})", issue.type, issue.path);
}

std::string toString(const PusherNotificationIssue& issue)
{
    return fmt::format("Pusher notification raw type ({rawType}), raw content ({rawContent})",
                       fmt::arg("rawType", issue.rawType), fmt::arg("rawContent", issue.rawContent));
}

std::string toString(const DatabaseSessionIssue& issue)
{
    return fmt::format("Database session name ({}), operation ({})", issue.name, issue.operation);
}

std::ostream& operator<<(std::ostream& stream, const GameIssue& issue)
{
    return stream << toString(issue);
}

std::ostream& operator<<(std::ostream& stream, const PlaytaskIssue& issue)
{
    return stream << toString(issue);
}

std::ostream& operator<<(std::ostream& stream, const PusherNotificationIssue& issue)
{
    return stream << toString(issue);
}

std::ostream& operator<<(std::ostream& stream, const DatabaseSessionIssue& issue)
{
    return stream << toString(issue);
}

}  // namespace tolvan::problem_reports
