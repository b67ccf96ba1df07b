#pragma once

#include <Poco/SharedPtr.h>

#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::ui::internals {

// The command's "Arguments" object; a command that needs it and came without throws a null-pointer
// error, which the dispatcher logs for that command alone.
const Poco::JSON::Object& requiredPageArguments(const Poco::SharedPtr<Poco::JSON::Object>& arguments,
                                                const std::string& command);

// A "GameId" as text: a JSON number is taken as its decimal text.
std::string pageGameIdText(const Poco::JSON::Object& arguments);

}  // namespace tolvan::ui::internals
