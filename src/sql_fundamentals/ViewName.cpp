/*
 * Trims and checks the text before the SchemaName base is built, so text of white space alone
 * throws TracedError and no ViewName comes into being.
 */
#include "sql_fundamentals/ViewName.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"

namespace tolvan::sql_fundamentals {
namespace {

std::string checkedViewName(const std::string& text)
{
    std::string trimmed = fundamentals::string_algorithms::trim(text);
    if (trimmed.empty()) {
        throw error_handling::TracedError("The name of a view cannot be empty.");
    }
    return trimmed;
}

}  // namespace

ViewName::ViewName(const std::string& text) : SchemaName(checkedViewName(text)) {}

}  // namespace tolvan::sql_fundamentals
