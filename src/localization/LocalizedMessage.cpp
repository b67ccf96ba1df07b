#include "localization/LocalizedMessage.h"

#include <Poco/JSON/Object.h>

#include <sstream>

namespace tolvan::localization {

const LocalizedMessage LocalizedMessage::EmptyLocalizedMessage{std::string()};

LocalizedMessage::LocalizedMessage(const std::string& slug) : m_slug(slug) {}

LocalizedMessage& LocalizedMessage::withArgument(const std::string& name, const unsigned int& value)
{
    return withArgument(name, std::to_string(value));
}

LocalizedMessage& LocalizedMessage::withArgument(const std::string& name, const std::string& value)
{
    m_parameters.insert_or_assign(name, value);
    return *this;
}

Poco::JSON::Object::Ptr LocalizedMessage::toJson() const
{
    Poco::JSON::Object::Ptr message(new Poco::JSON::Object());
    message->set("slug", m_slug);
    Poco::JSON::Object::Ptr parameters(new Poco::JSON::Object());
    for (const auto& [name, value] : m_parameters) {
        parameters->set(name, value);
    }
    message->set("parameters", parameters);
    return message;
}

std::string LocalizedMessage::toJsonString() const
{
    std::ostringstream text;
    toJson()->stringify(text, 0);
    return text.str();
}

}  // namespace tolvan::localization
