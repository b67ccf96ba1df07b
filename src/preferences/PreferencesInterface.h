#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::fundamentals::language {
class Language;
}

namespace tolvan::preferences {

// The developer switch that the game runner asks, for components that see the preferences only
// through it. Thread-safe.
class DevPreferencesInterface {
public:
    virtual ~DevPreferencesInterface() = default;
    virtual bool enableCloudSavePushAtGameStartInSingleGameMode() const = 0;
};

// The few settings that some components see through an interface. Thread-safe.
class PreferencesInterface : public DevPreferencesInterface {
public:
    virtual std::string libraryPath() const = 0;
    virtual fundamentals::language::Language language() const = 0;
    virtual void setCampaignParamsForLogIn(const fundamentals::Optional<std::string>& params) = 0;
};

}  // namespace tolvan::preferences
