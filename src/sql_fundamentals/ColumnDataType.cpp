/*
 * Turns SQL type texts into ColumnDataType values through a fixed table, and prints values through
 * their enum traits. The two directions use different spellings: "INTEGER" is read but "Integer"
 * is printed, and the parser would reject the printed form.
 */
#include "sql_fundamentals/ColumnDataType.h"

#include <array>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace tolvan::sql_fundamentals {
namespace {

// Holds one spelling for each enumerator. An enumerator added without an entry here could be
// printed, but its SQL text would make toColumnDataType throw.
constexpr std::array<std::pair<std::string_view, ColumnDataType>, 12> sqlTypes{{
    {"BIGINT", ColumnDataType::BigInt},
    {"BLOB", ColumnDataType::Blob},
    {"BOOLEAN", ColumnDataType::Boolean},
    {"INT64", ColumnDataType::Int64},
    {"INTEGER", ColumnDataType::Integer},
    {"NULL", ColumnDataType::Null},
    {"REAL", ColumnDataType::Real},
    {"TEXT", ColumnDataType::Text},
    {"TINYINT", ColumnDataType::TinyInt},
    {"UINT16", ColumnDataType::UInt16},
    {"UNKNOWN", ColumnDataType::Unknown},
    {"VARCHAR", ColumnDataType::VarChar},
}};

}  // namespace

ColumnDataType toColumnDataType(const std::string& sqlType)
{
    for (const auto& [text, type] : sqlTypes) {
        if (text == sqlType) {
            return type;
        }
    }
    throw std::logic_error("Unrecognized ColumnType value: " + sqlType);
}

std::ostream& operator<<(std::ostream& stream, const ColumnDataType& type)
{
    return fundamentals::enum_traits::writeTo(stream, type);
}

}  // namespace tolvan::sql_fundamentals
