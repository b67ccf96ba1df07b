#pragma once

#include <cstddef>

// Every action type of the client, declared in its owner's namespace; each owner defines its class.
#define TOLVAN_VISITED_ACTION(component, Name)                                                                         \
    namespace tolvan::component {                                                                                      \
    class Name;                                                                                                        \
    }
#include "communication/VisitedActions.def"
#undef TOLVAN_VISITED_ACTION

namespace tolvan::communication {

// Double dispatch over every action type of the client: an action's execute() calls the visit()
// of its own type. Every visit does nothing; a visitor overrides those it handles.
class ActionVisitor {
public:
    virtual ~ActionVisitor();

#define TOLVAN_VISITED_ACTION(component, Name)                                                                         \
    virtual void visit(const ::tolvan::component::Name&) {}
#include "communication/VisitedActions.def"
#undef TOLVAN_VISITED_ACTION
};

// The number of visit operations, one per action type.
#define TOLVAN_VISITED_ACTION(component, Name) +1
inline constexpr std::size_t visitedActionCount = 0
#include "communication/VisitedActions.def"
    ;
#undef TOLVAN_VISITED_ACTION

}  // namespace tolvan::communication
