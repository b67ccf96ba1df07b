#include "frontend_communication/ApplyGameSettingsAction.h"
#include "frontend_communication/GameMessageHandler.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "frontend_communication/internals/GameCommandArguments.h"
#include "fundamentals/Language.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/PlayTaskType.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <typeinfo>
#include <utility>
#include <vector>

namespace tolvan::frontend_communication {

namespace {

using Err = error_handling::TracedError;
using PlayTasks = ApplyGameSettingsAction::PlayTasks;
constexpr std::string_view settingsContext = "ApplyGameSettings";

fundamentals::Optional<bool> settingsFlag(const Poco::JSON::Object& arguments, const std::string& member)
{
    if (!arguments.has(member)) {
        return fundamentals::nullOpt;
    }
    return json::extractField<bool, Err>(settingsContext, arguments, member);
}

// Absent: unchanged; null: cleared; else the text.
ApplyGameSettingsAction::Change<std::string> threeStateText(const Poco::JSON::Object& arguments,
                                                            const std::string& member)
{
    if (!arguments.has(member)) {
        return fundamentals::nullOpt;
    }
    return ApplyGameSettingsAction::Change<std::string>(
        json::extractOptionalField<std::string, Err>(settingsContext, arguments, member));
}

template <typename Expected>
void requireJsonType(const Poco::JSON::Object& task, const std::string& member, const char* typeName)
{
    if (!task.has(member) || task.get(member).type() != typeid(Expected)) {
        throw Err(fmt::format("The play task's '{}' is not a JSON {}. {}", member, typeName, settingsContext));
    }
}

sql_fundamentals::PlayTask settingsPlayTask(const Poco::JSON::Object& task, const fundamentals::GameReleaseKey& key,
                                            std::uint64_t userId)
{
    const auto order = json::extractField<std::uint32_t, Err>(settingsContext, task, "id");
    requireJsonType<std::string>(task, "type", "string");
    requireJsonType<bool>(task, "isPrimary", "boolean");
    const auto type = sql_fundamentals::toPlayTaskType(task.getValue<std::string>("type"));
    return sql_fundamentals::PlayTask(
        key, userId, order, json::extractOptionalField<std::string, Err>(settingsContext, task, "executablePath"),
        json::extractOptionalField<std::string, Err>(settingsContext, task, "commandLineArguments"),
        json::extractOptionalField<std::string, Err>(settingsContext, task, "label"), type,
        task.getValue<bool>("isPrimary"));
}

fundamentals::Optional<PlayTasks> settingsPlayTasks(const Poco::JSON::Object& arguments,
                                                    const fundamentals::GameReleaseKey& key, std::uint64_t userId)
{
    if (!arguments.has("playTasks")) {
        return fundamentals::nullOpt;
    }
    const Poco::JSON::Array::Ptr elements = arguments.getArray("playTasks");
    if (elements.isNull()) {
        throw Err("JSON does not contain 'playTasks' array.");
    }
    PlayTasks tasks;
    for (std::size_t index = 0; index < elements->size(); ++index) {
        const Poco::JSON::Object::Ptr task = elements->getObject(static_cast<unsigned int>(index));
        if (task.isNull()) {
            throw Err(fmt::format("The play task {} is not a JSON object. {}", index, settingsContext));
        }
        // The first task of an id wins: the set keeps what it holds.
        tasks.insert(settingsPlayTask(*task, key, userId));
    }
    return tasks;
}

// The store game's fields in the order the page's settings are read; the play tasks were read
// before the platform was known.
void fillStoreGameSettings(ApplyGameSettingsAction::Builder& builder, const Poco::JSON::Object& object,
                           fundamentals::Optional<bool> playTasksEnabled, fundamentals::Optional<PlayTasks> playTasks)
{
    ApplyGameSettingsAction::Change<std::uint64_t> buildId;
    if (const auto text = threeStateText(object, "buildId"); text.hasValue()) {
        buildId = text->hasValue() ? fundamentals::Optional<std::uint64_t>(internals::decimalBuildId(**text))
                                   : fundamentals::Optional<std::uint64_t>();
    }
    builder.setBuildId(std::move(buildId))
        .setBranch(threeStateText(object, "branch"))
        .setBranchPassword(threeStateText(object, "branchPassword"))
        .setOverlayEnabled(settingsFlag(object, "overlayEnabled"))
        .setCloudStorageEnabled(settingsFlag(object, "cloudStorageEnabled"))
        .setAutoUpdatesEnabled(settingsFlag(object, "autoUpdatesEnabled"))
        .setPlayTasksEnabled(std::move(playTasksEnabled));
    if (object.has("language")) {
        builder.setLanguage(fundamentals::language::Language(
            json::extractField<std::string, Err>(settingsContext, object, "language")));
    }
    if (object.has("dlcs")) {
        std::vector<fundamentals::GameReleaseKey> dlcs;
        for (const auto& text : json::extractStrings(object, "dlcs")) {
            dlcs.emplace_back(text);
        }
        builder.setDlcs(std::move(dlcs));
    }
    builder.setPlayTasks(std::move(playTasks));
}

}  // namespace

void GameMessageHandler::onApplyGameSettings(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    internals::withBranchPasswordMasked(object, [&] {
        auto key = internals::plainReleaseKey(object, "gameReleaseKey");
        const std::uint64_t taskUserId = m_userIdProvider();
        auto playTasksEnabled = settingsFlag(object, "playTasksEnabled");
        auto playTasks = settingsPlayTasks(object, key, taskUserId);
        service_library::Logger::Debug("'ApplyGameSettings' command handling for game '{}'.", key.str());
        if (key.platform() != fundamentals::known_platform::Qov) {
            publishAction<external_platforms::ExternalApplyGameSettingsAction>(
                key, m_userIdProvider(), std::move(playTasksEnabled), std::move(playTasks));
            return;
        }
        auto builder = ApplyGameSettingsAction::newBuilder(key);
        builder.setUserId(m_userIdProvider());
        fillStoreGameSettings(builder, object, std::move(playTasksEnabled), std::move(playTasks));
        publishAction(std::make_unique<ApplyGameSettingsAction>(std::move(builder).build()));
    });
}

}  // namespace tolvan::frontend_communication
