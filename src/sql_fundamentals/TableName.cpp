/*
 * Trims and checks the text before the SchemaName base is built, so a blank name never yields an
 * object: " a " becomes "a", while " " throws SqlStructureError.
 */
#include "sql_fundamentals/TableName.h"

#include "fundamentals/StringAlgorithms.h"
#include "sql_fundamentals/SqlStructureError.h"

namespace tolvan::sql_fundamentals {
namespace {

std::string checkedTableName(const std::string& text)
{
    std::string trimmed = fundamentals::string_algorithms::trim(text);
    if (trimmed.empty()) {
        throw SqlStructureError(trimmed, "The supplied table name cannot be empty.");
    }
    return trimmed;
}

}  // namespace

TableName::TableName(const std::string& text) : SchemaName(checkedTableName(text)) {}

}  // namespace tolvan::sql_fundamentals
