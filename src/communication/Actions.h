#pragma once

// The client's own actions (namespace tolvan::communication) and the records they carry. Light on
// purpose: Qt and Poco types appear only as forward declarations.

#include "authentication/OnlineState.h"
#include "client_base/FocusState.h"
#include "client_base/FolderType.h"
#include "communication/Action.h"
#include "communication/internals/ActionMacros.h"
#include "experiments/Experiment.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/MetricsEnumerations.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PlayTaskId.h"
#include "fundamentals/StoreType.h"
#include "fundamentals/StreamingPlatform.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/TrayState.h"
#include "fundamentals/Version.h"
#include "http/BytesPerSecond.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTime;

namespace Poco::JSON {
class Object;
}

namespace tolvan::communication {

using GameReleaseKeys = std::vector<fundamentals::GameReleaseKey>;
// Per platform, the subscriptions whose visibility changed and their new visibility (empty when the
// setting was removed).
using SubscriptionVisibilityChanges =
    std::map<fundamentals::SupportedPlatform, std::map<std::string, fundamentals::Optional<std::string>>>;

// A time of day as the settings keep it (a QTime, which may be invalid), without Qt in this header.
class TimeOfDay {
public:
    TimeOfDay(const QTime& time);  // NOLINT: converts implicitly on purpose
    [[nodiscard]] QTime time() const;
    operator QTime() const;  // NOLINT

    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;

private:
    // Milliseconds since midnight; -1 for an invalid time.
    int m_millisecondsOfDay;
};

// A JSON object owned by value: copies are deep, so no two actions share a nested object.
class JsonObjectValue {
public:
    JsonObjectValue();
    JsonObjectValue(const Poco::JSON::Object& object);  // NOLINT: converts implicitly on purpose
    JsonObjectValue(const JsonObjectValue& other);
    JsonObjectValue(JsonObjectValue&& other) noexcept;
    JsonObjectValue& operator=(const JsonObjectValue& other);
    JsonObjectValue& operator=(JsonObjectValue&& other) noexcept;
    ~JsonObjectValue();

    [[nodiscard]] const Poco::JSON::Object& object() const;
    // Compact JSON text.
    [[nodiscard]] std::string text() const;

private:
    std::unique_ptr<Poco::JSON::Object> m_object;
};

// One entry of the recently played list of the jump list.
struct RecentlyPlayedRelease {
    fundamentals::GameReleaseKey releaseKey;
    std::string title;
    fundamentals::Optional<std::string> iconFileUrl;

    friend bool operator==(const RecentlyPlayedRelease&, const RecentlyPlayedRelease&) = default;
};

// Progress of a scan for games to import.
enum class ScanAndImportState : std::int32_t {
    Started = 0,
    Aborted = 1,
    Success = 2,
    Error = 3,
};

// The remote configuration as received and the values read from it.
struct ClientRemoteConfiguration {
    std::string text;
    // Hours since a game was last played to the hours by which its automatic update is delayed.
    std::map<std::int64_t, std::int64_t> schedulingDelays;
    std::vector<experiments::Experiment> experiments;

    friend bool operator==(const ClientRemoteConfiguration&, const ClientRemoteConfiguration&) = default;
};

namespace internals {

// Actions that answer a page command: a handler that cannot serve the request names the command and
// repeats its arguments in a SendCommandErrorMessageAction.
class PreviewBuildCommand : public GameAction {
public:
    using GameAction::GameAction;
    static const std::string& frontendCommandName();
    // "gameReleaseKey", "buildId" (decimal text), "branch" and "branchPassword"; null when absent.
    Poco::JSON::Object frontendCommandArguments() const;
};

class PreviewBuildsListCommand : public GameAction {
public:
    using GameAction::GameAction;
    static const std::string& frontendCommandName();
    // "gameReleaseKey" and "branchPassword" (null when absent).
    Poco::JSON::Object frontendCommandArguments() const;
};

class RetrieveFriendsRecentPlaySessionsCommand : public Action {
public:
    static const std::string& frontendCommandName();
    // An empty object.
    Poco::JSON::Object frontendCommandArguments() const;
};

class SendGameUpdateStateChangedActionBase : public GameAction {
public:
    enum class GameUpdateState : std::int32_t {
        InProgress = 0,
        FinishedNoUpdate = 1,
        FinishedUpdateAvailable = 2,
        CheckFailed = 3,
    };
    using GameAction::GameAction;
};

class SelfUpdateStateChangedActionBase : public Action {
public:
    // The opposite order of GameUpdateState for values 1 and 2.
    enum class State : std::int32_t {
        InProgress = 0,
        FinishedUpdateAvailable = 1,
        FinishedNoUpdate = 2,
        CheckFailed = 3,
    };
};

}  // namespace internals
}  // namespace tolvan::communication

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<communication::ScanAndImportState> : ValueNameTable<communication::ScanAndImportState> {
    using E = communication::ScanAndImportState;
    static constexpr std::string_view typeName = "ScanAndImportState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Started, "started"}, {E::Aborted, "aborted"}, {E::Success, "success"}, {E::Error, "error"}};
};

template <>
struct EnumTraits<communication::internals::SendGameUpdateStateChangedActionBase::GameUpdateState>
    : ValueNameTable<communication::internals::SendGameUpdateStateChangedActionBase::GameUpdateState> {
    using E = communication::internals::SendGameUpdateStateChangedActionBase::GameUpdateState;
    static constexpr std::string_view typeName = "SendGameUpdateStateChangedAction::GameUpdateState";
    static constexpr ValueName<E> valueNames[] = {{E::InProgress, "inProgress"},
                                                  {E::FinishedNoUpdate, "finishedNoUpdate"},
                                                  {E::FinishedUpdateAvailable, "finishedUpdateAvailable"},
                                                  {E::CheckFailed, "checkFailed"}};
};

template <>
struct EnumTraits<communication::internals::SelfUpdateStateChangedActionBase::State>
    : ValueNameTable<communication::internals::SelfUpdateStateChangedActionBase::State> {
    using E = communication::internals::SelfUpdateStateChangedActionBase::State;
    static constexpr std::string_view typeName = "SelfUpdateStateChangedAction::State";
    static constexpr ValueName<E> valueNames[] = {{E::InProgress, "in_progress"},
                                                  {E::FinishedUpdateAvailable, "finished_update_available"},
                                                  {E::FinishedNoUpdate, "finished_no_update"},
                                                  {E::CheckFailed, "check_failed"}};
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::communication {

#define TOLVAN_ACTION TOLVAN_ACTION_DECLARATION
#define TOLVAN_GAME_ACTION TOLVAN_GAME_ACTION_DECLARATION
#include "communication/CommunicationActions.def"
#undef TOLVAN_ACTION
#undef TOLVAN_GAME_ACTION

// Equal when they concern the same platform, as the external-platform controllers compare the actions
// they hold back; no other field counts.
bool operator==(const QovLaunchGameAction& left, const QovLaunchGameAction& right);
bool operator==(const LaunchPlayTaskAction& left, const LaunchPlayTaskAction& right);

// Stream output of the records and enumerations (the value names).
std::ostream& operator<<(std::ostream& stream, const ScanAndImportState& state);
std::ostream& operator<<(std::ostream& stream, const RecentlyPlayedRelease& release);

}  // namespace tolvan::communication
