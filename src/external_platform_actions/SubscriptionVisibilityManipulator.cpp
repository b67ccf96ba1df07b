#include "external_platform_actions/SubscriptionVisibilityManipulator.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ToString.h"
#include "preferences/PlatformSettings.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <exception>
#include <sstream>
#include <string>

namespace tolvan::external_platforms {

using service_library::Logger;

namespace {

// The stored settings as an object to change, or nothing when the text is no JSON object.
Poco::JSON::Object::Ptr subscriptionVisibilityObject(const std::string& text)
{
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(text);
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
            return parsed.extract<Poco::JSON::Object::Ptr>();
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::string subscriptionVisibilityText(const Poco::JSON::Object& object)
{
    std::ostringstream stream;
    Poco::JSON::Stringifier::condense(object, stream);
    return stream.str();
}

// The stored settings as an object to change: an empty one when nothing is stored, and also, after
// the Warning, when the stored text is no JSON object (the damaged text is then replaced).
Poco::JSON::Object::Ptr storedSubscriptionVisibilityObject(preferences::Preferences& preferences,
                                                           unsigned long long userId,
                                                           const fundamentals::SupportedPlatform& platform,
                                                           bool storing)
{
    const auto stored = preferences.subscriptionVisibility(userId);
    Poco::JSON::Object::Ptr root;
    if (stored.hasValue() && !stored->empty()) {
        root = subscriptionVisibilityObject(*stored);
        if (root.isNull() && storing) {
            Logger::Warning("Failed to deserialize subscription visibility setting value while storing settings for "
                            "platform '{}'. Will reset the settings. Value that failed deserialization: {}",
                            platform, *stored);
        } else if (root.isNull()) {
            Logger::Warning("Failed to deserialize subscription visibility setting value while resetting settings "
                            "for platform '{}'. Value that failed deserialization: {}",
                            platform, *stored);
        }
    }
    if (root.isNull()) {
        root = new Poco::JSON::Object;
    }
    return root;
}

}  // namespace

SubscriptionVisibilityManipulator::SubscriptionVisibilityManipulator(preferences::Preferences& preferences,
                                                                     unsigned long long userId)
    : m_preferences(preferences), m_userId(userId)
{
}

SubscriptionVisibilityManipulator::PlatformSubscriptionVisibility
SubscriptionVisibilityManipulator::platformSubscriptionVisibility(const fundamentals::SupportedPlatform& platform) const
{
    const auto stored = m_preferences.subscriptionVisibility(m_userId);
    if (!stored.hasValue() || stored->empty()) {
        return {};
    }
    preferences::SubscriptionVisibility texts;
    try {
        texts = preferences::parseSubscriptionVisibility(*stored, platform);
    } catch (const std::exception& error) {
        Logger::Warning("Ignoring damaged subscription visibility setting for platform '{}': {}", platform,
                        error_handling::shortErrorMessage(error));
        return {};
    }
    PlatformSubscriptionVisibility visibility;
    for (const auto& [name, text] : texts) {
        try {
            visibility.emplace(external_platforms_fundamentals::SubscriptionName(name), toSubscriptionVisibility(text));
        } catch (const std::exception& error) {
            Logger::Warning("Ignoring damaged subscription visibility setting for platform '{}': {}", platform,
                            error.what());
        }
    }
    return visibility;
}

void SubscriptionVisibilityManipulator::setSubscriptionVisibility(const fundamentals::SupportedPlatform& platform,
                                                                  const PlatformSubscriptionVisibility& visibility)
{
    Poco::JSON::Object::Ptr root = storedSubscriptionVisibilityObject(m_preferences, m_userId, platform, true);
    Poco::JSON::Object::Ptr platformObject(new Poco::JSON::Object);
    for (const auto& [name, setting] : visibility) {
        platformObject->set(name.str(), fundamentals::string_algorithms::toString(setting));
    }
    root->set(fmt::format("{}", platform), platformObject);
    m_preferences.setSubscriptionVisibility(m_userId, subscriptionVisibilityText(*root));
}

void SubscriptionVisibilityManipulator::removeVisibilitySetting(const fundamentals::SupportedPlatform& platform)
{
    Poco::JSON::Object::Ptr root = storedSubscriptionVisibilityObject(m_preferences, m_userId, platform, false);
    root->remove(fmt::format("{}", platform));
    m_preferences.setSubscriptionVisibility(m_userId, subscriptionVisibilityText(*root));
}

}  // namespace tolvan::external_platforms
