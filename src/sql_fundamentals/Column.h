#pragma once

#include "sql_fundamentals/ColumnDataType.h"
#include "sql_fundamentals/ColumnName.h"

#include <iosfwd>
#include <string>

namespace tolvan::sql_fundamentals {

// One column of a table as the schema declares it. A column is never both nullable and a primary
// key. A plain value.
class Column {
public:
    Column(ColumnName name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey);
    Column(const std::string& name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey);

    const ColumnName& name() const { return m_name; }
    bool isNullable() const { return m_isNullable; }
    ColumnDataType dataType() const { return m_dataType; }
    bool isPrimaryKey() const { return m_isPrimaryKey; }

    friend bool operator==(const Column&, const Column&) = default;
    // By name only.
    friend bool operator==(const Column& column, const ColumnName& name) { return column.m_name == name; }
    // By name (byte-wise), then type number, then nullable, then primary key (false first).
    friend bool operator<(const Column& left, const Column& right);

private:
    ColumnName m_name;
    bool m_isNullable;
    ColumnDataType m_dataType;
    bool m_isPrimaryKey;
};

// 'name' Type Null|Not Null[, Primary Key]
std::ostream& operator<<(std::ostream& stream, const Column& column);

}  // namespace tolvan::sql_fundamentals
