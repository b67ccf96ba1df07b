/*
 * Takes a CREATE TRIGGER statement apart and compares its parts with the name and table the caller
 * gives. The constructor flattens the white space, matches one regular expression, checks the
 * captured name and table, and turns the keywords into enum values through the keyword tables. A
 * newly parsed Trigger therefore agrees with its arguments; otherwise the constructor throws.
 * Comparison and output work on the extracted parts, not on the raw text.
 */
#include "sql_fundamentals/Trigger.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"

#include <QRegularExpression>
#include <fmt/format.h>

#include <array>
#include <ostream>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace tolvan::sql_fundamentals {
namespace {

using fundamentals::string_algorithms::trim;

constexpr std::array<std::pair<std::string_view, Trigger::Execution>, 4> executionKeywords{{
    {"UNKNOWN", Trigger::Execution::Unknown},
    {"AFTER", Trigger::Execution::After},
    {"BEFORE", Trigger::Execution::Before},
    {"INSTEAD OF", Trigger::Execution::InsteadOf},
}};

constexpr std::array<std::pair<std::string_view, Trigger::Upon>, 4> uponKeywords{{
    {"UNKNOWN", Trigger::Upon::Unknown},
    {"DELETE", Trigger::Upon::Delete},
    {"INSERT", Trigger::Upon::Insert},
    {"UPDATE", Trigger::Upon::Update},
}};

// E and N follow from the table passed in, so one search serves both enums; typeName only fills
// the message. The comparison is exact: "after" throws.
template <typename E, std::size_t N>
E fromKeyword(const std::array<std::pair<std::string_view, E>, N>& keywords, const std::string& keyword,
              std::string_view typeName)
{
    for (const auto& [text, value] : keywords) {
        if (text == keyword) {
            return value;
        }
    }
    throw std::logic_error(fmt::format("Unrecognized {} value: {}", typeName, keyword));
}

// Line feeds and tabs become spaces, runs of spaces one space, and the ends are trimmed.
std::string normalisedStatement(const std::string& raw)
{
    std::string result;
    result.reserve(raw.size());
    for (char character : raw) {
        if (character == '\n' || character == '\t') {
            character = ' ';
        }
        if (character == ' ' && !result.empty() && result.back() == ' ') {
            continue;
        }
        result.push_back(character);
    }
    return trim(result);
}

const QRegularExpression& statementPattern()
{
    // Built on the first call and then reused. Keywords match in upper case only. Text between the
    // event and ON is skipped, so the column list in UPDATE OF a, b ON t is not captured.
    static const QRegularExpression pattern(QStringLiteral(
        "^CREATE (TEMPORARY |TEMP )?TRIGGER (IF NOT EXISTS )?(?<name>.+) (?<execution>AFTER|BEFORE|INSTEAD OF) "
        "(?<initiated>DELETE|INSERT|UPDATE) .*?ON (?<table>.+?) (FOR EACH ROW )?(WHEN (?<whenSql>.+?))?BEGIN "
        "(?<sql>.*?)END.*"));
    return pattern;
}

std::string captured(const QRegularExpressionMatch& match, const QString& group)
{
    return match.captured(group).toStdString();
}

}  // namespace

Trigger::Trigger(TriggerName name, Table table, std::string raw)
    : m_name(std::move(name)), m_table(std::move(table)), m_raw(std::move(raw))
{
    // m_raw is read because raw has been moved from. The pattern expects single spaces and its dot
    // does not match a line feed, so the text is flattened first; sql() and when() therefore have
    // no line breaks.
    const std::string statement = normalisedStatement(m_raw);
    const QRegularExpressionMatch match = statementPattern().match(QString::fromStdString(statement));
    if (!match.hasMatch()) {
        throw error_handling::TracedError("The supplied raw SQL for the trigger cannot be extracted. Raw SQL: " +
                                          m_raw);
    }
    const std::string capturedName = captured(match, QStringLiteral("name"));
    if (capturedName != m_name.str()) {
        throw error_handling::TracedError(fmt::format(
            "The supplied name of the trigger, '{}', does not match the name made by the SQL statement, '{}'.", m_name,
            capturedName));
    }
    // The pattern admits only keywords that the tables hold, so these conversions do not throw
    // here; a keyword added to the pattern needs a table entry too.
    m_execution = toTriggerExecution(trim(captured(match, QStringLiteral("execution"))));
    m_initiated = toTriggerUpon(trim(captured(match, QStringLiteral("initiated"))));
    const std::string capturedTable = captured(match, QStringLiteral("table"));
    // Only the names are compared; the columns of the given table play no part.
    if (TableName(capturedTable) != m_table.name()) {
        throw error_handling::TracedError(fmt::format(
            "The supplied name of the triggering table, '{}', does not match the name made by the SQL statement, '{}'.",
            m_table.name(), capturedTable));
    }
    // The captures stop right before END and BEGIN and so carry the space in front: "WHEN x BEGIN
    // SELECT 1; END" gives "SELECT 1;" and "x" once trimmed.
    m_sql = trim(captured(match, QStringLiteral("sql")));
    m_when = trim(captured(match, QStringLiteral("whenSql")));
}

Trigger::Trigger(const std::string& name, Table table, std::string raw)
    : Trigger(TriggerName(name), std::move(table), std::move(raw))
{
}

bool operator==(const Trigger& left, const Trigger& right)
{
    // The table takes part with its columns, so a trigger whose table has only a name differs from
    // one whose table lists columns. operator< uses the same fields, and the two must change
    // together.
    return std::tie(left.m_name, left.m_table, left.m_execution, left.m_initiated, left.m_sql, left.m_when) ==
           std::tie(right.m_name, right.m_table, right.m_execution, right.m_initiated, right.m_sql, right.m_when);
}

bool operator<(const Trigger& left, const Trigger& right)
{
    return std::tie(left.m_name, left.m_table, left.m_execution, left.m_initiated, left.m_sql, left.m_when) <
           std::tie(right.m_name, right.m_table, right.m_execution, right.m_initiated, right.m_sql, right.m_when);
}

Trigger::Execution toTriggerExecution(const std::string& keyword)
{
    return fromKeyword(executionKeywords, keyword, "Trigger::Execution");
}

Trigger::Upon toTriggerUpon(const std::string& keyword)
{
    return fromKeyword(uponKeywords, keyword, "Trigger::Upon");
}

std::ostream& operator<<(std::ostream& stream, const Trigger::Execution& execution)
{
    return fundamentals::enum_traits::writeTo(stream, execution);
}

std::ostream& operator<<(std::ostream& stream, const Trigger::Upon& upon)
{
    return fundamentals::enum_traits::writeTo(stream, upon);
}

std::ostream& operator<<(std::ostream& stream, const Trigger& trigger)
{
    stream << '\'' << trigger.name().str() << "' (" << trigger.execute() << ' ' << trigger.initiated() << ' '
           << trigger.table();
    if (!trigger.when().empty()) {
        stream << " WHEN " << trigger.when();
    }
    return stream << ")\nBEGIN\n" << trigger.sql() << "\nEND";
}

}  // namespace tolvan::sql_fundamentals
