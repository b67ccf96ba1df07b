#pragma once

#include "communication/Action.h"
#include "content_system/BuildsList.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::content_system {

// The answer to a page's build preview: what the asked-for build would bring. The build id,
// branch and password are those the page asked with.
class SendBuildPreviewDataAction : public communication::GameAction {
public:
    SendBuildPreviewDataAction(fundamentals::GameReleaseKey key, fundamentals::Optional<std::uint64_t> buildId,
                               fundamentals::Optional<std::string> branch,
                               fundamentals::Optional<std::string> branchPassword, bool inGameLanguages,
                               std::set<fundamentals::language::Language> availableLanguages,
                               std::vector<fundamentals::GameReleaseKey> dlcs);

    const fundamentals::Optional<std::uint64_t>& buildId() const { return m_buildId; }
    const fundamentals::Optional<std::string>& branch() const { return m_branch; }
    const fundamentals::Optional<std::string>& branchPassword() const { return m_branchPassword; }
    const bool& inGameLanguages() const { return m_inGameLanguages; }
    const std::set<fundamentals::language::Language>& availableLanguages() const { return m_availableLanguages; }
    const std::vector<fundamentals::GameReleaseKey>& dlcs() const { return m_dlcs; }

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    fundamentals::Optional<std::uint64_t> m_buildId;
    fundamentals::Optional<std::string> m_branch;
    fundamentals::Optional<std::string> m_branchPassword;
    bool m_inGameLanguages;
    std::set<fundamentals::language::Language> m_availableLanguages;
    std::vector<fundamentals::GameReleaseKey> m_dlcs;
};

// The answer to a page's builds-list preview, about the list's own product.
class SendBuildsListPreviewDataAction : public communication::GameAction {
public:
    SendBuildsListPreviewDataAction(fundamentals::Optional<std::string> branchPassword, BuildsList buildsList);

    const fundamentals::Optional<std::string>& branchPassword() const { return m_branchPassword; }
    const BuildsList& buildsList() const { return m_buildsList; }

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    fundamentals::Optional<std::string> m_branchPassword;
    BuildsList m_buildsList;
};

}  // namespace tolvan::content_system
