/*
 * Compares what a platform's import reports with what the library already holds and returns the
 * differences for the caller to apply. Apart from a failed subscription, every import event goes
 * through performTransition, whose table fixes the order: owned games, start of the subscriptions,
 * one batch per call, finish. The owned step remembers in m_noLongerOwned the owned releases the
 * import did not name, and the batches gather in m_subscriptionReleases. The finish joins both
 * with a fresh library view and the stored subscriptions, and leaves alone stored names found in
 * m_retainedSubscriptions.
 */
#include "user_library/internals/GameImportCollector.h"

#include "external_platform_actions/SubscriptionVisibilityManipulator.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/internals/HeldReleases.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace tolvan::user_library::internals {

using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionName;
using fundamentals::GameReleaseKey;
using service_library::Logger;
using State = GameImportCollectorState;
using Transition = GameImportCollectorTransition;

namespace {

using CollectorTransitionTable = std::map<std::pair<State, Transition>, State>;

// A pair that has no row is a refused event. Start also accepts the start of the subscriptions, so
// the owned step can be skipped, while ImportingSubscriptionsNotSupported needs that step first.
// ImportedSubscriptionReleases leads back to its own state and may come any number of times, also
// not at all.
const CollectorTransitionTable& collectorTransitionTable()
{
    static std::once_flag built;
    static CollectorTransitionTable table;
    // The first caller fills the table while concurrent callers wait; after that it is only read.
    std::call_once(built, [] {
        table = {
            {{State::Start, Transition::ImportedOwnedReleases}, State::PendingSubscriptionsImport},
            {{State::Start, Transition::ImportingSubscriptionsStarted}, State::ImportingSubscriptions},
            {{State::PendingSubscriptionsImport, Transition::ImportingSubscriptionsStarted},
             State::ImportingSubscriptions},
            {{State::PendingSubscriptionsImport, Transition::ImportingSubscriptionsNotSupported}, State::End},
            {{State::ImportingSubscriptions, Transition::ImportedSubscriptionReleases}, State::ImportingSubscriptions},
            {{State::ImportingSubscriptions, Transition::ImportingSubscriptionReleasesFinished}, State::End},
        };
    });
    return table;
}

// A template because LibraryView is a private type of the collector, which a free function cannot
// name. Entries come out in the map's iteration order, for example "a true, b false".
template <typename View>
std::string collectorLibraryViewText(const View& view)
{
    std::string text;
    for (const auto& entry : view) {
        if (!text.empty()) {
            text += ", ";
        }
        text += entry.first.str();
        text += entry.second ? " true" : " false";
    }
    return text;
}

bool collectorDebugLogged()
{
    return Logger::IsEnabled(Logger::PriorityDebug);
}

}  // namespace

// Both texts enter the hash, since two platforms may use the same product id. The shifted platform
// part makes the result depend on which text is which.
std::size_t ReleaseKeyHash::operator()(const GameReleaseKey& key) const noexcept
{
    const std::size_t platform = std::hash<std::string>{}(key.platform().str());
    return platform ^ (std::hash<std::string>{}(key.platformProductId()) + 0x9e3779b97f4a7c15ULL + (platform << 6) +
                       (platform >> 2));
}

InvalidGameImportCollectorTransition::InvalidGameImportCollectorTransition(GameImportCollectorState state,
                                                                           GameImportCollectorTransition transition)
    : TracedError(fmt::format("Invalid GameImportCollector transition '{}' from state '{}'", transition, state))
{
}

GameImportCollector::GameImportCollector(fundamentals::SupportedPlatform platform, unsigned long long userId,
                                         OwnershipProvider ownershipProvider, SubscriptionNames retainedSubscriptions)
    : m_platform(std::move(platform)), m_userId(userId), m_ownershipProvider(std::move(ownershipProvider)),
      m_retainedSubscriptions(std::move(retainedSubscriptions))
{
    // Without this check an empty std::function would fail only at the first libraryView call. The
    // member is tested because the parameter has already been moved from.
    if (!m_ownershipProvider) {
        throw std::invalid_argument("A game import collector needs an ownership provider.");
    }
    Logger::Debug("GameImportCollector constructed for platform '{}'.", m_platform);
}

GameImportCollector::~GameImportCollector()
{
    Logger::Debug("GameImportCollector destroyed for platform '{}'.", m_platform);
}

void GameImportCollector::performTransition(GameImportCollectorTransition transition)
{
    const auto& table = collectorTransitionTable();
    // The state is written only after a successful lookup, so a refused event leaves it as it was:
    // ImportingSubscriptionReleasesFinished in Start finds no row and throws.
    const auto found = table.find({m_state, transition});
    if (found == table.end()) {
        throw InvalidGameImportCollectorTransition(m_state, transition);
    }
    m_state = found->second;
}

// Maps each release of this platform to whether the user owns it. Database rows go in first as
// false, then the provider's entries overwrite or extend them, so the provider's flag wins. Rows A
// and B with provider entries (B, true) and (C, false) give A false, B true, C false.
GameImportCollector::LibraryView GameImportCollector::libraryView(sql_fundamentals::DatabaseSession& session) const
{
    auto held = m_ownershipProvider(m_userId);
    const auto releases = sql_fundamentals::allLibraryReleasesFor(session, m_userId);
    LibraryView view;
    view.reserve(releases.size() + held.size());
    for (const auto& release : releases) {
        if (release.key().platform() == m_platform) {
            view.emplace(release.key(), false);
        }
    }
    for (auto& entry : held) {
        if (entry.first.platform() == m_platform) {
            view.insert_or_assign(std::move(entry.first), entry.second);
        }
    }
    return view;
}

// Strikes each imported game out of the library view, so what remains was not imported. If the
// library owns A and C and holds B without owning it, an import of B, C and D puts D in
// newlyOwned, B in nowOwned, C in neither and A in m_noLongerOwned.
GameImportCollector::OwnedReleasesChanges
GameImportCollector::importedOwnedReleases(ImportedGames games, sql_fundamentals::DatabaseSession& session)
{
    Logger::Debug("GameImportCollector::importedOwnedReleases for platform '{}'.", m_platform);
    // Comes before the database read, so a refused event costs no query. If the read then throws,
    // a second call is refused because the state has already moved on.
    performTransition(Transition::ImportedOwnedReleases);
    LibraryView view = libraryView(session);
    OwnedReleasesChanges changes;
    changes.newlyOwned.reserve(games.size());
    for (auto& game : games) {
        const auto found = view.find(game.releaseKey);
        if (found == view.end()) {
            changes.newlyOwned.push_back(std::move(game));
            continue;
        }
        // Copied before the erase, which invalidates the iterator.
        const bool owned = found->second;
        view.erase(found);
        if (!owned) {
            changes.nowOwned.push_back(std::move(game));
        }
    }
    // Releases held without ownership are passed over: their absence from the owned games says
    // nothing about a subscription. The finish step decides on them.
    for (const auto& entry : view) {
        if (entry.second) {
            m_noLongerOwned.push_back(entry.first);
        }
    }
    return changes;
}

std::vector<GameReleaseKey> GameImportCollector::importingSubscriptionsStarted()
{
    Logger::Debug("GameImportCollector::importingSubscriptionsStarted for platform '{}'", m_platform);
    performTransition(Transition::ImportingSubscriptionsStarted);
    // Copied rather than moved out, because the finish step still reads the list. It is empty when
    // the owned step was skipped.
    return m_noLongerOwned;
}

std::vector<GameReleaseKey> GameImportCollector::importingSubscriptionsNotSupported()
{
    Logger::Debug("GameImportCollector::importingSubscriptionsNotSupported for platform '{}'", m_platform);
    performTransition(Transition::ImportingSubscriptionsNotSupported);
    return m_noLongerOwned;
}

// The first report of a key stores its game, later ones only add the subscription name. A game
// reported under X and then Y is kept once, with the record from X and the names {X, Y}.
void GameImportCollector::importedSubscriptionReleases(SubscriptionName name, SubscriptionGames games)
{
    Logger::Debug("GameImportCollector::importedSubscriptionReleases for platform '{}'", m_platform);
    performTransition(Transition::ImportedSubscriptionReleases);
    for (auto& game : games) {
        auto found = m_subscriptionReleases.find(game.key);
        if (found == m_subscriptionReleases.end()) {
            // Taken before the emplace call, which also moves the game: the order in which
            // arguments are evaluated is unspecified, so the key could otherwise be read after the
            // move.
            GameReleaseKey key = game.key;
            found = m_subscriptionReleases.emplace(std::move(key), ReportedRelease{std::move(game), {}}).first;
        }
        found->second.subscriptions.insert(name);
    }
}

// Makes no transition. The name joins the retained set, so the finish step does not take games
// missing under it for cancelled ones; it has to arrive before that step to have an effect.
void GameImportCollector::importingSubscriptionReleasesFailed(SubscriptionName name)
{
    Logger::Debug("GameImportCollector::importingSubscriptionReleasesFailed for platform '{}'", m_platform);
    m_retainedSubscriptions.insert(std::move(name));
}

// Works by elimination in three passes: reported releases, stored ones that were not reported,
// then the rest of the view. The first two erase from the view what they have settled, so the
// order of the passes matters.
GameImportCollector::ChangedSubscriptionReleases
GameImportCollector::importingSubscriptionReleasesFinished(sql_fundamentals::DatabaseSession& session)
{
    Logger::Debug("GameImportCollector::importingSubscriptionReleasesFinished for platform '{}'", m_platform);
    performTransition(Transition::ImportingSubscriptionReleasesFinished);
    ChangedSubscriptionReleases result;

    LibraryView view = libraryView(session);
    const bool logged = collectorDebugLogged();
    if (logged) {
        Logger::Debug("GameImportCollector:: retrieved libraryReleases({}): {}", view.size(),
                      collectorLibraryViewText(view));
    }

    // The stored subscriptions of each release, and whether an import reported it (those not reported
    // are what is left of the working copy).
    std::unordered_map<GameReleaseKey, std::pair<SubscriptionNames, bool>, ReleaseKeyHash> stored;
    std::string storedText;
    for (auto& release : allSubscriptionReleasesFor(session, m_userId)) {
        if (release.key().platform() != m_platform) {
            continue;
        }
        if (logged) {
            std::ostringstream stream;
            stream << release;
            if (!storedText.empty()) {
                storedText += ", ";
            }
            storedText += stream.str();
        }
        // The flag stays false until the reported pass meets the key; the next pass handles only
        // entries that are still false.
        stored.emplace(release.key(), std::make_pair(release.subscriptions(), false));
    }
    Logger::Debug("GameImportCollector:: retrieved subscribed({}): {}", stored.size(), storedText);

    // The stored names that must survive: {X, Y} with Y and Z retained gives {Y}. set_intersection
    // needs both ranges sorted alike, which std::set provides.
    const auto retainedOf = [this](const SubscriptionNames& names) {
        SubscriptionNames retained;
        std::set_intersection(names.begin(), names.end(), m_retainedSubscriptions.begin(),
                              m_retainedSubscriptions.end(), std::inserter(retained, retained.end()));
        return retained;
    };

    for (const auto& [key, reported] : m_subscriptionReleases) {
        const auto inView = view.find(key);
        if (inView == view.end()) {
            result.newlySubscribed[reported.subscriptions].push_back(reported.game);
            continue;
        }
        const auto inStored = stored.find(key);
        // Held but with no stored subscriptions, so there is nothing to retain and the reported
        // names are used as they are.
        if (inStored == stored.end()) {
            result.subscribed[reported.subscriptions].push_back(reported.game);
            view.erase(inView);
            continue;
        }
        // With {X, Y} stored, {X} reported and Y retained, the names become {X, Y} again and no
        // change is reported. Without Y retained they are {X}, and the game goes to subscribed
        // under that key.
        SubscriptionNames names = reported.subscriptions;
        names.merge(retainedOf(inStored->second.first));
        if (inStored->second.first != names) {
            result.subscribed[names].push_back(reported.game);
        }
        inStored->second.second = true;
        view.erase(inView);
    }

    const std::unordered_set<GameReleaseKey, ReleaseKeyHash> noLongerOwned(m_noLongerOwned.begin(),
                                                                           m_noLongerOwned.end());
    for (const auto& [key, entry] : stored) {
        if (entry.second) {
            continue;
        }
        const SubscriptionNames& names = entry.first;
        const SubscriptionNames retained = retainedOf(names);
        // The last subscription is gone. The releases the owned import missed are tested before
        // the view's flag, so they are removed even if the provider still calls them owned. Other
        // owned releases only lose their subscriptions.
        if (retained.empty()) {
            const auto inView = view.find(key);
            if (noLongerOwned.count(key) != 0) {
                result.removed.push_back(key);
            } else if (inView != view.end() && inView->second) {
                result.notSubscribed.push_back(key);
            } else {
                result.removed.push_back(key);
            }
        } else if (retained != names) {
            // Part of the names is retained: {X, Y} stored with only Y retained moves the game to
            // {Y}. When all are retained nothing is reported, even for a release no longer owned.
            result.subscribed[retained].push_back(SubscriptionGame(key));
        }
        // Keeps the settled release out of the last pass; erasing a key the view lacks does
        // nothing.
        view.erase(key);
    }

    if (logged) {
        Logger::Debug("GameImportCollector:: leftover libraryReleases({}): {}", view.size(),
                      collectorLibraryViewText(view));
    }
    std::string untouched;
    std::size_t untouchedCount = 0;
    // Nothing ties a release left here to a subscription. Those not owned are removed; owned ones
    // are only counted and logged, including those the owned import missed, which
    // importingSubscriptionsStarted has already returned.
    for (const auto& [key, owned] : view) {
        if (!owned) {
            const auto inStored = stored.find(key);
            if (inStored == stored.end() || inStored->second.first.empty()) {
                result.removed.push_back(key);
            }
            continue;
        }
        ++untouchedCount;
        if (!logged) {
            continue;
        }
        if (!untouched.empty()) {
            untouched += ", ";
        }
        untouched += key.str();
    }
    Logger::Debug("GameImportCollector:: 'do nothing' releases({}): {}", untouchedCount, untouched);
    return result;
}

GameImportCollector newCollector(const fundamentals::SupportedPlatform& platform, unsigned long long userId)
{
    GameImportCollector::SubscriptionNames retained;
    const auto visibility =
        external_platforms::SubscriptionVisibilityManipulator(preferences::Preferences::Instance(), userId)
            .platformSubscriptionVisibility(platform);
    // A subscription set to DontSync starts out retained, so its stored entries survive a finish
    // step that receives no report for it.
    for (const auto& [name, setting] : visibility) {
        if (setting == external_platforms::SubscriptionVisibility::DontSync) {
            retained.insert(name);
        }
    }
    // The held releases are asked anew at each library view, so the owned step and the finish step
    // each see the ownership of their own moment.
    return GameImportCollector(
        platform, userId, [](unsigned long long user) { return HeldReleases::Instance().releasesOf(user); },
        std::move(retained));
}

GameImportCollector& emplaceCollector(GameImportCollectors& collectors, const fundamentals::SupportedPlatform& platform,
                                      unsigned long long userId)
{
    GameImportCollector collector = newCollector(platform, userId);
    // try_emplace leaves an existing entry alone, so a collector in the middle of an import keeps
    // its state and gathered releases. Map nodes do not move, so the reference holds until that
    // entry is erased.
    return collectors.try_emplace(platform, std::move(collector)).first->second;
}

}  // namespace tolvan::user_library::internals
