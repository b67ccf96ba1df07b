#pragma once

#include "fundamentals/ScopeExecutor.h"

#include <string>

namespace tolvan::threads {

// Switches the main-thread check off while it lives, for work that is known to block the main
// thread; the reason is logged when it ends and switches the check on again. Nesting is not
// counted: the first disabler to end switches the check on.
class MainThreadCheckDisabler : public fundamentals::ScopeExecutor {
public:
    explicit MainThreadCheckDisabler(std::string reason);
};

}  // namespace tolvan::threads
