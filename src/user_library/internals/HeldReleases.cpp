/*
 * Keeps, for each user, a map from release to two flags, owned and subscribed, with one mutex over
 * all users. An entry exists only while at least one flag is true: the change methods erase it
 * when the second one falls. The readers rely on this, since they report the owned flag alone and
 * let false stand for a subscription.
 */
#include "user_library/internals/HeldReleases.h"

#include "fundamentals/SingletonInstance.h"

namespace tolvan::user_library::internals {

using fundamentals::GameReleaseKey;

void HeldReleases::replaceFor(unsigned long long userId, const std::vector<GameReleaseKey>& owned,
                              const std::vector<GameReleaseKey>& subscribed)
{
    // Built before the lock is taken, so that readers wait only for the move and see either the
    // old set or the new one, never a mix.
    UserReleases releases;
    // An upper bound, as a key in both lists takes one entry.
    releases.reserve(owned.size() + subscribed.size());
    for (const GameReleaseKey& key : owned) {
        releases[key].owned = true;
    }
    for (const GameReleaseKey& key : subscribed) {
        releases[key].subscribed = true;
    }
    const std::lock_guard lock(m_mutex);
    m_releases[userId] = std::move(releases);
}

void HeldReleases::ownedReleasesChanged(unsigned long long userId, const std::vector<GameReleaseKey>& keys,
                                        bool isOwned)
{
    const std::lock_guard lock(m_mutex);
    UserReleases& releases = m_releases[userId];
    for (const GameReleaseKey& key : keys) {
        // Looked up with find, not operator[], so that a key the user does not hold leaves no
        // entry with both flags false.
        if (isOwned) {
            releases[key].owned = true;
        } else if (const auto found = releases.find(key); found != releases.end()) {
            found->second.owned = false;
            // A release that is both owned and subscribed stays after losing ownership, and find
            // then gives false; one that was only owned goes, and find gives empty.
            if (!found->second.subscribed) {
                releases.erase(found);
            }
        }
    }
}

void HeldReleases::subscribedReleasesChanged(unsigned long long userId, const std::vector<GameReleaseKey>& keys,
                                             bool inSubscription)
{
    const std::lock_guard lock(m_mutex);
    UserReleases& releases = m_releases[userId];
    for (const GameReleaseKey& key : keys) {
        if (inSubscription) {
            releases[key].subscribed = true;
        } else if (const auto found = releases.find(key); found != releases.end()) {
            // The mirror case: an owned release outlives the end of its subscription.
            found->second.subscribed = false;
            if (!found->second.owned) {
                releases.erase(found);
            }
        }
    }
}

HeldReleases::Releases HeldReleases::releasesOf(unsigned long long userId) const
{
    const std::lock_guard lock(m_mutex);
    Releases result;
    const auto found = m_releases.find(userId);
    if (found == m_releases.end()) {
        return result;
    }
    result.reserve(found->second.size());
    for (const auto& [key, holding] : found->second) {
        result.emplace_back(key, holding.owned);
    }
    return result;
}

bool HeldReleases::announcedFor(unsigned long long userId) const
{
    const std::lock_guard lock(m_mutex);
    return m_releases.contains(userId);
}

fundamentals::Optional<bool> HeldReleases::find(unsigned long long userId, const GameReleaseKey& key) const
{
    const std::lock_guard lock(m_mutex);
    const auto user = m_releases.find(userId);
    // An unknown user and a release not held both give empty; announcedFor tells the two apart.
    if (user == m_releases.end()) {
        return fundamentals::nullOpt;
    }
    const auto release = user->second.find(key);
    if (release == user->second.end()) {
        return fundamentals::nullOpt;
    }
    return release->second.owned;
}

void HeldReleases::clearForTesting()
{
    const std::lock_guard lock(m_mutex);
    m_releases.clear();
}

}  // namespace tolvan::user_library::internals

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::user_library::internals::HeldReleases, std::mutex>;
