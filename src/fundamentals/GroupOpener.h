#pragma once

#include "fundamentals/ScopeExecutor.h"

class QSettings;
class QString;

namespace tolvan::fundamentals {

// Opens a group of a QSettings object for as long as it lives; openers on one settings object
// nest, each closing the group it opened. The settings must outlive the opener. Used on the
// thread that owns the settings object.
class GroupOpener : public ScopeExecutor {
public:
    GroupOpener(const QString& group, QSettings& settings);
};

}  // namespace tolvan::fundamentals
