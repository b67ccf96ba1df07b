#pragma once

#include <QSet>
#include <QString>

namespace tolvan::logging::obfuscation::internals {

// The one list of lower-case names that mark sensitive values, built on first use and kept until
// exit; read-only, so any thread may use it.
const QSet<QString>& sensitiveTokens();

}  // namespace tolvan::logging::obfuscation::internals
