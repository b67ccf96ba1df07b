#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <map>
#include <string>

// The JSON texts of two per-platform settings and the differences between two of their texts.
// Pure functions of their arguments; any thread.
namespace tolvan::preferences {

// "closeExternalClientAfterGameIsQuit": {"steam": true, ...}, whether another platform's own client
// is closed after one of its games quits.
using CloseExternalClientSettings = std::map<fundamentals::SupportedPlatform, bool>;

// "subscriptionVisibility_{user id}": per platform, subscription name to visibility text.
using SubscriptionVisibility = std::map<std::string, std::string>;
using SubscriptionVisibilitySettings = std::map<fundamentals::SupportedPlatform, SubscriptionVisibility>;
// Per platform, subscription name to its new visibility, or empty when the entry was removed.
using SubscriptionVisibilityChanges =
    std::map<fundamentals::SupportedPlatform, std::map<std::string, fundamentals::Optional<std::string>>>;

// The platforms whose flag differs between the texts, each with its flag in the new text (false when
// the new text lacks it). Members that are no valid external platform are ignored. A text that is no
// JSON object throws TracedError "Failed to deserialize close external client setting, raw value:
// {}."; a value that is no boolean throws the JSON layer's error.
CloseExternalClientSettings closeExternalClientChanges(const std::string& oldText, const std::string& newText);

// Every platform's visibility map. A text that is no JSON object throws TracedError "Failed to
// deserialize subscription visibility setting value: {}"; a platform member that is no object throws
// TracedError "Subscription visibility setting for platform '{}' is not an object: {}".
SubscriptionVisibilitySettings parseSubscriptionVisibility(const std::string& text);
// One platform's map; empty (with a debug line) when the text does not name the platform.
SubscriptionVisibility parseSubscriptionVisibility(const std::string& text,
                                                   const fundamentals::SupportedPlatform& platform);

// The changed subscriptions of the platforms present, with a non-empty map, in both texts.
SubscriptionVisibilityChanges subscriptionVisibilityChanges(const std::string& oldText, const std::string& newText);

}  // namespace tolvan::preferences
