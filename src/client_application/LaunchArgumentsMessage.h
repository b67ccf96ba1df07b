#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::client_application {

// The bytes of one hand-off of an argument list to the running instance's socket: the count of
// arguments, then each argument's length and bytes, the numbers 32-bit in the machine's order
// (both ends run on one machine). Header only, so that programs outside the client can speak it.
inline std::string encodeLaunchArgumentsMessage(const std::vector<std::string>& arguments)
{
    std::string message;
    const auto appendNumber = [&message](std::uint32_t number) {
        message.append(reinterpret_cast<const char*>(&number), sizeof(number));
    };
    appendNumber(static_cast<std::uint32_t>(arguments.size()));
    for (const auto& argument : arguments) {
        appendNumber(static_cast<std::uint32_t>(argument.size()));
        message += argument;
    }
    return message;
}

}  // namespace tolvan::client_application
