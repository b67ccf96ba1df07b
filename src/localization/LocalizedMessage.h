#pragma once

#include <Poco/SharedPtr.h>

#include <map>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::localization {

// A translation key (slug) with named text arguments that the pages translate themselves. A plain
// value that one thread builds and hands on.
class LocalizedMessage {
public:
    static const LocalizedMessage EmptyLocalizedMessage;

    explicit LocalizedMessage(const std::string& slug);

    // Add the argument, or replace the value of the argument of that name; numbers travel as text.
    LocalizedMessage& withArgument(const std::string& name, const unsigned int& value);
    LocalizedMessage& withArgument(const std::string& name, const std::string& value);

    // True when the slug is empty, whatever the arguments.
    bool empty() const { return m_slug.empty(); }

    const std::string& slug() const { return m_slug; }
    const std::map<std::string, std::string>& parameters() const { return m_parameters; }

    // {"parameters": {name: text, ...}, "slug": slug}
    Poco::SharedPtr<Poco::JSON::Object> toJson() const;
    std::string toJsonString() const;

private:
    std::string m_slug;
    std::map<std::string, std::string> m_parameters;
};

}  // namespace tolvan::localization
