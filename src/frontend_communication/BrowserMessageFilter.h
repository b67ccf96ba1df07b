#pragma once

#include <string>
#include <tuple>

namespace tolvan::frontend_communication {

// Which page messages a callback takes: those whose "Command" is the name, for one product or, with
// an empty product, for any.
struct BrowserMessageFilter {
    std::string command;
    std::string productId;

    static BrowserMessageFilter ForCommand(const std::string& command) { return {command, {}}; }

    friend bool operator<(const BrowserMessageFilter& left, const BrowserMessageFilter& right)
    {
        return std::tie(left.command, left.productId) < std::tie(right.command, right.productId);
    }
    friend bool operator==(const BrowserMessageFilter&, const BrowserMessageFilter&) = default;
};

}  // namespace tolvan::frontend_communication
