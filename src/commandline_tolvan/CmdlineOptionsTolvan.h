#pragma once

#include "commandline/ClientOptionNames.h"
#include "commandline/CmdlineOptions.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::commandline_tolvan {

// The option texts of the client's options (kept with the base's, where the secrecy of an argument
// is decided over every option the client knows).
namespace option_names = commandline::client_option_names;

// The values of the `command` option, compared after lower-casing.
namespace command_strings {
inline constexpr std::string_view installationScreen = "installationscreen";
inline constexpr std::string_view installed = "installed";
inline constexpr std::string_view installedDlc = "installeddlc";
inline constexpr std::string_view installGame = "installgame";
inline constexpr std::string_view launch = "launch";
inline constexpr std::string_view patchedExternally = "gamepatchedexternally";
inline constexpr std::string_view requestLimitedInstallation = "requestlimitedinstallation";
inline constexpr std::string_view runGame = "rungame";
inline constexpr std::string_view shutdown = "shutdown";
inline constexpr std::string_view uninstallComplete = "uninstallcomplete";
inline constexpr std::string_view uninstallStart = "uninstallstart";
inline constexpr std::string_view updateGame = "updategame";
inline constexpr std::string_view updateGameFromRepository = "updategamefromrepository";
}  // namespace command_strings

namespace auth_methods {
// The method of the installation screen when `authMethod` is absent.
inline constexpr std::string_view login = "login";
}  // namespace auth_methods

namespace installation_sources {
// Asks for the default installation source.
inline constexpr std::string_view useDefaultSource = "useDefault";
}  // namespace installation_sources

// The option set of the client: the self-update options of the base plus the client's own options
// and command values. `command` and `authMethod` are kept in lower case while the table keeps them
// as given; `loginUser` (a refresh token), `branchPassword` and `mailRuAuthCode` are secrets that
// only launch lists carry whole. Construction fails with the parser's own error,
// Poco::SyntaxException, naming the option and its value (escaped), on a `buildId` that is no
// number and on a `singleGameMode` value that is not UTF-8 or has a piece without a key, a value
// or "=". Long options may be abbreviated to a prefix that only one option has ("--sin" for
// "--singleGameMode"), as the option processor matches them; the table always holds full names.
// Movable; one thread at a time.
class CmdlineOptionsTolvan : public commandline::CmdlineOptions {
public:
    using Text = fundamentals::Optional<std::string>;

    explicit CmdlineOptionsTolvan(const std::vector<std::string>& arguments = {});
    ~CmdlineOptionsTolvan() override;
    CmdlineOptionsTolvan(CmdlineOptionsTolvan&& other) noexcept;
    CmdlineOptionsTolvan& operator=(CmdlineOptionsTolvan&& other) noexcept;

    // Programmatic setters, each recording its option as parsing it would.
    void setRunWithoutUpdating();
    void setMigrateDataFrom(const std::string& version);
    void setProductId(const std::string& productId);
    void setGamePath(const std::string& path);
    void setSingleGameModeArguments(const std::string& arguments);
    void setEnablePreviewUpdates();
    void setUrlProtocol(const std::string& command);
    void setElevated(bool elevated);
    void setCommand(const std::string& command);
    void setShowView(const std::string& view);
    void setShowWindow(const std::string& window);
    void setHideWindow(const std::string& window);
    void setWaitUntilOtherInstanceCloses();
    void setDisableCompatibilityFlagsRemoval();

    const Text& productId() const { return m_productId; }
    const Text& gameParameters() const { return m_gameParameters; }
    const Text& gamePath() const { return m_gamePath; }
    // Always absolute.
    const Text& communicationServicePathHint() const { return m_communicationServicePathHint; }
    // Lower case.
    const Text& command() const { return m_command; }
    const Text& showView() const { return m_showView; }
    const Text& showWindow() const { return m_showWindow; }
    const Text& hideWindow() const { return m_hideWindow; }
    const Text& refreshToken() const { return m_refreshToken; }
    // Where the refresh token is read from (`refreshTokenFile`): a file, or "-" for the standard
    // input (RefreshTokenSource.h). Only the start that stores the token reads it.
    const Text& refreshTokenFile() const { return m_refreshTokenFile; }
    // Whether the start gives a refresh token to store, on its command line or from a file.
    bool givesRefreshToken() const { return m_refreshToken.hasValue() || m_refreshTokenFile.hasValue(); }
    bool force() const { return m_force; }
    const Text& installDir() const { return m_installDir; }
    const Text& language() const { return m_language; }
    const Text& gameName() const { return m_gameName; }
    const Text& clientLanguage() const { return m_clientLanguage; }
    const fundamentals::Optional<std::vector<std::string>>& dlcIds() const { return m_dlcIds; }
    const fundamentals::Optional<std::uint64_t>& buildId() const { return m_buildId; }
    const Text& branch() const { return m_branch; }
    const Text& branchPassword() const { return m_branchPassword; }
    const Text& migrateDataFrom() const { return m_migrateDataFrom; }
    const Text& progress() const { return m_progress; }
    const Text& mailRuAuthCode() const { return m_mailRuAuthCode; }
    const fundamentals::Optional<std::map<std::string, std::string>>& singleGameModeArguments() const
    {
        return m_singleGameModeArguments;
    }
    // Lower case.
    const Text& authMethod() const { return m_authMethod; }
    bool enablePreviewUpdates() const { return m_enablePreviewUpdates; }
    const std::string& cefLogging() const { return m_cefLogging; }
    bool debugLaunch() const { return m_debugLaunch; }
    bool runWithoutUpdating() const { return m_runWithoutUpdating; }
    bool elevated() const { return m_elevated; }
    bool deelevated() const { return m_deelevated; }
    bool cleanUp() const { return m_cleanUp; }
    bool firstRun() const { return m_firstRun; }
    const std::string& urlProtocol() const { return m_urlProtocol; }
    bool showLoginPopup() const { return m_showLoginPopup; }
    const Text& payload() const { return m_payload; }
    bool installerLaunch() const { return m_installerLaunch; }
    bool waitUntilOtherInstanceCloses() const { return m_waitUntilOtherInstanceCloses; }
    bool disableCompatibilityFlagsRemoval() const { return m_disableCompatibilityFlagsRemoval; }
    const Text& installationSource() const { return m_installationSource; }
    const Text& repositoryPath() const { return m_repositoryPath; }

private:
    void registerTolvanOptions();
    // Records the option with its value and stores the value.
    void setText(std::string_view name, const std::string& value, Text& target);
    void setFlag(std::string_view name, bool& target);
    void setBuildId(const std::string& value);
    void setDlcId(const std::string& value);
    void setCommunicationServicePathHint(const std::string& value);
    void setAuthMethod(const std::string& value);

    Text m_productId;
    Text m_gameParameters;
    Text m_gamePath;
    Text m_communicationServicePathHint;
    Text m_command;
    Text m_showView;
    Text m_showWindow;
    Text m_hideWindow;
    Text m_refreshToken;
    Text m_refreshTokenFile;
    bool m_force = false;
    Text m_installDir;
    Text m_language;
    Text m_gameName;
    Text m_clientLanguage;
    fundamentals::Optional<std::vector<std::string>> m_dlcIds;
    fundamentals::Optional<std::uint64_t> m_buildId;
    Text m_branch;
    Text m_branchPassword;
    Text m_migrateDataFrom;
    Text m_progress;
    Text m_mailRuAuthCode;
    fundamentals::Optional<std::map<std::string, std::string>> m_singleGameModeArguments;
    Text m_authMethod;
    bool m_enablePreviewUpdates = false;
    std::string m_cefLogging = "info";
    bool m_debugLaunch = false;
    bool m_runWithoutUpdating = false;
    bool m_elevated = false;
    bool m_deelevated = false;
    bool m_cleanUp = false;
    bool m_firstRun = false;
    std::string m_urlProtocol;
    bool m_showLoginPopup = false;
    Text m_payload;
    bool m_installerLaunch = false;
    bool m_waitUntilOtherInstanceCloses = false;
    bool m_disableCompatibilityFlagsRemoval = false;
    Text m_installationSource;
    Text m_repositoryPath;
};

}  // namespace tolvan::commandline_tolvan
