/*
 * Converts 64-bit integers between signed and unsigned with a range check, and escapes text
 * through SQLite's own formatter.
 */
#include "sql_fundamentals/ValueBinding.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ScopeExecutor.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

namespace tolvan::sql_fundamentals {

long long unsignedToSignedInt64(unsigned long long value)
{
    // 9223372036854775807 still passes; 9223372036854775808 throws, where a plain cast would give
    // a negative number.
    if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        throw error_handling::TracedError(
            fmt::format("Cannot convert unsigned integer {} to signed. It is too large.", value));
    }
    return static_cast<long long>(value);
}

unsigned long long signedToUnsignedInt64(long long value)
{
    if (value < 0) {
        throw error_handling::TracedError(
            fmt::format("Cannot convert signed integer {} to unsigned. It is negative.", value));
    }
    return static_cast<unsigned long long>(value);
}

std::string escapeQuotes(const std::string& text)
{
    char* escaped = sqlite3_mprintf("%q", text.c_str());
    if (escaped == nullptr) {
        throw std::bad_alloc();
    }
    // The buffer belongs to SQLite's allocator, so sqlite3_free must release it, also when
    // building the returned string throws.
    const fundamentals::ScopeExecutor freeEscaped("Freeing sqlite3 string", [escaped] { sqlite3_free(escaped); });
    return std::string(escaped);
}

}  // namespace tolvan::sql_fundamentals
