#include "external_platforms_fundamentals/ErrorReasons.h"

#include "fundamentals/EnumTraits.h"

#include <array>
#include <ostream>
#include <string_view>

namespace tolvan::external_platforms_fundamentals {
namespace {

template <typename E, std::size_t N>
std::string reasonName(const E& value, std::string_view typeName, const std::array<std::string_view, N>& names)
{
    const auto number = static_cast<int>(value);
    if (number < 0 || static_cast<std::size_t>(number) >= N) {
        fundamentals::enum_traits::internals::throwUnrecognisedEnumerator(typeName, static_cast<long long>(number));
    }
    return std::string(names[static_cast<std::size_t>(number)]);
}

template <typename E, std::size_t N>
E reasonFromName(const std::string& name, const std::array<std::string_view, N>& names, E fallback)
{
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == name) {
            return static_cast<E>(index);
        }
    }
    return fallback;
}

constexpr std::array<std::string_view, 16> namesLoginErrorReason = {"InvalidCredentials",
                                                                    "InvalidStep",
                                                                    "InvalidArgument",
                                                                    "MissingCredentials",
                                                                    "NetworkError",
                                                                    "ProtocolError",
                                                                    "ServiceNotAvailable",
                                                                    "ServiceTimeout",
                                                                    "Expired",
                                                                    "TemporaryBlocked",
                                                                    "Banned",
                                                                    "AccessDenied",
                                                                    "RemoteError",
                                                                    "ExternalServiceError",
                                                                    "AbortedByUser",
                                                                    "UnknownError"};
constexpr std::array<std::string_view, 5> namesLoginCredentialsRefreshErrorReason = {
    "ServiceNotAvailable", "ServiceTimeout", "AccessDenied", "NetworkError", "UnknownError"};
constexpr std::array<std::string_view, 4> namesChatSendMessageErrorReason = {"UnknownError", "TooManyMessagesSent",
                                                                             "Timeout", "Aborted"};
constexpr std::array<std::string_view, 4> namesChatMarkAsReadErrorReason = {"UnknownError", "IncoherentLastMessageId",
                                                                            "Timeout", "Aborted"};
constexpr std::array<std::string_view, 6> namesAchievementsStartImportErrorReason = {
    "UnknownError", "ImportInProgress",       "NetworkError",
    "BackendError", "BackendTooManyRequests", "BackendUnknownResponse"};
constexpr std::array<std::string_view, 7> namesAchievementsImportErrorReason = {
    "unknown", "timeout", "aborted", "network", "backend", "backendTooManyRequests", "backendUnknownResponse"};
constexpr std::array<std::string_view, 6> namesStartGameTimeImportErrorReason = {
    "UnknownError", "ImportInProgress",       "NetworkError",
    "BackendError", "BackendTooManyRequests", "BackendUnknownResponse"};
constexpr std::array<std::string_view, 7> namesGameTimeImportErrorReason = {
    "UnknownError",          "Timeout", "Aborted", "NetworkError", "BackendError", "BackendTooManyRequests",
    "BackendUnknownResponse"};
constexpr std::array<std::string_view, 8> namesStartGameLibrarySettingsImportErrorReason = {
    "UnknownError",           "ImportInProgress",       "NetworkError", "BackendError",
    "BackendTooManyRequests", "BackendUnknownResponse", "Aborted",      "Timeout"};
constexpr std::array<std::string_view, 7> namesGameLibrarySettingsImportErrorReason = {
    "UnknownError",          "Timeout", "Aborted", "NetworkError", "BackendError", "BackendTooManyRequests",
    "BackendUnknownResponse"};
constexpr std::array<std::string_view, 8> namesOwnedGamesImportErrorReason = {
    "UnknownError",           "AuthenticationRequiredError", "Timeout", "Aborted", "NetworkError", "BackendError",
    "BackendTooManyRequests", "BackendUnknownResponse"};
constexpr std::array<std::string_view, 4> namesLocalGamesImportErrorReason = {"UnknownError", "Timeout", "Aborted",
                                                                              "FailedParsingManifest"};
constexpr std::array<std::string_view, 9> namesStartLocalSizeImportErrorReason = {
    "UnknownError",           "ImportInProgress",      "NetworkError", "BackendError", "BackendTooManyRequests",
    "BackendUnknownResponse", "FailedParsingManifest", "Aborted",      "Timeout"};
constexpr std::array<std::string_view, 8> namesLocalSizeImportErrorReason = {"unknown",
                                                                             "timeout",
                                                                             "aborted",
                                                                             "network",
                                                                             "backend",
                                                                             "backendTooManyRequests",
                                                                             "backendUnknownResponse",
                                                                             "manifest parsing failure"};
constexpr std::array<std::string_view, 8> namesStartOsCompatibilityImportErrorReason = {
    "UnknownError",           "ImportInProgress",       "NetworkError", "BackendError",
    "BackendTooManyRequests", "BackendUnknownResponse", "Aborted",      "Timeout"};
constexpr std::array<std::string_view, 7> namesOsCompatibilityImportErrorReason = {
    "unknown", "timeout", "aborted", "network", "backend", "backendTooManyRequests", "backendUnknownResponse"};
constexpr std::array<std::string_view, 6> namesStartPresenceImportErrorReason = {
    "UnknownError", "ImportInProgress",       "NetworkError",
    "BackendError", "BackendTooManyRequests", "BackendUnknownResponse"};
constexpr std::array<std::string_view, 7> namesPresenceImportErrorReason = {
    "unknown", "aborted", "timeout", "network", "backend", "backendTooManyRequests", "backendUnknownResponse"};
constexpr std::array<std::string_view, 7> namesSubscriptionsImportErrorReason = {
    "unknown", "timeout", "aborted", "network", "backend", "backendTooManyRequests", "backendUnknownResponse"};
constexpr std::array<std::string_view, 8> namesStartSubscriptionGamesImportErrorReason = {
    "UnknownError",           "ImportInProgress",       "NetworkError", "BackendError",
    "BackendTooManyRequests", "BackendUnknownResponse", "Aborted",      "Timeout"};
constexpr std::array<std::string_view, 7> namesSubscriptionGamesImportErrorReason = {
    "unknown", "timeout", "aborted", "network", "backend", "backendTooManyRequests", "backendUnknownResponse"};
constexpr std::array<std::string_view, 7> namesUsersImportErrorReason = {
    "unknown", "timeout", "aborted", "network", "backend", "backendTooManyRequests", "backendUnknownResponse"};
constexpr std::array<std::string_view, 7> namesFriendsImportErrorReason = {
    "unknown", "aborted", "timeout", "network", "backend", "backendTooManyRequests", "backendUnknownResponse"};

}  // namespace

PlatformLoginErrorReason toPlatformLoginErrorReason(const std::string& name)
{
    return reasonFromName(name, namesLoginErrorReason, PlatformLoginErrorReason::UnknownError);
}

PlatformLoginCredentialsRefreshErrorReason toPlatformLoginCredentialsRefreshErrorReason(const std::string& name)
{
    return reasonFromName(name, namesLoginCredentialsRefreshErrorReason,
                          PlatformLoginCredentialsRefreshErrorReason::UnknownError);
}

std::ostream& operator<<(std::ostream& stream, PlatformLoginErrorReason value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, PlatformLoginCredentialsRefreshErrorReason value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformAchievementsStartImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformAchievementsImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformStartGameTimeImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformGameTimeImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformStartGameLibrarySettingsImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformGameLibrarySettingsImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformOwnedGamesImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformLocalGamesImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformStartLocalSizeImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformLocalSizeImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformStartOsCompatibilityImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformOsCompatibilityImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformStartPresenceImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformPresenceImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformSubscriptionsImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformStartSubscriptionGamesImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformSubscriptionGamesImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformUsersImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

std::ostream& operator<<(std::ostream& stream, const PlatformFriendsImportErrorReason& value)
{
    return stream << fundamentals::string_algorithms::toString(value);
}

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::string_algorithms {

template <>
std::string toString<external_platforms_fundamentals::PlatformLoginErrorReason>(
    const external_platforms_fundamentals::PlatformLoginErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(value, "PlatformLoginErrorReason",
                                                       external_platforms_fundamentals::namesLoginErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason>(
    const external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformLoginCredentialsRefreshErrorReason",
        external_platforms_fundamentals::namesLoginCredentialsRefreshErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformChatSendMessageErrorReason>(
    const external_platforms_fundamentals::PlatformChatSendMessageErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformChatSendMessageErrorReason", external_platforms_fundamentals::namesChatSendMessageErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformChatMarkAsReadErrorReason>(
    const external_platforms_fundamentals::PlatformChatMarkAsReadErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(value, "PlatformChatMarkAsReadErrorReason",
                                                       external_platforms_fundamentals::namesChatMarkAsReadErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason>(
    const external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformAchievementsStartImportErrorReason",
        external_platforms_fundamentals::namesAchievementsStartImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformAchievementsImportErrorReason>(
    const external_platforms_fundamentals::PlatformAchievementsImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformAchievementsImportErrorReason",
        external_platforms_fundamentals::namesAchievementsImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformStartGameTimeImportErrorReason",
        external_platforms_fundamentals::namesStartGameTimeImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformGameTimeImportErrorReason>(
    const external_platforms_fundamentals::PlatformGameTimeImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(value, "PlatformGameTimeImportErrorReason",
                                                       external_platforms_fundamentals::namesGameTimeImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformStartGameLibrarySettingsImportErrorReason",
        external_platforms_fundamentals::namesStartGameLibrarySettingsImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason>(
    const external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformGameLibrarySettingsImportErrorReason",
        external_platforms_fundamentals::namesGameLibrarySettingsImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformOwnedGamesImportErrorReason",
        external_platforms_fundamentals::namesOwnedGamesImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformLocalGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformLocalGamesImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformLocalGamesImportErrorReason",
        external_platforms_fundamentals::namesLocalGamesImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformStartLocalSizeImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartLocalSizeImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformStartLocalSizeImportErrorReason",
        external_platforms_fundamentals::namesStartLocalSizeImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformLocalSizeImportErrorReason>(
    const external_platforms_fundamentals::PlatformLocalSizeImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformLocalSizeImportErrorReason", external_platforms_fundamentals::namesLocalSizeImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformStartOsCompatibilityImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartOsCompatibilityImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformStartOsCompatibilityImportErrorReason",
        external_platforms_fundamentals::namesStartOsCompatibilityImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformOsCompatibilityImportErrorReason>(
    const external_platforms_fundamentals::PlatformOsCompatibilityImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformOsCompatibilityImportErrorReason",
        external_platforms_fundamentals::namesOsCompatibilityImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformStartPresenceImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartPresenceImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformStartPresenceImportErrorReason",
        external_platforms_fundamentals::namesStartPresenceImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformPresenceImportErrorReason>(
    const external_platforms_fundamentals::PlatformPresenceImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(value, "PlatformPresenceImportErrorReason",
                                                       external_platforms_fundamentals::namesPresenceImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason>(
    const external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformSubscriptionsImportErrorReason",
        external_platforms_fundamentals::namesSubscriptionsImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformStartSubscriptionGamesImportErrorReason",
        external_platforms_fundamentals::namesStartSubscriptionGamesImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(
        value, "PlatformSubscriptionGamesImportErrorReason",
        external_platforms_fundamentals::namesSubscriptionGamesImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformUsersImportErrorReason>(
    const external_platforms_fundamentals::PlatformUsersImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(value, "PlatformUsersImportErrorReason",
                                                       external_platforms_fundamentals::namesUsersImportErrorReason);
}

template <>
std::string toString<external_platforms_fundamentals::PlatformFriendsImportErrorReason>(
    const external_platforms_fundamentals::PlatformFriendsImportErrorReason& value)
{
    return external_platforms_fundamentals::reasonName(value, "PlatformFriendsImportErrorReason",
                                                       external_platforms_fundamentals::namesFriendsImportErrorReason);
}

}  // namespace tolvan::fundamentals::string_algorithms
