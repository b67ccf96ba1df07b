#pragma once

#include <string>
#include <string_view>

// Names that mark values which must never reach a log whole (tokens, passwords, e-mail addresses,
// client credentials). The tests change no text: a caller about to log a name/value pair or a text
// asks them and, on true, writes the masked form (string_algorithms::obfuscate) instead.
// Both tests lower-case by the rules of the process's default locale and may run on any thread.
namespace tolvan::logging::obfuscation {

// True when the whole name, lower-cased, is one of the sensitive names ("Authorization",
// "PASSWORD" and "Client_Id" are; "refreshToken" and "user_email" are not).
bool isSensitiveProperty(std::string_view name);

// True when any sensitive name occurs anywhere in the lower-cased text ("countryCode",
// "X-Auth-Token" and "user_email" all do).
bool containsSensitiveToken(std::string_view text);

// The value as a log may show it next to its name: masked when the name is sensitive.
std::string maskSensitiveValue(std::string_view name, std::string_view value);

}  // namespace tolvan::logging::obfuscation
