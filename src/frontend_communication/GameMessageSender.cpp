#include "frontend_communication/GameMessageSender.h"

#include "communication/Actions.h"
#include "content_system/BuildPreviewActions.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "user_library/GamesRequestActions.h"
#include "user_library/PlayTaskActions.h"

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace tolvan::frontend_communication {

namespace {

using fundamentals::JsonMessageBuilder;
using service_library::Logger;
using service_message_interchange::CloudSyncContext;

// The quota dialog the pages show for the synchronisation's context; empty for the contexts in which
// no quota can be exceeded and for unknown ones, after a log line.
fundamentals::Optional<std::string> quotaExceededMessageName(CloudSyncContext context)
{
    const auto number = static_cast<long long>(context);
    switch (context) {
    case CloudSyncContext::GameStart:
        return std::string("CloudSyncQuotaExceededOnStartPlaying");
    case CloudSyncContext::GameEnd:
    case CloudSyncContext::Retry:
        return std::string("CloudSyncQuotaExceededOnStopPlaying");
    case CloudSyncContext::Uninstall:
        return std::string("CloudSyncQuotaExceededOnUninstall");
    case CloudSyncContext::Install:
    case CloudSyncContext::Repair:
    case CloudSyncContext::Periodic:
    case CloudSyncContext::Backup:
        Logger::Warning("Quota exceeded error should not happen for cloud sync context: {}", number);
        return {};
    }
    Logger::Error("Unrecognized cloud sync context: {}", number);
    return {};
}

// A message whose only argument is the game's release key under the given name.
std::string gameKeyMessage(const std::string& command, const std::string& member,
                           const fundamentals::GameReleaseKey& key)
{
    JsonMessageBuilder message;
    message.makeCommand(command).addStringProperty(member, key.str());
    return message.toString();
}

std::string productIdMessage(const std::string& command, const fundamentals::GameReleaseKey& key)
{
    JsonMessageBuilder message;
    message.makeCommand(command).addStringProperty("ProductId", key.platformProductId());
    return message.toString();
}

fundamentals::Optional<std::string> decimalText(const fundamentals::Optional<std::uint64_t>& number)
{
    return number.hasValue() ? fundamentals::Optional<std::string>(std::to_string(*number))
                             : fundamentals::Optional<std::string>();
}

}  // namespace

GameMessageSender::GameMessageSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

GameMessageSender::~GameMessageSender() = default;

void GameMessageSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void GameMessageSender::visit(const communication::ScanAndImportStateChangeAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("ScanAndImportStateChange").addStringProperty("state", fmt::format("{}", action.state()));
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const ShowGameViewAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("ShowGameView")
        .addStringProperty("GameReleaseKey", action.key().str())
        .addStringProperty("TabId", toString(action.tabId()));
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const service_message_interchange::ShowCloudSyncConflictAction& action)
{
    JsonMessageBuilder message;
    auto& arguments = message.makeCommand("CloudSyncConflict");
    arguments.addStringProperty("GameId", action.key().platformProductId());
    arguments.addStringProperty("GameIcon", std::string());
    arguments.addStringProperty("GameTitle", std::string());
    if (const auto& details = action.conflictDetails(); details.hasValue()) {
        arguments.addNumericUnsignedProperty("LocalModifiedDate", details->localTime);
        arguments.addNumericUnsignedProperty("CloudModifiedDate", details->remoteTime);
    } else {
        arguments.addNull("LocalModifiedDate");
        arguments.addNull("CloudModifiedDate");
    }
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const communication::SendCloudSyncFinishAction& action)
{
    m_messageSender.publishToJs(productIdMessage("CloudSyncFinished", action.key()));
}

void GameMessageSender::visit(const service_message_interchange::ShowCloudSyncQuotaExceededAction& action)
{
    const auto name = quotaExceededMessageName(action.context());
    if (!name.hasValue()) {
        return;
    }
    JsonMessageBuilder message;
    auto& arguments = message.makeCommand(*name);
    arguments.addStringProperty("gameId", action.key().platformProductId());
    arguments.addStringProperty("gameIcon", std::string());
    arguments.addStringProperty("gameTitle", std::string());
    const auto& lastSuccess = action.lastCloudSyncSuccess();
    arguments.addNullableNumericSignedProperty(
        "lastSuccessfulSyncDate",
        lastSuccess.hasValue()
            ? fundamentals::Optional<long long>(static_cast<long long>(lastSuccess->time_since_epoch().count()))
            : fundamentals::Optional<long long>());
    if (const auto& details = action.quotaExceededDetails(); details.hasValue()) {
        arguments.addNumericUnsignedProperty("cloudBytes", details->quota);
        arguments.addNumericUnsignedProperty("localBytes", details->quotaUsed + details->toUpload);
    } else {
        arguments.addNull("cloudBytes");
        arguments.addNull("localBytes");
    }
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const communication::SendCloudSyncUpdateAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("CloudSyncUpdate")
        .addStringProperty("ProductId", action.key().platformProductId())
        .addNumericUnsignedProperty("Progress", action.progress());
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const communication::ShowEulaScreenAction& action)
{
    m_messageSender.publishToJs(gameKeyMessage("OpenEulaScreen", "GameReleaseKey", action.key()));
}

void GameMessageSender::visit(const communication::ShowInstallationScreenAction& action)
{
    m_messageSender.publishToJs(gameKeyMessage("OpenInstallationScreen", "GameReleaseKey", action.key()));
}

void GameMessageSender::visit(const content_system::SendBuildPreviewDataAction& action)
{
    JsonMessageBuilder message;
    auto& arguments = message.makeCommand("BuildPreviewData");
    arguments.addStringProperty("gameReleaseKey", action.key().str());
    arguments.addNullableStringProperty("buildId", decimalText(action.buildId()));
    arguments.addNullableStringProperty("branch", action.branch());
    arguments.addNullableStringProperty("branchPassword", action.branchPassword());
    std::vector<std::string> languages;
    languages.reserve(action.availableLanguages().size());
    for (const auto& language : action.availableLanguages()) {
        languages.push_back(language.code());
    }
    arguments.addObject("availableLanguages")
        .addBoolProperty("inGame", action.inGameLanguages())
        .addStringArrayProperty("languages", languages);
    std::vector<std::string> dlcs;
    dlcs.reserve(action.dlcs().size());
    for (const auto& dlc : action.dlcs()) {
        dlcs.push_back(dlc.str());
    }
    arguments.addStringArrayProperty("dlcs", dlcs);
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const content_system::SendBuildsListPreviewDataAction& action)
{
    const content_system::BuildsList& list = action.buildsList();
    JsonMessageBuilder message;
    auto& arguments = message.makeCommand("BuildsListPreviewData");
    arguments.addStringProperty("gameReleaseKey", action.key().str());
    arguments.addNullableStringProperty("branchPassword", action.branchPassword());
    arguments.addBoolProperty("hasPrivateBranches", list.hasPrivateBranches());
    std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>> builds;
    builds.reserve(list.allBuilds().size());
    for (const auto& build : list.allBuilds()) {
        auto entry = std::make_shared<JsonMessageBuilder::JsonObject>();
        entry->addStringProperty("buildId", std::to_string(build.buildId));
        entry->addNullableStringProperty("branch", build.branch);
        if (build.datePublished.hasValue()) {
            // Whole seconds, the fraction dropped toward zero as the pages expect.
            const auto microseconds = build.datePublished->time_since_epoch().count();
            entry->addNumericUnsignedProperty("datePublished",
                                              static_cast<unsigned long long>(microseconds / 1'000'000));
        } else {
            entry->addNull("datePublished");
        }
        entry->addStringProperty("versionName", build.versionName);
        entry->addBoolProperty("isPublic", build.isPublic);
        builds.push_back(std::move(entry));
    }
    arguments.addArrayProperty("builds", builds);
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const communication::SendPrivateChannelPasswordStatusAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("PrivateChannelPasswordStatus")
        .addStringProperty("productId", action.key().platformProductId())
        .addStringProperty("status", action.status());
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const user_library::SendGamesDataForQueryAction& action)
{
    m_messageSender.publishToJs(user_library::gamesDataForQueryMessage(action));
}

void GameMessageSender::visit(const communication::SendGameSessionFinishedAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("GameSessionFinished")
        .addNumericSignedProperty("Minutes", action.duration())
        .addStringProperty("GameReleaseKey", action.key().str());
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const communication::SendGameSessionAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("GamePlayingState")
        .addStringProperty("GameReleaseKey", action.key().str())
        .addBoolProperty("State", action.started());
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const communication::SendGameUpdateStateChangedAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("GameUpdateStateChange")
        .addStringProperty("gameReleaseKey", action.key().str())
        .addStringProperty("state", fmt::format("{}", action.state()));
    m_messageSender.publishToJs(message.toString());
}

void GameMessageSender::visit(const user_library::SendGamesDataByIdAction& action)
{
    m_messageSender.publishToJs(user_library::gamesDataByIdMessage(action));
}

void GameMessageSender::visit(const user_library::ExecutableSelectedAction& action)
{
    JsonMessageBuilder message;
    message.makeCommand("ExecutableSelected")
        .addStringProperty("gameReleaseKey", action.key().str())
        .addNumericUnsignedProperty("playTaskId", action.playTaskId())
        .addNullableStringProperty("executablePath", action.executablePath());
    m_messageSender.publishToJs(message.toString());
}

}  // namespace tolvan::frontend_communication
