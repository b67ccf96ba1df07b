#include "content_system/BuildPreviewActions.h"

#include "communication/ActionVisitor.h"

namespace tolvan::content_system {

SendBuildPreviewDataAction::SendBuildPreviewDataAction(fundamentals::GameReleaseKey key,
                                                       fundamentals::Optional<std::uint64_t> buildId,
                                                       fundamentals::Optional<std::string> branch,
                                                       fundamentals::Optional<std::string> branchPassword,
                                                       bool inGameLanguages,
                                                       std::set<fundamentals::language::Language> availableLanguages,
                                                       std::vector<fundamentals::GameReleaseKey> dlcs)
    : GameAction(std::move(key)), m_buildId(std::move(buildId)), m_branch(std::move(branch)),
      m_branchPassword(std::move(branchPassword)), m_inGameLanguages(inGameLanguages),
      m_availableLanguages(std::move(availableLanguages)), m_dlcs(std::move(dlcs))
{
}

void SendBuildPreviewDataAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SendBuildPreviewDataAction::clone() const
{
    return std::make_unique<SendBuildPreviewDataAction>(*this);
}

SendBuildsListPreviewDataAction::SendBuildsListPreviewDataAction(fundamentals::Optional<std::string> branchPassword,
                                                                 BuildsList buildsList)
    : GameAction(fundamentals::GameReleaseKey(buildsList.productId())), m_branchPassword(std::move(branchPassword)),
      m_buildsList(std::move(buildsList))
{
}

void SendBuildsListPreviewDataAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SendBuildsListPreviewDataAction::clone() const
{
    return std::make_unique<SendBuildsListPreviewDataAction>(*this);
}

}  // namespace tolvan::content_system
