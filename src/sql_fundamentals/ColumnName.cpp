/*
 * Trims and checks a column name before the base class is built from it, so no ColumnName ever
 * holds empty text.
 */
#include "sql_fundamentals/ColumnName.h"

#include "fundamentals/StringAlgorithms.h"
#include "sql_fundamentals/SqlStructureError.h"

namespace tolvan::sql_fundamentals {
namespace {

std::string checkedColumnName(const std::string& text)
{
    std::string trimmed = fundamentals::string_algorithms::trim(text);
    // Tested after trimming, so a text of blanks alone is refused too.
    if (trimmed.empty()) {
        throw SqlStructureError(trimmed, "The supplied column name cannot be empty.");
    }
    return trimmed;
}

}  // namespace

ColumnName::ColumnName(const std::string& text) : SchemaName(checkedColumnName(text)) {}

}  // namespace tolvan::sql_fundamentals
