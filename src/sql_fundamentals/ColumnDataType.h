#pragma once

#include "fundamentals/EnumTraits.h"

#include <iosfwd>
#include <string>

namespace tolvan::sql_fundamentals {

// The declared type of a column, as the schema of the client's databases writes it.
enum class ColumnDataType : int {
    BigInt = 0,
    Blob = 1,
    Boolean = 2,
    Int64 = 3,
    Integer = 4,
    Null = 5,
    Real = 6,
    Text = 7,
    TinyInt = 8,
    UInt16 = 9,
    Unknown = 10,
    VarChar = 11,
};

}  // namespace tolvan::sql_fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::sql_fundamentals::ColumnDataType>
    : ValueNameTable<tolvan::sql_fundamentals::ColumnDataType> {
    using Type = tolvan::sql_fundamentals::ColumnDataType;
    static constexpr std::string_view typeName = "ColumnDataType";
    static constexpr ValueName<Type> valueNames[] = {
        {Type::BigInt, "BigInt"},   {Type::Blob, "Blob"},     {Type::Boolean, "Boolean"}, {Type::Int64, "Int64"},
        {Type::Integer, "Integer"}, {Type::Null, "Null"},     {Type::Real, "Real"},       {Type::Text, "Text"},
        {Type::TinyInt, "TinyInt"}, {Type::UInt16, "UInt16"}, {Type::Unknown, "Unknown"}, {Type::VarChar, "VarChar"},
    };
};

namespace tolvan::sql_fundamentals {

// The type of an SQL type text ("INTEGER", "VARCHAR", ...), exact and case-sensitive; any other
// text throws std::logic_error "Unrecognized ColumnType value: <text>".
ColumnDataType toColumnDataType(const std::string& sqlType);

// The text form ("Integer", "VarChar", ...).
std::ostream& operator<<(std::ostream& stream, const ColumnDataType& type);

}  // namespace tolvan::sql_fundamentals
