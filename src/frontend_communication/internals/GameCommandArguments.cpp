#include "frontend_communication/internals/GameCommandArguments.h"

#include "error_handling/TracedError.h"

#include <Poco/Exception.h>

#include <charconv>

namespace tolvan::frontend_communication::internals {

fundamentals::GameReleaseKey plainReleaseKey(const Poco::JSON::Object& arguments, const std::string& member)
{
    return fundamentals::GameReleaseKey(arguments.get(member).convert<std::string>());
}

std::uint64_t decimalBuildId(const std::string& text)
{
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || last != end) {
        throw error_handling::TracedError("The build id '" + text + "' is not a decimal number of at most 64 bits.");
    }
    return value;
}

void withBranchPasswordMasked(const Poco::JSON::Object& arguments, const std::function<void()>& command)
{
    std::string password;
    if (arguments.has("branchPassword") && !arguments.isNull("branchPassword")) {
        password = arguments.get("branchPassword").toString();
    }
    const auto masked = [&password](std::string text) {
        if (password.empty()) {
            return text;
        }
        for (auto found = text.find(password); found != std::string::npos; found = text.find(password, found)) {
            text.replace(found, password.size(), "***");
            found += 3;
        }
        return text;
    };
    try {
        command();
    } catch (const error_handling::TracedError& error) {
        if (password.empty() || error.message().find(password) == std::string::npos) {
            throw;
        }
        throw error_handling::TracedError(masked(error.message()));
    } catch (const Poco::Exception& error) {
        if (password.empty() || error.displayText().find(password) == std::string::npos) {
            throw;
        }
        throw error_handling::TracedError(masked(error.displayText()));
    }
}

}  // namespace tolvan::frontend_communication::internals
