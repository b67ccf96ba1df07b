/*
 * Builds the start-up failure report by passing its base a fixed subtype and the caller's error
 * text.
 */
#include "preferences/PreferencesInitializationFailed.h"

namespace tolvan::preferences {

PreferencesInitializationFailed::PreferencesInitializationFailed(const std::string& errorMessage)
    : InitializationFailedType("preferences_initializaton_failed", fundamentals::nullOpt, errorMessage,
                               fundamentals::nullOpt)
{
}

}  // namespace tolvan::preferences
