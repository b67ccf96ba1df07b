/*
 * Keeps one record per product while its install command is undecided, so that later commands for
 * it can share the first one's outcome. begin() writes the record and wraps the caller's sink; a
 * decision passing through that sink makes end() remove the record and answer the joiners that
 * joinUnderWay() collected. One mutex guards the map, and joiners are answered after it is
 * released.
 */
#include "client_core/InstallCommandsUnderWay.h"

#include <filesystem>
#include <utility>

namespace TolvanClient {

using tolvan::client_application::CommandDecision;
using tolvan::client_application::CommandDecisionSink;

namespace {

std::filesystem::path installCommandsNormalFolder(const std::string& folder)
{
    // Works on the text alone: the disk is not read and links are not followed, so "/a/x/../Games"
    // simply becomes "/a/Games".
    std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
    // "/a/Games/" normalises to "/a/Games/", whose last element is empty.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

}  // namespace

bool InstallCommandsUnderWay::sameFolder(const std::string& left, const std::string& right)
{
    return installCommandsNormalFolder(left) == installCommandsNormalFolder(right);
}

tolvan::fundamentals::Optional<std::string>
InstallCommandsUnderWay::joinUnderWay(const tolvan::fundamentals::ProductId& productId, const std::string& folder,
                                      const CommandDecisionSink& decision, const std::string& gameName)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_underWay.find(productId);
    if (found == m_underWay.end()) {
        return tolvan::fundamentals::nullOpt;
    }
    // For another folder the decision is not kept here; the folder returned lets the caller tell
    // the two cases apart with sameFolder().
    if (sameFolder(found->second.folder, folder)) {
        found->second.joiners.push_back(Joiner{decision, gameName});
    }
    return found->second.folder;
}

bool InstallCommandsUnderWay::underWay(const tolvan::fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    return m_underWay.count(productId) != 0;
}

CommandDecisionSink InstallCommandsUnderWay::begin(const tolvan::fundamentals::ProductId& productId,
                                                   const std::string& folder, const CommandDecisionSink& decision,
                                                   const std::string& unanswered)
{
    {
        const std::lock_guard lock(m_mutex);
        m_underWay[productId] = UnderWay{folder, {}};
    }
    // Weak, since the sink may outlive this object. On an object no shared pointer owns it would
    // be empty, and the record would never end.
    const std::weak_ptr<InstallCommandsUnderWay> registry = weak_from_this();
    return decision.through(
        [registry, productId](const CommandDecision& given) {
            if (const auto held = registry.lock()) {
                held->end(productId, given);
            }
            return given;
        },
        CommandDecision::failed(unanswered));
}

void InstallCommandsUnderWay::end(const tolvan::fundamentals::ProductId& productId, const CommandDecision& decision)
{
    // Filled under the lock and used after it: m_mutex is not recursive, so a receiver calling
    // back into this object would deadlock if it were still held.
    UnderWay ended;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_underWay.find(productId);
        if (found == m_underWay.end()) {
            return;
        }
        ended = std::move(found->second);
        m_underWay.erase(found);
    }
    // Outside the lock: a joiner's receiver answers a waiting start.
    for (const Joiner& joiner : ended.joiners) {
        // A failure of the one under way is this command's failure, in the same words.
        joiner.decision.decide(decision.willBeDone()
                                   ? CommandDecision::joined(joiner.gameName + " is already being installed into " +
                                                             ended.folder + "; this command joins that install")
                                   : decision);
    }
}

}  // namespace TolvanClient
