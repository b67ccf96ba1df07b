/*
 * Builds, orders and prints the description of one table column. Both constructors end in the same
 * check, so a nullable primary key is refused however the name is given.
 */
#include "sql_fundamentals/Column.h"

#include "sql_fundamentals/SqlStructureError.h"

#include <ostream>
#include <tuple>

namespace tolvan::sql_fundamentals {

Column::Column(ColumnName name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey)
    : m_name(std::move(name)), m_isNullable(isNullable), m_dataType(dataType), m_isPrimaryKey(isPrimaryKey)
{
    // The message takes the name from the member, as the parameter has been moved from by now.
    if (m_isNullable && m_isPrimaryKey) {
        throw SqlStructureError(m_name.str(), "The column should not be a primary key and be null-able.");
    }
}

Column::Column(const std::string& name, bool isNullable, ColumnDataType dataType, bool isPrimaryKey)
    : Column(ColumnName(name), isNullable, dataType, isPrimaryKey)
{
}

bool operator<(const Column& left, const Column& right)
{
    // A later field counts only when those before it are equal: 'a' as Blob (1) sorts before 'a'
    // as Text (7), whatever their flags.
    return std::forward_as_tuple(left.m_name.str(), static_cast<int>(left.m_dataType), left.m_isNullable,
                                 left.m_isPrimaryKey) < std::forward_as_tuple(right.m_name.str(),
                                                                              static_cast<int>(right.m_dataType),
                                                                              right.m_isNullable, right.m_isPrimaryKey);
}

std::ostream& operator<<(std::ostream& stream, const Column& column)
{
    stream << '\'' << column.name().str() << "' " << column.dataType() << (column.isNullable() ? " Null" : " Not Null");
    if (column.isPrimaryKey()) {
        stream << ", Primary Key";
    }
    return stream;
}

}  // namespace tolvan::sql_fundamentals
