/*
 * Trims the text before the SchemaName base is built; a blank name throws a plain TracedError,
 * which a handler for SqlStructureError does not catch.
 */
#include "sql_fundamentals/TriggerName.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"

namespace tolvan::sql_fundamentals {
namespace {

std::string checkedTriggerName(const std::string& text)
{
    std::string trimmed = fundamentals::string_algorithms::trim(text);
    if (trimmed.empty()) {
        throw error_handling::TracedError("The name of a trigger cannot be empty.");
    }
    return trimmed;
}

}  // namespace

TriggerName::TriggerName(const std::string& text) : SchemaName(checkedTriggerName(text)) {}

}  // namespace tolvan::sql_fundamentals
