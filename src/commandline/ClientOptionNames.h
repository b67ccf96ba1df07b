#pragma once

#include <string_view>

namespace tolvan::commandline {

// The option texts of the client's own options (those of the self-update are in CmdlineOptions.h).
namespace client_option_names {
inline constexpr std::string_view gameId = "gameId";
inline constexpr std::string_view command = "command";
inline constexpr std::string_view showView = "showView";
inline constexpr std::string_view showWindow = "showWindow";
inline constexpr std::string_view hideWindow = "hideWindow";
inline constexpr std::string_view runWithoutUpdating = "runWithoutUpdating";
inline constexpr std::string_view cefLogging = "cefLogging";
inline constexpr std::string_view debugLaunch = "debugLaunch";
inline constexpr std::string_view elevated = "elevated";
inline constexpr std::string_view deelevated = "deelevated";
inline constexpr std::string_view gameParameters = "gameParameters";
inline constexpr std::string_view gamePath = "path";
inline constexpr std::string_view communicationServicePathHint = "comServPathHint";
inline constexpr std::string_view singleGameMode = "singleGameMode";
inline constexpr std::string_view cleanUp = "cleanup";
inline constexpr std::string_view firstRun = "firstRun";
inline constexpr std::string_view urlProtocol = "urlProtocol";
inline constexpr std::string_view loginUser = "loginUser";
// The file that holds the refresh token, or "-" for the standard input: the token itself never
// stands on a command line.
inline constexpr std::string_view refreshTokenFile = "refreshTokenFile";
inline constexpr std::string_view force = "force";
inline constexpr std::string_view installDir = "installDir";
inline constexpr std::string_view language = "language";
inline constexpr std::string_view gameName = "gameName";
inline constexpr std::string_view clientLanguage = "clientLanguage";
inline constexpr std::string_view showLoginPopup = "showLoginPopup";
inline constexpr std::string_view dlcId = "dlcId";
inline constexpr std::string_view buildId = "buildId";
inline constexpr std::string_view branch = "branch";
inline constexpr std::string_view branchPassword = "branchPassword";
inline constexpr std::string_view progressPercentage = "progress";
inline constexpr std::string_view migrateDataFrom = "migrateDataFrom";
inline constexpr std::string_view mailRuAuthCode = "mailRuAuthCode";
inline constexpr std::string_view enablePreviewUpdates = "enablePreviewUpdates";
inline constexpr std::string_view authMethod = "authMethod";
inline constexpr std::string_view payload = "payload";
inline constexpr std::string_view installerLaunch = "installerlaunch";
inline constexpr std::string_view waitUntilOtherInstanceCloses = "waitUntilOtherInstanceCloses";
inline constexpr std::string_view disableCompatibilityFlagsRemoval = "disableCompatibilityFlagsRemoval";
inline constexpr std::string_view installationSource = "installationSource";
inline constexpr std::string_view repositoryPath = "repositoryPath";
}  // namespace client_option_names

}  // namespace tolvan::commandline
