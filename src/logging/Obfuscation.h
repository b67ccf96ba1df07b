#pragma once

#include <string>
#include <string_view>

// Names that mark values which must never reach a log whole (tokens, passwords, e-mail addresses,
// client credentials). The tests change no text: a caller about to log a name/value pair or a text
// asks them and, on true, writes the masked form (string_algorithms::obfuscate) instead.
// Both tests fold case without the user's locale (a Turkish "I" still matches) and may run on
// any thread.
namespace tolvan::logging::obfuscation {

// True when the whole name, lower-cased, is one of the sensitive names ("Authorization",
// "PASSWORD" and "Client_Id" are; "refreshToken" and "user_email" are not).
bool isSensitiveProperty(std::string_view name);

// True when any sensitive name occurs anywhere in the lower-cased text ("countryCode",
// "X-Auth-Token" and "user_email" all do).
bool containsSensitiveToken(std::string_view text);

// The value as a log may show it next to its name: masked when the name is sensitive.
std::string maskSensitiveValue(std::string_view name, std::string_view value);

// The one form in which a secret (access or refresh token, authorization value, client secret,
// password) reaches a log or a text dump: at most its first 4 characters followed by "…". Short
// secrets show less, never more than a quarter of their bytes, and a character is never cut. An
// empty secret gives an empty text.
std::string maskSecret(std::string_view secret);

// The value as a log may show it next to its name: maskSecret of it when the name is sensitive.
std::string maskSecretValue(std::string_view name, std::string_view value);

// A message body as a log may show it: unchanged when no sensitive name occurs in it, else masked
// whole with maskSecret.
std::string maskSensitiveText(std::string_view text);

}  // namespace tolvan::logging::obfuscation
