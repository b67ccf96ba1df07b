/*
 * Parses the JSON texts of two per-platform settings into maps and finds what changed between an
 * old and a new text. Both comparisons parse the two texts in full and hand the maps to
 * mapDifference, together with a value that stands for an entry the new map lacks. Parse errors
 * are thrown to the caller, so a comparison gives either a whole result or none.
 */
#include "preferences/PlatformSettings.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <fmt/format.h>

namespace tolvan::preferences {
namespace {

using service_library::Logger;

// Stands for a subscription that the new text no longer has, so that a plain map difference can
// report removals. It must stay different from every real visibility text, because the two could
// not be told apart afterwards.
constexpr const char* removedVisibilityMarker = "----";

CloseExternalClientSettings parseCloseExternalClientSettings(const std::string& text)
{
    const auto object = json::Object::parse(text);
    if (!object.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Failed to deserialize close external client setting, raw value: {}.", text));
    }
    CloseExternalClientSettings settings;
    for (const auto& name : object->keys()) {
        const fundamentals::SupportedPlatform platform(name);
        // The name is checked before the value is read, so a value of the wrong kind under an
        // unknown name is skipped and does not throw.
        if (fundamentals::isValidExternalPlatform(platform)) {
            settings.emplace(platform, object->get<bool>(name, "Close external client"));
        }
    }
    return settings;
}

json::Object parseSubscriptionVisibilityObject(const std::string& text)
{
    auto object = json::Object::parse(text);
    if (!object.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Failed to deserialize subscription visibility setting value: {}", text));
    }
    return std::move(*object);
}

SubscriptionVisibility readPlatformVisibility(const json::Object& root, const std::string& name)
{
    const auto& member = root.underlying().get(name);
    // The type is compared first because extract throws Poco's own error on another type; this way
    // the message names the platform and shows the whole text.
    if (member.type() != typeid(Poco::JSON::Object::Ptr) || member.extract<Poco::JSON::Object::Ptr>().isNull()) {
        throw error_handling::TracedError(fmt::format(
            "Subscription visibility setting for platform '{}' is not an object: {}", name, root.stringify()));
    }
    return root.get<SubscriptionVisibility>(name, "Subscription visibility");
}

}  // namespace

CloseExternalClientSettings closeExternalClientChanges(const std::string& oldText, const std::string& newText)
{
    return fundamentals::container_algorithms::mapDifference(parseCloseExternalClientSettings(oldText),
                                                             parseCloseExternalClientSettings(newText), false);
}

SubscriptionVisibilitySettings parseSubscriptionVisibility(const std::string& text)
{
    const json::Object root = parseSubscriptionVisibilityObject(text);
    SubscriptionVisibilitySettings settings;
    for (const auto& name : root.keys()) {
        settings.emplace(fundamentals::SupportedPlatform(name), readPlatformVisibility(root, name));
    }
    return settings;
}

SubscriptionVisibility parseSubscriptionVisibility(const std::string& text,
                                                   const fundamentals::SupportedPlatform& platform)
{
    const json::Object root = parseSubscriptionVisibilityObject(text);
    // The platform's formatted name is the key. Only that member is read, so a malformed entry of
    // another platform does not matter here, while the overload above throws on it.
    const std::string name = fmt::format("{}", platform);
    if (!root.has(name)) {
        Logger::Debug("Subscription visibility setting for platform '{}' doesn't exist. Returning empty setting.",
                      name);
        return {};
    }
    return readPlatformVisibility(root, name);
}

SubscriptionVisibilityChanges subscriptionVisibilityChanges(const std::string& oldText, const std::string& newText)
{
    const SubscriptionVisibilitySettings before = parseSubscriptionVisibility(oldText);
    const SubscriptionVisibilitySettings after = parseSubscriptionVisibility(newText);
    SubscriptionVisibilityChanges changes;
    const auto changedPlatforms = fundamentals::container_algorithms::mapDifference(before, after, {});
    for (const auto& [platform, visibility] : changedPlatforms) {
        const auto previous = before.find(platform);
        // An empty map means the platform is gone from the new text or has nothing left in it, and
        // a missing previous entry means it was just added. Neither is reported.
        if (visibility.empty() || previous == before.end()) {
            continue;
        }
        const auto changed =
            fundamentals::container_algorithms::mapDifference(previous->second, visibility, removedVisibilityMarker);
        for (const auto& [subscription, value] : changed) {
            // Turns the marker back into an empty value. With {"a": "x", "b": "y"} before and
            // {"a": "z"} after, the result holds "z" for a and an empty Optional for b.
            if (value == removedVisibilityMarker) {
                changes[platform][subscription] = fundamentals::nullOpt;
            } else {
                changes[platform][subscription] = value;
            }
        }
    }
    return changes;
}

}  // namespace tolvan::preferences
