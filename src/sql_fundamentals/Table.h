#pragma once

#include "sql_fundamentals/Column.h"
#include "sql_fundamentals/TableName.h"

#include <iosfwd>
#include <set>
#include <string>

namespace tolvan::sql_fundamentals {

// A table with its columns, kept in the column ordering. A set given to a constructor is kept as
// it is; only addColumn refuses a second column of one name. A plain value.
class Table {
public:
    explicit Table(const TableName& name);
    Table(TableName name, std::set<Column> columns);
    explicit Table(const std::string& name);
    Table(const std::string& name, std::set<Column> columns);

    const TableName& name() const { return m_name; }
    const std::set<Column>& columns() const { return m_columns; }

    // Throws SqlStructureError when a column of exactly this name exists.
    void addColumn(const ColumnName& name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey);
    void addColumn(const std::string& name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey);

    // The first column of that name; TracedError when there is none.
    const Column& column(const ColumnName& name) const;
    const Column& column(const std::string& name) const;

    friend bool operator==(const Table&, const Table&) = default;
    friend bool operator==(const Table& table, const TableName& name) { return table.m_name == name; }
    friend bool operator<(const Table& left, const Table& right);

private:
    TableName m_name;
    std::set<Column> m_columns;
};

// 'name' (, each column on its own tab-indented line, then ")" on a line of its own.
std::ostream& operator<<(std::ostream& stream, const Table& table);

}  // namespace tolvan::sql_fundamentals
