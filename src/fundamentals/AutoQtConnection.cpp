/*
 * Gives the base class a closure holding the connection; disconnecting one that is already gone
 * does no harm.
 */
#include "fundamentals/AutoQtConnection.h"

#include <QObject>

namespace tolvan::fundamentals {

AutoQtConnection::AutoQtConnection(const std::string& name, QMetaObject::Connection connection)
    : ScopeExecutor(name, [connection = std::move(connection)] { QObject::disconnect(connection); })
{
}

}  // namespace tolvan::fundamentals
