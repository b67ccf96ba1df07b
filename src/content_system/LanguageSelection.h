#pragma once

#include "fundamentals/Language.h"

#include <set>

namespace tolvan::content_system {

// The language to install of those a build offers: the requested one, else its first regional
// variant on offer, else English (United States), else the first other language on offer; the
// neutral language only when nothing else is offered. Throws std::logic_error for an empty set.
fundamentals::language::Language selectLanguage(const fundamentals::language::Language& requested,
                                                const std::set<fundamentals::language::Language>& available);

}  // namespace tolvan::content_system
