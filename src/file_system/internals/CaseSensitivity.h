#pragma once

#include <optional>

namespace tolvan::file_system::internals {

// Asks the operating system whether the file system of the root directory tells letter cases
// apart: 1 when it does, 0 when it does not, -1 (with errno set) when it cannot be asked.
int queryRootCaseSensitivity();

// Makes isCaseSensitive() answer the given value (or the real one again for an empty value), so
// that tests can exercise the case-insensitive code paths on this file system.
void setCaseSensitivityForTesting(std::optional<bool> sensitive);

// The value set by setCaseSensitivityForTesting, if any.
std::optional<bool> caseSensitivityForTesting();

}  // namespace tolvan::file_system::internals
