#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Poco::JSON {
class Object;
}

// Texts of library service content for log lines and error texts. A library entry's certificate
// works like an access token, so its value never appears in them.
namespace tolvan::user_library::internals::library {

// The longest quote of a service answer in an error text.
inline constexpr std::size_t maximalBodyQuoteLength = 1024;

// The value that stands for a certificate.
std::string maskedCertificate(std::string_view certificate);

// A copy of the object in which every "certificate" value, at any depth, is masked.
Poco::JSON::Object withCertificatesMasked(const Poco::JSON::Object& object);

// A service answer as an error text may quote it: JSON is written compactly with every
// "certificate" value (and the values the JSON layer treats as sensitive) masked; a body that is
// no JSON is only cut. At most maximalBodyQuoteLength bytes, never cut inside a UTF-8 sequence.
std::string bodyQuoteForMessage(std::string_view body);

}  // namespace tolvan::user_library::internals::library
