#pragma once

#include "problem_reports/InitializationFailedType.h"

#include <string>

namespace tolvan::preferences {

// The problem report start-up sends when the settings could not be initialised, with the text of
// the error: subtype "preferences_initializaton_failed", no return code, no process arguments.
class PreferencesInitializationFailed : public problem_reports::InitializationFailedType {
public:
    explicit PreferencesInitializationFailed(const std::string& errorMessage);
};

}  // namespace tolvan::preferences
