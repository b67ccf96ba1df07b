#pragma once

#include "fundamentals/EnumTraits.h"
#include "sql_fundamentals/Table.h"
#include "sql_fundamentals/TriggerName.h"

#include <iosfwd>
#include <string>

namespace tolvan::sql_fundamentals {

// A trigger taken apart from its CREATE TRIGGER statement. The constructor parses the statement
// and checks it against the given name and table; the raw text is kept so the trigger can be
// created again, but takes no part in comparisons. A plain value.
class Trigger {
public:
    // When the trigger runs.
    enum class Execution : int { Unknown = 0, After = 1, Before = 2, InsteadOf = 3 };
    // What fires it.
    enum class Upon : int { Unknown = 0, Delete = 1, Insert = 2, Update = 3 };

    Trigger(TriggerName name, Table table, std::string raw);
    Trigger(const std::string& name, Table table, std::string raw);

    const TriggerName& name() const { return m_name; }
    const Table& table() const { return m_table; }
    Execution execute() const { return m_execution; }
    Upon initiated() const { return m_initiated; }
    // The statements between BEGIN and END.
    const std::string& sql() const { return m_sql; }
    // The WHEN condition, empty without one.
    const std::string& when() const { return m_when; }
    const std::string& raw() const { return m_raw; }

    friend bool operator==(const Trigger& left, const Trigger& right);
    friend bool operator<(const Trigger& left, const Trigger& right);

private:
    TriggerName m_name;
    Table m_table;
    Execution m_execution = Execution::Unknown;
    Upon m_initiated = Upon::Unknown;
    std::string m_sql;
    std::string m_when;
    std::string m_raw;
};

}  // namespace tolvan::sql_fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::sql_fundamentals::Trigger::Execution>
    : ValueNameTable<tolvan::sql_fundamentals::Trigger::Execution> {
    using Type = tolvan::sql_fundamentals::Trigger::Execution;
    static constexpr std::string_view typeName = "Trigger::Execution";
    static constexpr ValueName<Type> valueNames[] = {
        {Type::Unknown, "Unknown"}, {Type::After, "After"}, {Type::Before, "Before"}, {Type::InsteadOf, "InsteadOf"}};
};

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::sql_fundamentals::Trigger::Upon>
    : ValueNameTable<tolvan::sql_fundamentals::Trigger::Upon> {
    using Type = tolvan::sql_fundamentals::Trigger::Upon;
    static constexpr std::string_view typeName = "Trigger::Upon";
    static constexpr ValueName<Type> valueNames[] = {
        {Type::Unknown, "Unknown"}, {Type::Delete, "Delete"}, {Type::Insert, "Insert"}, {Type::Update, "Update"}};
};

namespace tolvan::sql_fundamentals {

// The keyword texts "UNKNOWN", "AFTER", "BEFORE", "INSTEAD OF" (exact); anything else throws
// std::logic_error "Unrecognized Trigger::Execution value: <text>".
Trigger::Execution toTriggerExecution(const std::string& keyword);
// The keyword texts "UNKNOWN", "DELETE", "INSERT", "UPDATE" (exact); anything else throws
// std::logic_error "Unrecognized Trigger::Upon value: <text>".
Trigger::Upon toTriggerUpon(const std::string& keyword);

// The text forms ("After", "InsteadOf", "Insert", ...).
std::ostream& operator<<(std::ostream& stream, const Trigger::Execution& execution);
std::ostream& operator<<(std::ostream& stream, const Trigger::Upon& upon);
// 'name' (Execution Upon <table> [WHEN when])\nBEGIN\n<sql>\nEND
std::ostream& operator<<(std::ostream& stream, const Trigger& trigger);

}  // namespace tolvan::sql_fundamentals
