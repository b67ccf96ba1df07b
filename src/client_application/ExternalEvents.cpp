#include "client_application/ExternalEvents.h"

#include <ostream>
#include <utility>

namespace tolvan::client_application {
namespace {

const char* externalEventSecretPresence(const fundamentals::Optional<std::string>& secret)
{
    return secret.hasValue() ? "<set>" : "<none>";
}

std::string externalEventOptionalText(const fundamentals::Optional<std::string>& text)
{
    return text.hasValue() ? "'" + *text + "'" : std::string("<none>");
}

}  // namespace

ExternalEvent::~ExternalEvent() = default;

WindowsMessageExternalEvent::WindowsMessageExternalEvent(std::string command, std::string gameId, std::string gamePath,
                                                         fundamentals::Optional<std::string> gameParameters)
    : m_command(std::move(command)), m_gameId(std::move(gameId)), m_gamePath(std::move(gamePath)),
      m_gameParameters(std::move(gameParameters))
{
}

ExternalEventBundleRemoved::ExternalEventBundleRemoved(std::string path) : m_path(std::move(path)) {}

ExternalEventInstallGameCommand::ExternalEventInstallGameCommand(std::string productId,
                                                                 std::string installationDirectory,
                                                                 std::string languageCode, std::string gameName,
                                                                 fundamentals::Optional<std::string> branch,
                                                                 fundamentals::Optional<std::string> branchPassword)
    : m_productId(std::move(productId)), m_installationDirectory(std::move(installationDirectory)),
      m_languageCode(std::move(languageCode)), m_gameName(std::move(gameName)), m_branch(std::move(branch)),
      m_branchPassword(std::move(branchPassword))
{
}

ExternalEventUpdateGameCommand::ExternalEventUpdateGameCommand(std::string productId, std::string gameName,
                                                               fundamentals::Optional<std::uint64_t> buildId,
                                                               fundamentals::Optional<std::string> branch,
                                                               fundamentals::Optional<std::string> branchPassword)
    : m_productId(std::move(productId)), m_gameName(std::move(gameName)), m_buildId(std::move(buildId)),
      m_branch(std::move(branch)), m_branchPassword(std::move(branchPassword))
{
}

ExternalEventDlcInstalled::ExternalEventDlcInstalled(std::string productId, std::string dlcId)
    : m_productId(std::move(productId)), m_dlcId(std::move(dlcId))
{
}

InstallationScreenRequestedCommand::InstallationScreenRequestedCommand(std::string productId,
                                                                       std::string authenticationMethod)
    : m_productId(std::move(productId)), m_authenticationMethod(std::move(authenticationMethod))
{
}

ExternalEventCampaignPayload::ExternalEventCampaignPayload(std::string payload) : m_payload(std::move(payload)) {}

ShowViewEvent::ShowViewEvent(std::string view) : m_view(std::move(view)) {}

ShowWindowEvent::ShowWindowEvent(std::string window) : m_window(std::move(window)) {}

HideWindowEvent::HideWindowEvent(std::string window) : m_window(std::move(window)) {}

std::ostream& operator<<(std::ostream& stream, const ExternalEventInstallGameCommand& event)
{
    return stream << "install game '" << event.productId() << "' ('" << event.gameName() << "') into '"
                  << event.installationDirectory() << "' in '" << event.languageCode() << "', branch "
                  << externalEventOptionalText(event.branch()) << ", branch password "
                  << externalEventSecretPresence(event.branchPassword());
}

std::ostream& operator<<(std::ostream& stream, const ExternalEventUpdateGameCommand& event)
{
    stream << "update game '" << event.productId() << "' ('" << event.gameName() << "') to build ";
    if (event.buildId().hasValue()) {
        stream << *event.buildId();
    } else {
        stream << "<none>";
    }
    return stream << ", branch " << externalEventOptionalText(event.branch()) << ", branch password "
                  << externalEventSecretPresence(event.branchPassword());
}

}  // namespace tolvan::client_application
