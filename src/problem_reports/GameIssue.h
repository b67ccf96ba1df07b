#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <fmt/format.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::problem_reports {

// The game release a report is about, as far as the client knows it. A plain value.
class GameIssue {
public:
    GameIssue(fundamentals::GameReleaseKey releaseKey, fundamentals::Optional<std::string> productState,
              fundamentals::Optional<unsigned long long> installedBuildId,
              fundamentals::Optional<unsigned long long> targetBuildId, fundamentals::Optional<std::string> language);

    // "release_key" always; the others when present, the build ids as decimal texts.
    void fillReportData(Poco::JSON::Object& object) const;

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
    void fillReportData(Poco::JSON::Object& object) const;

    std::string type;
    std::string path;
};

// A push notification, raw, that the client could not handle.
class PusherNotificationIssue {
public:
    PusherNotificationIssue(std::string rawType, std::string rawContent);
    void fillReportData(Poco::JSON::Object& object) const;

    std::string rawType;
    std::string rawContent;
};

// The named database session a failure happened in.
class DatabaseSessionIssue {
public:
    DatabaseSessionIssue(std::string name, fundamentals::Optional<std::string> operation);
    void fillReportData(Poco::JSON::Object& object) const;

    std::string name;
    fundamentals::Optional<std::string> operation;
};

std::string toString(const GameIssue& issue);
std::string toString(const PlaytaskIssue& issue);
std::string toString(const PusherNotificationIssue& issue);
std::string toString(const DatabaseSessionIssue& issue);
std::ostream& operator<<(std::ostream& stream, const GameIssue& issue);
std::ostream& operator<<(std::ostream& stream, const PlaytaskIssue& issue);
std::ostream& operator<<(std::ostream& stream, const PusherNotificationIssue& issue);
std::ostream& operator<<(std::ostream& stream, const DatabaseSessionIssue& issue);

namespace internals {
// The text forms of the records, for their formatters.
template <typename Issue>
struct IssueFormatter : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const Issue& issue, Context& context) const
    {
        const std::string text = toString(issue);
        return fmt::formatter<std::string_view>::format(text, context);
    }
};
}  // namespace internals

}  // namespace tolvan::problem_reports

template <>
struct fmt::formatter<tolvan::problem_reports::GameIssue>
    : tolvan::problem_reports::internals::IssueFormatter<tolvan::problem_reports::GameIssue> {
};
template <>
struct fmt::formatter<tolvan::problem_reports::PlaytaskIssue>
    : tolvan::problem_reports::internals::IssueFormatter<tolvan::problem_reports::PlaytaskIssue> {
};
template <>
struct fmt::formatter<tolvan::problem_reports::PusherNotificationIssue>
    : tolvan::problem_reports::internals::IssueFormatter<tolvan::problem_reports::PusherNotificationIssue> {
};
template <>
struct fmt::formatter<tolvan::problem_reports::DatabaseSessionIssue>
    : tolvan::problem_reports::internals::IssueFormatter<tolvan::problem_reports::DatabaseSessionIssue> {
};
