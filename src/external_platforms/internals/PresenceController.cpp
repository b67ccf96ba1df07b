/*
 * Polls the presence of friends on external platforms and publishes it per platform as a whole
 * list. A check request from the timer becomes a CheckPresenceAction, whose visit asks for a
 * friend list sync; the retrieved list is stored and then starts the plug-in's presence import.
 * The answers arrive through Qt signals, gather in the sink and reach publishPresenceUpdate as one
 * batch, which merges them into the presence cache and matches the cache with the friend lists.
 * Friend lists, cache and links belong together: code that changes a list, or adds or drops a
 * cached user, has to set m_friendLinksStale, because the links are raw pointers matched to the
 * lists by position.
 */
#include "external_platforms/internals/PresenceController.h"

#include "communication/Actions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StringAlgorithms.h"
#include "preferences/ConfigurationProvider.h"
#include "presence/PresenceTimer.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace tolvan::external_platforms::internals {

using client_base::FocusState;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::FriendInfo;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::PlatformPresenceImportErrorReason;
using external_platforms_fundamentals::PlatformStartPresenceImportErrorReason;
using external_platforms_fundamentals::PluginErrorText;
using external_platforms_fundamentals::PresenceImporter;
using external_platforms_fundamentals::PresenceInfo;
using external_platforms_fundamentals::UserInfo;
using fundamentals::SupportedPlatform;
using fundamentals::string_algorithms::toString;
using service_library::Logger;

namespace {

// A friend with a presence, turned into a user record where the record is to live: a list's
// emplace_back builds the record straight from the conversion's result.
struct PresenceUserInfoMaker {
    // Both members are references, so a maker must not outlive the friend and the presence it was
    // given. It is meant to be used up within the emplace_back call that receives it.
    const FriendInfo& listed;
    const PresenceInfo& presence;
    operator UserInfo() const  // NOLINT: converts implicitly on purpose
    {
        return UserInfo{listed.id, true, listed.name, listed.avatarUrl, presence, listed.profileUrl};
    }
};

}  // namespace

std::size_t PresenceController::UserIdHash::operator()(const ExternalUserId& user) const
{
    return std::hash<std::string>{}(user.id());
}

std::size_t PresenceController::PresencePairHash::operator()(const PresencePair& pair) const noexcept
{
    // Presence fields other than the state are left out, which at worst makes unequal pairs
    // collide; the set's equality then tells them apart. A state with the value 3, for instance,
    // is shifted to 6 and mixed into the user's hash by exclusive or.
    return UserIdHash{}(pair.first) ^ (static_cast<std::size_t>(pair.second.state) << 1U);
}

PresenceController::PresenceController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                       const PluginInformationProvider& pluginInformation)
    : PresenceController(publisher, platforms, pluginInformation, fundamentals::stdChronoClock)
{
}

// The order of the members in the class matters here: m_focusState and m_clock are declared before
// m_presenceTimer, so both are ready when the deadline provider that reads them is built. The sink
// and the debouncer come later still and may use the clock as well. Their callbacks capture this,
// which ties them to the controller's lifetime.
PresenceController::PresenceController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                       const PluginInformationProvider& pluginInformation, const Clock& clock)
    : QObject(), FeatureController("Presence", publisher, platforms), m_clock(clock),
      m_presenceTimer(std::make_unique<presence::PresenceTimer>(
          presence::ExternalPresenceCheckDeadlineProvider(
              [this] { return m_focusState.load(); },
              preferences::ConfigurationProvider::instance().presenceIntervals(
                  preferences::ConfigurationProvider::TimeIntervalResolution::Milliseconds),
              m_clock),
          presenceTickInterval)),
      m_presenceSink("presence update", sinkMaximumDelay, sinkDelaySinceLastAdd, m_clock,
                     [this](PresenceBatch batch) { publishPresenceUpdate(std::move(batch)); }),
      m_focusDebouncer(
          "PresenceController::onApplicationFocusStateChanged", focusDebounceWindow, m_clock,
          [this] {
              // The focus is read when the callback runs, not when the focus action arrived, so
              // after several quick changes the latest state decides between flushing and
              // resetting the timer.
              if (m_focusState.load() == FocusState::Focused) {
                  m_presenceTimer->flush();
              } else {
                  m_presenceTimer->reset();
              }
          },
          [this] { m_presenceTimer->reset(); }),
      m_pluginInformation(pluginInformation)
{
    // A direct connection runs the lambda in the thread that emits the signal, here the timer's.
    // It needs no event loop in the controller's thread, but it also means that nothing behind it
    // may touch the friend lists or the cache.
    QObject::connect(
        m_presenceTimer.get(), &presence::PresenceTimer::checkPresenceStatus, this,
        [this](const SupportedPlatform& platform) { onCheckPresenceStatus(platform); }, Qt::DirectConnection);
}

// Left to the default order, the timer would be destroyed after the sink, the debouncer and the
// friend lists, since it is declared before them. This reset acts on the unique_ptr and destroys
// the timer, unlike the m_presenceTimer->reset() calls in the constructor, which call the timer's
// own method.
PresenceController::~PresenceController()
{
    // The timer's thread goes first, so that no check request runs into a controller being taken
    // apart.
    m_presenceTimer.reset();
}

// Publishing an action is the way off the timer's thread: the work that needs the controller's
// state happens in the visit for CheckPresenceAction.
void PresenceController::onCheckPresenceStatus(const SupportedPlatform& platform)
{
    Logger::Debug("Received presence check request for platform {}", platform);
    publishAction(std::make_unique<CheckPresenceAction>(platform));
}

void PresenceController::processData()
{
    m_threadGuard.verifyThread("PresenceController::processData");
    // Nothing else in this class prompts the sink to look at its delays, so a gathered batch
    // depends on processData being called regularly.
    m_presenceSink.signalIfExpired();
}

void PresenceController::visit(const communication::ApplicationFocusStateChangedAction& action)
{
    // Stored before the debouncer is called, because the debounced callback and the timer's
    // deadline provider both read m_focusState rather than the action.
    m_focusState = action.focusState();
    m_focusDebouncer();
}

// No import starts here. The friend list is asked for first, and the import begins in the visit
// for ExternalFriendsRetrievedAction, so that it runs over the fresh list. An unknown platform or
// one without the feature ends the round without an action.
void PresenceController::visit(const CheckPresenceAction& action)
{
    const auto platform = platformCheck(action.platform(), "CheckPresenceAction");
    if (!platform) {
        return;
    }
    if (!platform->hasFeature(Feature::ImportUserPresence)) {
        Logger::Warning("Feature 'ImportUserPresence' is not available for '{}' platform.", platform->name());
        return;
    }
    publishAction(std::make_unique<StartPlatformFriendsSyncAction>(action.platform()));
}

// Only the polling stops while the disconnect is under way. The friend list and the cached
// presences stay, so a failed request is undone by adding the platform to the timer again.
void PresenceController::visit(const DisconnectPlatformAction& action)
{
    m_presenceTimer->removePlatform(action.platform());
}

void PresenceController::visit(const DisconnectPlatformRequestFailedAction& action)
{
    m_presenceTimer->addPlatform(action.platform());
}

void PresenceController::visit(const DisconnectPlatformRequestSucceededAction& action)
{
    // Nothing is published at this point. The platform's users remain in the cache without a list,
    // and the next publishPresenceUpdate finds them unmarked and drops them.
    m_friendLists.erase(action.platform());
    m_friendLinksStale = true;
    // This override replaces the base's handling of the action, so the base has to be called
    // explicitly to do its own part.
    FeatureController::visit(action);
}

// For one platform addPlatform can be called here and again when its first friend list arrives, so
// the timer has to cope with a platform it already has.
void PresenceController::visit(const ExternalAccountConnectedAction& action)
{
    m_presenceTimer->addPlatform(action.platform());
}

void PresenceController::visit(const ExternalAccountDisconnectedAction& action)
{
    m_presenceTimer->removePlatform(action.platform());
    m_friendLists.erase(action.platform());
    m_friendLinksStale = true;
}

void PresenceController::visit(const ExternalFriendAdditionRetrievedAction& action)
{
    const auto& added = action.friendInfo();
    Logger::Debug("Attempting to add external platform friend '{}' for platform '{}'", added.id, action.platform());
    // Without a stored list the addition is ignored. Creating a list with this one friend would
    // make the platform look known, and the visit for ExternalFriendsRetrievedAction would then
    // skip addPlatform.
    const auto list = m_friendLists.find(action.platform());
    if (list == m_friendLists.end()) {
        return;
    }
    if (std::find(list->second.begin(), list->second.end(), added) == list->second.end()) {
        list->second.push_back(added);
        // The links match the list by position and must have its length, so a longer list needs
        // new links before the next publishing reads them.
        m_friendLinksStale = true;
    }
}

void PresenceController::visit(const ExternalFriendsRetrievedAction& action)
{
    const auto platform = platformCheck(action.platform(), "ExternalFriendsRetrievedAction");
    if (!platform) {
        return;
    }
    if (!platform->hasFeature(Feature::ImportUserPresence)) {
        Logger::Debug("Platform {} does not support {}.", action.platform(), Feature::ImportUserPresence);
        return;
    }
    Logger::Debug("Caching {} friends list in presence controller for platform '{}'", action.friends().size(),
                  action.platform());
    // Has to be asked before the assignment below, which creates the entry. Later lists of the
    // same platform leave the timer alone.
    if (!m_friendLists.contains(action.platform())) {
        m_presenceTimer->addPlatform(action.platform());
    }
    m_friendLists[action.platform()] = action.friends();
    m_friendLinksStale = true;
    // Comes after the list is stored, because checkPresence takes the ids to ask for from
    // m_friendLists.
    checkPresence(platform);
}

void PresenceController::visit(const ExternalUserRemovedAction& action)
{
    Logger::Debug("Attempting to remove external platform friend '{}' for platform '{}'", action.userId(),
                  action.platform());
    const auto list = m_friendLists.find(action.platform());
    if (list == m_friendLists.end()) {
        return;
    }
    // The removal goes by id alone and takes out every entry with that id. The cached presence is
    // left for the next publishing to drop, and if nothing matched, the links remain valid.
    if (std::erase_if(list->second, [&](const FriendInfo& listed) { return listed.id == action.userId(); }) != 0) {
        m_friendLinksStale = true;
    }
}

// Each call adds new connections, so calling it twice for one platform would run every handler
// twice per signal. The feature is checked before the importer is asked for, and the platform's
// key is copied into the lambdas so that they don't depend on the reference passed in.
void PresenceController::connectPlatformToSignals(PlatformInterface& platform)
{
    if (!doesPlatformSupportFeature(platform, Feature::ImportUserPresence)) {
        return;
    }
    const SupportedPlatform supported = platform.platform();
    auto& importer = platform.presenceImporter();
    QObject::connect(
        &importer, &PresenceImporter::presenceImportSuccess, this,
        [this](const ExternalUserId& user, const PresenceInfo& presence) {
            Logger::Info("Presence ({}) imported for user {}.", presence, user);
            onPresenceUpdate(user, presence);
        },
        Qt::DirectConnection);
    QObject::connect(
        &importer, &PresenceImporter::presenceUpdated, this,
        [this](const ExternalUserId& user, const PresenceInfo& presence) {
            Logger::Info("Presence ({}) updated for user {}.", presence, user);
            onPresenceUpdate(user, presence);
        },
        Qt::DirectConnection);
    QObject::connect(
        &importer, &PresenceImporter::presenceImportFailure, this,
        [this, supported](const ExternalUserId& user, const PlatformPresenceImportErrorReason& reason,
                          const PluginErrorText& internalType, const PluginErrorText& message) {
            onPresenceImportFailure(supported, user, reason, internalType, message);
        },
        Qt::DirectConnection);
    // A failed start is only logged; the cached presences stay as they were and are published
    // again with the next batch.
    QObject::connect(
        &importer, &PresenceImporter::startImportFailure, this,
        [supported](const PlatformStartPresenceImportErrorReason& reason, const PluginErrorText& internalType,
                    const PluginErrorText& message) {
            Logger::Error("Starting importing presence for platform '{}' failed. Error reason: {} | Error internal "
                          "type: '{}' | Error internal message: '{}'",
                          supported, toString(reason), internalType, message);
        },
        Qt::DirectConnection);
    QObject::connect(
        &importer, &PresenceImporter::importFinished, this,
        [supported] { Logger::Info("Importing presence for platform '{}' finished", supported); },
        Qt::DirectConnection);
}

void PresenceController::onPresenceImportFailure(const SupportedPlatform& platform, const ExternalUserId& user,
                                                 PlatformPresenceImportErrorReason reason,
                                                 const PluginErrorText& internalType, const PluginErrorText& message)
{
    Logger::Warning("Failed to import presence status for user {}.", user);
    // Network failures end with the warning above, while other reasons are also reported as a
    // failed plug-in operation. Neither case touches the user's cached presence.
    if (reason != PlatformPresenceImportErrorReason::Network) {
        reportPlatformOperationFailure(m_pluginInformation, platform, "Importing user presence - {}", toString(reason),
                                       internalType, message);
    }
}

void PresenceController::onPresenceUpdate(const ExternalUserId& user, const PresenceInfo& presence)
{
    // The importer's signals are connected directly, so this runs in whichever thread the
    // plug-in's importer emits from. The check guards the sink, which is also used from
    // processData.
    m_threadGuard.verifyThread("PresenceController::onPresenceUpdate");
    m_presenceSink.add(PresencePair(user, presence));
}

void PresenceController::checkPresence(const std::shared_ptr<PlatformInterface>& platform)
{
    const auto friends = friendIdsForPlatform(platform->platform());
    if (friends.empty()) {
        Logger::Debug(
            "No friends for '{}' platform found. Skipping presence check. Triggering explicit publishingPresence.",
            platform->name());
        // With nobody to ask, no answer would ever fill the sink, so the publishing is triggered
        // by hand. The empty batch changes no presence, but the call still publishes a list for
        // every platform in m_friendLists, an empty one for this platform.
        publishPresenceUpdate({});
        return;
    }
    platform->presenceImporter().startPresenceImport(friends);
}

// The ids keep the order of the friend list. The cursor in publishPresenceUpdate profits from that
// when the answers come back in the order asked. An unknown platform gives an empty result, just
// as an empty list does.
std::vector<ExternalUserId> PresenceController::friendIdsForPlatform(const SupportedPlatform& platform) const
{
    std::vector<ExternalUserId> ids;
    if (const auto list = m_friendLists.find(platform); list != m_friendLists.end()) {
        for (const auto& listed : list->second) {
            ids.push_back(listed.id);
        }
    }
    return ids;
}

// Searches the list from the front and returns the first entry with the id; an unknown platform
// and an unlisted user both give an empty Optional.
fundamentals::Optional<FriendInfo> PresenceController::friendInfo(const ExternalUserId& user,
                                                                  const SupportedPlatform& platform) const
{
    if (const auto list = m_friendLists.find(platform); list != m_friendLists.end()) {
        for (const auto& listed : list->second) {
            if (listed.id == user) {
                return listed;
            }
        }
    }
    return fundamentals::nullOpt;
}

void PresenceController::linkFriendsToPresences()
{
    m_friendLinks.clear();
    for (auto& [user, cached] : m_presenceCache) {
        // Positions from an earlier linking may belong to users who have since left their list, so
        // all are cleared before the lists are walked.
        cached.listedAt = CachedPresence::unlisted;
    }
    for (const auto& [platform, friends] : m_friendLists) {
        auto& links = m_friendLinks[platform];
        links.reserve(friends.size());
        for (const auto& listed : friends) {
            // An id is looked up only in the list of its own platform. This way a cached user is
            // linked from one platform's list at most.
            const auto cached =
                listed.id.platform() == platform ? m_presenceCache.find(listed.id) : m_presenceCache.end();
            if (cached == m_presenceCache.end()) {
                // The null keeps the links aligned with the list: the link at position i has to
                // belong to the friend at position i.
                links.push_back(nullptr);
                continue;
            }
            // Only the first position is kept. For a list A, B, A with both cached, A gets
            // position 0, although the links at 0 and 2 both point to its entry.
            if (cached->second.listedAt == CachedPresence::unlisted) {
                cached->second.listedAt = links.size();
            }
            links.push_back(&cached->second);
        }
    }
    m_friendLinksStale = false;
}

void PresenceController::publishPresenceUpdate(PresenceBatch batch)
{
    // The latest known presence of every user: the cache, overwritten by the batch in the order of
    // addition, so that a later presence of a user replaces an earlier one. Updated in place: a
    // batch of thousands costs one lookup per pair, and the cache's entries stay where they are.
    // The friends' links to their presences are found again only when a list or the cache's users
    // changed; while the same friends are polled, a publishing looks nothing up.
    if (m_friendLinksStale) {
        linkFriendsToPresences();
    }
    // The plug-in answers in the order it was asked, which is the friend list's: a pair for the
    // friend after the one the previous pair was found at takes that friend's link, and only a
    // pair out of that order is looked up.
    const std::vector<FriendInfo>* cursorFriends = nullptr;
    const std::vector<CachedPresence*>* cursorLinks = nullptr;
    const SupportedPlatform* cursorPlatform = nullptr;
    std::size_t cursor = 0;
    for (auto& [user, presence] : batch) {
        // A change of platform restarts the cursor at the head of that platform's list. For a
        // platform without a list cursorPlatform stays null, so its pairs go through the cache
        // lookup below. The pointers stay valid because the loop changes neither map.
        if (cursorPlatform == nullptr || *cursorPlatform != user.platform()) {
            const auto friends = m_friendLists.find(user.platform());
            cursorPlatform = friends == m_friendLists.end() ? nullptr : &friends->first;
            cursorFriends = cursorPlatform == nullptr ? nullptr : &friends->second;
            cursorLinks = cursorPlatform == nullptr ? nullptr : &m_friendLinks.at(friends->first);
            cursor = 0;
        }
        CachedPresence* cached = nullptr;
        // With friends A, B, C, D, all cached, and a batch A, C, D: A matches at 0 and the cursor
        // moves to 1. C is not B, so it is looked up, found at position 2, and the cursor jumps to
        // 3, where D matches without a lookup.
        if (cursorFriends != nullptr && cursor < cursorFriends->size() && (*cursorLinks)[cursor] != nullptr &&
            (*cursorFriends)[cursor].id == user) {
            cached = (*cursorLinks)[cursor];
            ++cursor;
        } else {
            // The cache may rehash when a user is inserted, but an unordered_map keeps its
            // elements in place, so the existing links hold. The new user has no link yet, hence
            // the stale mark. Its listedAt is still unlisted, so the cursor stays where it is.
            const auto [entry, inserted] = m_presenceCache.try_emplace(std::move(user));
            cached = &entry->second;
            m_friendLinksStale = m_friendLinksStale || inserted;
            if (cached->listedAt != CachedPresence::unlisted) {
                cursor = cached->listedAt + 1;
            }
        }
        cached->presence = std::move(presence);
    }
    // Users inserted by this batch have null links until now and would be missing from the lists
    // built below.
    if (m_friendLinksStale) {
        linkFriendsToPresences();
    }
    // Each platform's list in the order of its friends. A user found in this round is marked, so
    // that an id listed twice counts once and the users left unmarked are those no list holds.
    ++m_publishRound;
    std::size_t matched = 0;
    std::vector<std::pair<SupportedPlatform, std::vector<UserInfo>>> updates;
    updates.reserve(m_friendLists.size());
    for (const auto& [platform, friends] : m_friendLists) {
        auto& infos = updates.emplace_back(platform, std::vector<UserInfo>{}).second;
        // Each cached user enters a list once at most, so neither the list's length nor the
        // cache's size can be exceeded.
        infos.reserve(std::min(friends.size(), m_presenceCache.size()));
        const auto& links = m_friendLinks.at(platform);
        for (std::size_t position = 0; position < friends.size(); ++position) {
            CachedPresence* const cached = links[position];
            // A friend without a known presence is left out of the published list. New cache
            // entries start with round 0 and the counter was raised to at least 1, so a fresh
            // entry is not mistaken for one already handled.
            if (cached == nullptr || cached->round == m_publishRound) {
                continue;
            }
            cached->round = m_publishRound;
            ++matched;
            const FriendInfo& listed = friends[position];
            // Built in its place in the list, not built and then moved there.
            infos.emplace_back(PresenceUserInfoMaker{listed, cached->presence});
        }
    }
    std::vector<ExternalUserId> removed;
    // Each marked user was counted once, so equal numbers prove that every cached user is in a
    // list, and the walk over the cache is saved. With 5 cached users and 4 matched, the walk
    // finds the one left over.
    if (matched != m_presenceCache.size()) {
        for (const auto& [user, cached] : m_presenceCache) {
            if (cached.round != m_publishRound) {
                removed.push_back(user);
            }
        }
        // The cache has no defined order; sorting gives the log lines a stable one.
        std::sort(removed.begin(), removed.end());
        for (const auto& user : removed) {
            Logger::Error("External user '{}' missing within poller!", user);
        }
    }
    // Every platform with a friend list gets an action, even if its list is empty. The removed
    // count in the log covers the whole round and is the same for each platform.
    for (auto& [platform, infos] : updates) {
        Logger::Info("Prepared presence update with {updateCount} potentially changed and {removed} removed for "
                     "{platform} platform(s).",
                     fmt::arg("updateCount", infos.size()), fmt::arg("removed", removed.size()),
                     fmt::arg("platform", platform));
        publishAction(std::make_unique<ExternalFriendsAndPresenceRetrievedAction>(platform, std::move(infos)));
    }
    for (const auto& user : removed) {
        // No link points to these users, since a linked user would have been marked, so erasing
        // them leaves no dangling pointer in m_friendLinks.
        m_presenceCache.erase(user);
    }
    m_friendLinksStale = m_friendLinksStale || !removed.empty();
}

}  // namespace tolvan::external_platforms::internals
