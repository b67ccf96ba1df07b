#pragma once

#include "fundamentals/ScopeExecutor.h"

#include <QtCore/qobjectdefs.h>

#include <string>

namespace tolvan::fundamentals {

// Holds a Qt signal-slot connection under a name and disconnects it when destroyed. Used on the
// thread that owns the connection.
class AutoQtConnection : public ScopeExecutor {
public:
    AutoQtConnection(const std::string& name, QMetaObject::Connection connection);
};

}  // namespace tolvan::fundamentals
