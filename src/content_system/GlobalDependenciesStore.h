#pragma once

#include "fundamentals/Optional.h"

#include <string>
#include <vector>

namespace tolvan::content_system_base {
class QovSuppliedDependency;
}

namespace tolvan::fundamentals {
class AbortSignal;
}

// The redistributable dependencies installed once for every product (their executable lies among
// the shared redistributables) as the main database records them.
namespace tolvan::content_system {

// Every global dependency with its files, their chunks and its directories. Dependency-file rows
// that cannot be read back are deleted on the way, with their chunks.
std::vector<content_system_base::QovSuppliedDependency> retrieveGlobalDependencies();

// Deletes every global dependency with its files and links; the number of dependencies deleted.
unsigned int removeGlobalDependencies();

// Deletes the record of the script interpreter dependency.
void removeIsiFromDb();

// Whether every file of the dependency below `folder` has its recorded MD5 and every directory
// exists: empty when the abort signal stopped the check, false at the first entry that is missing
// or differs.
fundamentals::Optional<bool> verifyDependency(const content_system_base::QovSuppliedDependency& dependency,
                                              const std::string& folder, const fundamentals::AbortSignal& abort);

}  // namespace tolvan::content_system
