/*
 * Keeps a table's columns in a set ordered by Column's own comparison and looks them up by
 * scanning for the name. Overloads that take plain strings convert them to ColumnName or TableName
 * first, so the checks of those types apply before anything is stored or searched.
 */
#include "sql_fundamentals/Table.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/SqlStructureError.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace tolvan::sql_fundamentals {

Table::Table(const TableName& name) : m_name(name) {}

Table::Table(TableName name, std::set<Column> columns) : m_name(std::move(name)), m_columns(std::move(columns)) {}

Table::Table(const std::string& name) : m_name(name) {}

Table::Table(const std::string& name, std::set<Column> columns) : m_name(name), m_columns(std::move(columns)) {}

void Table::addColumn(const ColumnName& name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey)
{
    // The set by itself can hold two columns of one name, so the name is checked here, before the
    // table changes.
    if (std::any_of(m_columns.begin(), m_columns.end(), [&name](const Column& column) { return column == name; })) {
        throw SqlStructureError(m_name.str(), fmt::format("The table already has a column named '{}'.", name));
    }
    m_columns.emplace(name, isNullable, dataType, isPrimaryKey);
}

void Table::addColumn(const std::string& name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey)
{
    addColumn(ColumnName(name), isNullable, dataType, isPrimaryKey);
}

const Column& Table::column(const ColumnName& name) const
{
    const auto found =
        std::find_if(m_columns.begin(), m_columns.end(), [&name](const Column& column) { return column == name; });
    if (found == m_columns.end()) {
        throw error_handling::TracedError(
            fmt::format("The table '{}' does not contain the requested column '{}'.", m_name, name));
    }
    // The reference points into the set: later addColumn calls leave it valid, assigning to the
    // table does not.
    return *found;
}

const Column& Table::column(const std::string& name) const
{
    return column(ColumnName(name));
}

bool operator<(const Table& left, const Table& right)
{
    if (left.m_name != right.m_name) {
        return left.m_name.str() < right.m_name.str();
    }
    // Columns decide only between tables of one name, and a prefix comes first: columns a sort
    // before columns a, b.
    return std::lexicographical_compare(left.m_columns.begin(), left.m_columns.end(), right.m_columns.begin(),
                                        right.m_columns.end());
}

std::ostream& operator<<(std::ostream& stream, const Table& table)
{
    stream << '\'' << table.name().str() << "' (";
    for (const Column& column : table.columns()) {
        stream << "\n\t" << column;
    }
    // Without columns the output stays on one line: 't' ().
    if (!table.columns().empty()) {
        stream << '\n';
    }
    return stream << ')';
}

}  // namespace tolvan::sql_fundamentals
