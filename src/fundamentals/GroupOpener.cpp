#include "fundamentals/GroupOpener.h"

#include "service_library/Logger.h"

#include <QSettings>
#include <QString>

namespace tolvan::fundamentals {

using service_library::Logger;

GroupOpener::GroupOpener(const QString& group, QSettings& settings)
    : ScopeExecutor("Closing Group: " + group.toStdString(), [&settings] { settings.endGroup(); })
{
    Logger::Debug("Opening Group: {}", group.toStdString());
    settings.beginGroup(group);
}

}  // namespace tolvan::fundamentals
