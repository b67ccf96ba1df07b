#pragma once

#include "client_application/CommandDecision.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::client_application {

// A request that reaches the running client from outside its own pages: a second launch, a game's
// installer or uninstaller, the watcher of installed games. Owned by a unique pointer until it is
// processed. The concrete events carry the texts they were made of; the processor converts them.
class ExternalEvent {
public:
    virtual ~ExternalEvent();

    // Where the decision about the event goes when somebody waits for it (a later start that
    // handed its command over); a sink without a receiver otherwise.
    void setDecision(CommandDecisionSink decision) { m_decision = std::move(decision); }
    const CommandDecisionSink& decision() const { return m_decision; }

protected:
    ExternalEvent() = default;
    ExternalEvent(const ExternalEvent&) = default;
    ExternalEvent& operator=(const ExternalEvent&) = default;

private:
    CommandDecisionSink m_decision;
};

// A launch with a command other than those of the events below; the command is lower case.
class WindowsMessageExternalEvent : public ExternalEvent {
public:
    WindowsMessageExternalEvent(std::string command, std::string gameId, std::string gamePath,
                                fundamentals::Optional<std::string> gameParameters);

    const std::string& command() const { return m_command; }
    const std::string& gameId() const { return m_gameId; }
    const std::string& gamePath() const { return m_gamePath; }
    const fundamentals::Optional<std::string>& gameParameters() const { return m_gameParameters; }

private:
    std::string m_command;
    std::string m_gameId;
    std::string m_gamePath;
    fundamentals::Optional<std::string> m_gameParameters;
};

// The root of a watched installed game's folder was removed; the path is the standardised one.
class ExternalEventBundleRemoved : public ExternalEvent {
public:
    explicit ExternalEventBundleRemoved(std::string path);

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Installs a game that is not installed yet. The branch password is a secret: only its presence
// is ever written out (see the stream output below).
class ExternalEventInstallGameCommand : public ExternalEvent {
public:
    ExternalEventInstallGameCommand(std::string productId, std::string installationDirectory, std::string languageCode,
                                    std::string gameName, fundamentals::Optional<std::string> branch,
                                    fundamentals::Optional<std::string> branchPassword);

    const std::string& productId() const { return m_productId; }
    const std::string& installationDirectory() const { return m_installationDirectory; }
    const std::string& languageCode() const { return m_languageCode; }
    const std::string& gameName() const { return m_gameName; }
    const fundamentals::Optional<std::string>& branch() const { return m_branch; }
    const fundamentals::Optional<std::string>& branchPassword() const { return m_branchPassword; }

private:
    std::string m_productId;
    std::string m_installationDirectory;
    std::string m_languageCode;
    std::string m_gameName;
    fundamentals::Optional<std::string> m_branch;
    fundamentals::Optional<std::string> m_branchPassword;
};

// Updates an installed game, to a given build or branch when asked. The password as above.
class ExternalEventUpdateGameCommand : public ExternalEvent {
public:
    ExternalEventUpdateGameCommand(std::string productId, std::string gameName,
                                   fundamentals::Optional<std::uint64_t> buildId,
                                   fundamentals::Optional<std::string> branch,
                                   fundamentals::Optional<std::string> branchPassword);

    const std::string& productId() const { return m_productId; }
    const std::string& gameName() const { return m_gameName; }
    const fundamentals::Optional<std::uint64_t>& buildId() const { return m_buildId; }
    const fundamentals::Optional<std::string>& branch() const { return m_branch; }
    const fundamentals::Optional<std::string>& branchPassword() const { return m_branchPassword; }

private:
    std::string m_productId;
    std::string m_gameName;
    fundamentals::Optional<std::uint64_t> m_buildId;
    fundamentals::Optional<std::string> m_branch;
    fundamentals::Optional<std::string> m_branchPassword;
};

// A DLC's installer has placed the DLC into the game.
class ExternalEventDlcInstalled : public ExternalEvent {
public:
    ExternalEventDlcInstalled(std::string productId, std::string dlcId);

    const std::string& productId() const { return m_productId; }
    const std::string& dlcId() const { return m_dlcId; }

private:
    std::string m_productId;
    std::string m_dlcId;
};

// Shows the product's installation screen; the method names the form a signed-out user gets.
class InstallationScreenRequestedCommand : public ExternalEvent {
public:
    InstallationScreenRequestedCommand(std::string productId, std::string authenticationMethod);

    const std::string& productId() const { return m_productId; }
    const std::string& authenticationMethod() const { return m_authenticationMethod; }

private:
    std::string m_productId;
    std::string m_authenticationMethod;
};

// A campaign payload (Base64 of a JSON object) for the log-in or the signed-in user.
class ExternalEventCampaignPayload : public ExternalEvent {
public:
    explicit ExternalEventCampaignPayload(std::string payload);

    const std::string& payload() const { return m_payload; }

private:
    std::string m_payload;
};

class ShowViewEvent : public ExternalEvent {
public:
    explicit ShowViewEvent(std::string view);

    const std::string& view() const { return m_view; }

private:
    std::string m_view;
};

class ShowWindowEvent : public ExternalEvent {
public:
    explicit ShowWindowEvent(std::string window);

    const std::string& window() const { return m_window; }

private:
    std::string m_window;
};

class HideWindowEvent : public ExternalEvent {
public:
    explicit HideWindowEvent(std::string window);

    const std::string& window() const { return m_window; }

private:
    std::string m_window;
};

// What the client core is told of an uninstaller.
struct ExternalCommand {
    enum class Type : std::int32_t {
        UninstallationStarted = 0,
        UninstallationCompleted = 1,
    };

    fundamentals::ProductId productId;
    Type type = Type::UninstallationStarted;

    friend bool operator==(const ExternalCommand&, const ExternalCommand&) = default;
};

// Texts for the log: every field, the branch password only as "<set>" or "<none>".
std::ostream& operator<<(std::ostream& stream, const ExternalEventInstallGameCommand& event);
std::ostream& operator<<(std::ostream& stream, const ExternalEventUpdateGameCommand& event);

}  // namespace tolvan::client_application
