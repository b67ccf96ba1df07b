/*
 * Defines the stream operators of the five metrics enumerations, each passing its value to the
 * shared enum_traits::writeTo, so the text comes from one common routine and a new enumeration
 * needs only its traits and another such forwarder.
 */
#include "fundamentals/MetricsEnumerations.h"

namespace tolvan::fundamentals::metrics {

std::ostream& operator<<(std::ostream& stream, const MetricsEventType& value)
{
    return enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const AuthorizationType& value)
{
    return enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const ClientLaunchType& value)
{
    return enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const ClientFocusTriggerType& value)
{
    return enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const UserActionType& value)
{
    return enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::fundamentals::metrics
