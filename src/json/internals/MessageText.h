#pragma once

#include <string>
#include <string_view>

namespace Poco {
namespace Dynamic {
class Var;
}
namespace JSON {
class Array;
class Object;
}  // namespace JSON
}  // namespace Poco

// Texts of JSON content for error messages. Backend answers carry tokens and e-mail addresses and
// these errors are logged, so the values of sensitive member names are masked, and the text is
// capped so that one huge document does not flood a log line.
namespace tolvan::json::internals {

inline constexpr std::size_t maximalMessageTextLength = 4096;

// Compact JSON text of the object (or array), sensitive values masked.
std::string objectTextForMessage(const Poco::JSON::Object& object);
std::string arrayTextForMessage(const Poco::JSON::Array& array);
// JSON text of a value found under `name`; masked whole when the name is sensitive.
std::string valueTextForMessage(const Poco::Dynamic::Var& value, std::string_view name);

}  // namespace tolvan::json::internals
