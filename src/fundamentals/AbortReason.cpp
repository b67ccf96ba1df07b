#include "fundamentals/AbortReason.h"

#include <fmt/format.h>

#include <ostream>
#include <stdexcept>

namespace tolvan::fundamentals {

namespace {

const char* valueName(const AbortReason& reason)
{
    switch (reason) {
    case AbortReason::None:
        return "None";
    case AbortReason::ClientShutdown:
        return "ClientShutdown";
    case AbortReason::UserRequestedSuspend:
        return "UserRequestedSuspend";
    case AbortReason::UserRequestedDelete:
        return "UserRequestedDelete";
    case AbortReason::AuthLost:
        return "AuthLost";
    case AbortReason::ProductUninstalled:
        return "ProductUninstalled";
    }
    throw std::logic_error(
        fmt::format("Unrecognised conversion of the strong enumeration type AbortReason({}) to its weak type mapping.",
                    static_cast<std::int32_t>(reason)));
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const AbortReason& reason)
{
    return stream << fmt::format("{}", reason);
}

}  // namespace tolvan::fundamentals

fmt::format_context::iterator
fmt::formatter<tolvan::fundamentals::AbortReason>::format(const tolvan::fundamentals::AbortReason& reason,
                                                          fmt::format_context& context) const
{
    return fmt::format_to(context.out(), "{}", tolvan::fundamentals::valueName(reason));
}
