#pragma once

#include "fundamentals/EpochTimePoint.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ReturnCode.h"
#include "fundamentals/SupportedPlatform.h"

#include <Poco/JSON/Object.h>

#include <QMap>
#include <QMetaType>
#include <QString>

#include <map>
#include <string>

namespace tolvan::fundamentals {

using StringMap = std::map<std::string, std::string>;

// Makes the shared value types usable in queued signal connections and variants under each of
// the names that signal signatures use for them. Called once on the main thread at start-up,
// before any thread emits queued signals carrying these types; calling it again changes nothing.
void registerQtMetaTypes();

}  // namespace tolvan::fundamentals

Q_DECLARE_METATYPE(Poco::JSON::Object)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(tolvan::fundamentals::StringMap)
Q_DECLARE_METATYPE(tolvan::fundamentals::Optional<QString>)
Q_DECLARE_METATYPE(tolvan::fundamentals::ReturnCode)
Q_DECLARE_METATYPE(tolvan::fundamentals::chrono_algorithms::EpochTimePoint)
Q_DECLARE_METATYPE(tolvan::fundamentals::SupportedPlatform)
