#pragma once

#include "fundamentals/ToString.h"

#include <fmt/core.h>

#include <iosfwd>
#include <string>
#include <type_traits>

// Why an operation of another platform failed: one enumeration per operation, numbered from 0 without
// gaps. The names are data for pages and logs: some families are lower camel case, one name has
// blanks. toString and operator<< give the names; the fmt form writes the number only, so log lines
// built with fmt show numbers.
namespace tolvan::external_platforms_fundamentals {

// Logging in failed.
enum class PlatformLoginErrorReason : int {
    InvalidCredentials = 0,
    InvalidStep = 1,
    InvalidArgument = 2,
    MissingCredentials = 3,
    NetworkError = 4,
    ProtocolError = 5,
    ServiceNotAvailable = 6,
    ServiceTimeout = 7,
    Expired = 8,
    TemporaryBlocked = 9,
    Banned = 10,
    AccessDenied = 11,
    RemoteError = 12,
    ExternalServiceError = 13,
    AbortedByUser = 14,
    UnknownError = 15,
};

// Refreshing stored login credentials failed.
enum class PlatformLoginCredentialsRefreshErrorReason : int {
    ServiceNotAvailable = 0,
    ServiceTimeout = 1,
    AccessDenied = 2,
    NetworkError = 3,
    UnknownError = 4,
};

// Sending a chat message failed.
enum class PlatformChatSendMessageErrorReason : int {
    UnknownError = 0,
    TooManyMessagesSent = 1,
    Timeout = 2,
    Aborted = 3,
};

// Marking a room as read failed.
enum class PlatformChatMarkAsReadErrorReason : int {
    UnknownError = 0,
    IncoherentLastMessageId = 1,
    Timeout = 2,
    Aborted = 3,
};

// Importing the chat rooms failed.
enum class PlatformChatImportRoomsErrorReason : int {
    UnknownError = 0,
    Timeout = 1,
    Aborted = 2,
};

// Importing a room's history failed.
enum class PlatformChatImportRoomHistoryErrorReason : int {
    UnknownError = 0,
    Timeout = 1,
    Aborted = 2,
    MessageNotFound = 3,
};

// Starting the achievements import failed.
enum class PlatformAchievementsStartImportErrorReason : int {
    UnknownError = 0,
    ImportInProgress = 1,
    NetworkError = 2,
    BackendError = 3,
    BackendTooManyRequests = 4,
    BackendUnknownResponse = 5,
};

// Importing achievements failed.
enum class PlatformAchievementsImportErrorReason : int {
    Unknown = 0,
    Timeout = 1,
    Aborted = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Starting the game-time import failed.
enum class PlatformStartGameTimeImportErrorReason : int {
    UnknownError = 0,
    ImportInProgress = 1,
    NetworkError = 2,
    BackendError = 3,
    BackendTooManyRequests = 4,
    BackendUnknownResponse = 5,
};

// Importing game time failed.
enum class PlatformGameTimeImportErrorReason : int {
    UnknownError = 0,
    Timeout = 1,
    Aborted = 2,
    NetworkError = 3,
    BackendError = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Starting the library-settings import failed.
enum class PlatformStartGameLibrarySettingsImportErrorReason : int {
    UnknownError = 0,
    ImportInProgress = 1,
    NetworkError = 2,
    BackendError = 3,
    BackendTooManyRequests = 4,
    BackendUnknownResponse = 5,
    Aborted = 6,
    Timeout = 7,
};

// Importing a game's library settings failed.
enum class PlatformGameLibrarySettingsImportErrorReason : int {
    UnknownError = 0,
    Timeout = 1,
    Aborted = 2,
    NetworkError = 3,
    BackendError = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Importing owned games failed.
enum class PlatformOwnedGamesImportErrorReason : int {
    UnknownError = 0,
    AuthenticationRequiredError = 1,
    Timeout = 2,
    Aborted = 3,
    NetworkError = 4,
    BackendError = 5,
    BackendTooManyRequests = 6,
    BackendUnknownResponse = 7,
};

// Importing installed games failed.
enum class PlatformLocalGamesImportErrorReason : int {
    UnknownError = 0,
    Timeout = 1,
    Aborted = 2,
    FailedParsingManifest = 3,
};

// Starting the local-size import failed.
enum class PlatformStartLocalSizeImportErrorReason : int {
    UnknownError = 0,
    ImportInProgress = 1,
    NetworkError = 2,
    BackendError = 3,
    BackendTooManyRequests = 4,
    BackendUnknownResponse = 5,
    FailedParsingManifest = 6,
    Aborted = 7,
    Timeout = 8,
};

// Importing a game's local size failed.
enum class PlatformLocalSizeImportErrorReason : int {
    Unknown = 0,
    Timeout = 1,
    Aborted = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
    ManifestParsingFailure = 7,
};

// Starting the OS-compatibility import failed.
enum class PlatformStartOsCompatibilityImportErrorReason : int {
    UnknownError = 0,
    ImportInProgress = 1,
    NetworkError = 2,
    BackendError = 3,
    BackendTooManyRequests = 4,
    BackendUnknownResponse = 5,
    Aborted = 6,
    Timeout = 7,
};

// Importing a game's OS compatibility failed.
enum class PlatformOsCompatibilityImportErrorReason : int {
    Unknown = 0,
    Timeout = 1,
    Aborted = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Starting the presence import failed.
enum class PlatformStartPresenceImportErrorReason : int {
    UnknownError = 0,
    ImportInProgress = 1,
    NetworkError = 2,
    BackendError = 3,
    BackendTooManyRequests = 4,
    BackendUnknownResponse = 5,
};

// Importing a user's presence failed.
enum class PlatformPresenceImportErrorReason : int {
    Unknown = 0,
    Aborted = 1,
    Timeout = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Importing subscriptions failed.
enum class PlatformSubscriptionsImportErrorReason : int {
    Unknown = 0,
    Timeout = 1,
    Aborted = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Starting the subscription-games import failed.
enum class PlatformStartSubscriptionGamesImportErrorReason : int {
    UnknownError = 0,
    ImportInProgress = 1,
    NetworkError = 2,
    BackendError = 3,
    BackendTooManyRequests = 4,
    BackendUnknownResponse = 5,
    Aborted = 6,
    Timeout = 7,
};

// Importing a subscription's games failed.
enum class PlatformSubscriptionGamesImportErrorReason : int {
    Unknown = 0,
    Timeout = 1,
    Aborted = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Importing user information failed.
enum class PlatformUsersImportErrorReason : int {
    Unknown = 0,
    Timeout = 1,
    Aborted = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// Importing friends failed.
enum class PlatformFriendsImportErrorReason : int {
    Unknown = 0,
    Aborted = 1,
    Timeout = 2,
    Network = 3,
    Backend = 4,
    BackendTooManyRequests = 5,
    BackendUnknownResponse = 6,
};

// The value of the name; any other text, the empty one included, is UnknownError. Never throws.
PlatformLoginErrorReason toPlatformLoginErrorReason(const std::string& name);
PlatformLoginCredentialsRefreshErrorReason toPlatformLoginCredentialsRefreshErrorReason(const std::string& name);

std::ostream& operator<<(std::ostream& stream, PlatformLoginErrorReason value);
std::ostream& operator<<(std::ostream& stream, PlatformLoginCredentialsRefreshErrorReason value);
std::ostream& operator<<(std::ostream& stream, const PlatformAchievementsStartImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformAchievementsImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformStartGameTimeImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformGameTimeImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformStartGameLibrarySettingsImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformGameLibrarySettingsImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformOwnedGamesImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformLocalGamesImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformStartLocalSizeImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformLocalSizeImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformStartOsCompatibilityImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformOsCompatibilityImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformStartPresenceImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformPresenceImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformSubscriptionsImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformStartSubscriptionGamesImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformSubscriptionGamesImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformUsersImportErrorReason& value);
std::ostream& operator<<(std::ostream& stream, const PlatformFriendsImportErrorReason& value);

// The reasons whose fmt form is their number.
template <typename E>
struct IsNumberFormattedReason : std::false_type {
};
template <>
struct IsNumberFormattedReason<PlatformAchievementsStartImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformAchievementsImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformStartGameTimeImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformGameTimeImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformStartGameLibrarySettingsImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformGameLibrarySettingsImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformOwnedGamesImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformLocalGamesImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformStartLocalSizeImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformLocalSizeImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformStartOsCompatibilityImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformOsCompatibilityImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformPresenceImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformSubscriptionsImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformStartSubscriptionGamesImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformSubscriptionGamesImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformUsersImportErrorReason> : std::true_type {
};
template <>
struct IsNumberFormattedReason<PlatformFriendsImportErrorReason> : std::true_type {
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::string_algorithms {
// The name of the table; a number that is no value throws std::logic_error "Unrecognised conversion
// of the strong enumeration type <type>(<number>) to its weak type mapping.".
template <>
std::string toString<external_platforms_fundamentals::PlatformLoginErrorReason>(
    const external_platforms_fundamentals::PlatformLoginErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason>(
    const external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformChatSendMessageErrorReason>(
    const external_platforms_fundamentals::PlatformChatSendMessageErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformChatMarkAsReadErrorReason>(
    const external_platforms_fundamentals::PlatformChatMarkAsReadErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason>(
    const external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformAchievementsImportErrorReason>(
    const external_platforms_fundamentals::PlatformAchievementsImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformGameTimeImportErrorReason>(
    const external_platforms_fundamentals::PlatformGameTimeImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason>(
    const external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformLocalGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformLocalGamesImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformStartLocalSizeImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartLocalSizeImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformLocalSizeImportErrorReason>(
    const external_platforms_fundamentals::PlatformLocalSizeImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformStartOsCompatibilityImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartOsCompatibilityImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformOsCompatibilityImportErrorReason>(
    const external_platforms_fundamentals::PlatformOsCompatibilityImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformStartPresenceImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartPresenceImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformPresenceImportErrorReason>(
    const external_platforms_fundamentals::PlatformPresenceImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason>(
    const external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason>(
    const external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformUsersImportErrorReason>(
    const external_platforms_fundamentals::PlatformUsersImportErrorReason& value);
template <>
std::string toString<external_platforms_fundamentals::PlatformFriendsImportErrorReason>(
    const external_platforms_fundamentals::PlatformFriendsImportErrorReason& value);
}  // namespace tolvan::fundamentals::string_algorithms

// The decimal number, for "{}" and "{:r}"; any other specification is a format error.
template <typename E>
requires tolvan::external_platforms_fundamentals::IsNumberFormattedReason<E>::value struct fmt::formatter<E, char> {
    constexpr auto parse(fmt::format_parse_context& context) -> fmt::format_parse_context::iterator
    {
        auto position = context.begin();
        if (position != context.end() && *position == 'r') {
            ++position;
        }
        if (position != context.end() && *position != '}') {
            context.on_error("Unknown enum format specifier");
        }
        return position;
    }

    template <typename Context>
    auto format(const E& value, Context& context) const -> decltype(context.out())
    {
        return fmt::format_to(context.out(), "{}", static_cast<int>(value));
    }
};
