/*
 * Builds the JSON messages that give the main page its starting state and keep its lists of
 * release keys current. sendFrontendInitializationData() assembles one "Initialize" command from
 * the add... helpers, which fill objects that belong to the message. GameReleaseKeySender takes
 * actions in handleAction(), which leads to the visit() for the action's type; a key change first
 * updates one of the three lists and then goes out as a message. Until the page has reported
 * itself initialised, the finished texts wait in m_held, and m_initialised decides between queue
 * and direct sending.
 */
#include "frontend_communication/FrontendInitializationData.h"

#include "client_base/ClientIdentity.h"
#include "cloud_storage/CloudSynchronization.h"
#include "communication/Actions.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/SettingsData.h"
#include "fundamentals/Constants.h"
#include "fundamentals/LanguageDetail.h"
#include "fundamentals/Version.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace tolvan::frontend_communication {

namespace {

using Builder = fundamentals::JsonMessageBuilder;

// Gives the raw tick count of the time point, with no conversion: the page reads seconds only as
// long as TimePoint counts in seconds. A time 90 ticks after the epoch gives 90.
fundamentals::Optional<long long>
cloudSyncSeconds(const fundamentals::Optional<cloud_storage::CloudSynchronization::TimePoint>& time)
{
    if (!time.hasValue()) {
        // An empty result keeps "no synchronisation yet" apart from 0, which would read as the
        // epoch itself.
        return fundamentals::nullOpt;
    }
    return static_cast<long long>(time->time_since_epoch().count());
}

}  // namespace

std::unordered_map<std::string, std::string> endpoints()
{
    const auto& configuration = preferences::ConfigurationProvider::instance();
    using Provider = preferences::ConfigurationProvider;
    // Holds pointers to the getters and not their results, so the table can be static while each
    // call still reads the current configuration. To add an endpoint, add a row with a name not
    // yet used.
    static const std::pair<const char*, std::string (Provider::*)(bool) const> table[] = {
        {"Qov", &Provider::embedHost},
        {"Gameplay", &Provider::gameplayHost},
        {"Chat", &Provider::chatHost},
        {"ExternalAccounts", &Provider::externalAccountsHost},
        {"Api", &Provider::qovApiHost},
        {"Auth", &Provider::authHost},
        {"Notifications", &Provider::notificationsHost},
        {"Users", &Provider::usersHost},
        {"Presence", &Provider::presenceHost},
        {"Login", &Provider::loginHost},
        {"Library", &Provider::libraryHost},
        {"ExternalUsers", &Provider::externalUsersHost},
        {"Redeem", &Provider::redeemHost},
        {"LandingPages", &Provider::landingPagesHost},
        {"QovTolvanStoreApi", &Provider::qovTolvanStoreApiHost},
        {"MarketingSections", &Provider::marketingSectionsHost},
        {"RemoteConfigurationHost", &Provider::remoteConfigHost},
        {"TolvanPromos", &Provider::tolvanPromosHost},
        {"Recommendations", &Provider::recommendationsHost},
        {"Catalog", &Provider::catalogHost},
    };
    std::unordered_map<std::string, std::string> result;
    // emplace() keeps the first entry of a name, so a repeated name in the table would be dropped
    // without a word. The same flag goes to each getter, which keeps the addresses in one form.
    for (const auto& [name, host] : table) {
        result.emplace(name, (configuration.*host)(true));
    }
    return result;
}

void addEndpoints(Builder::JsonObject& object)
{
    // The map has no fixed order, so the properties may come in any order and must be looked up by
    // name.
    for (const auto& [name, address] : endpoints()) {
        object.addStringProperty(name, address);
    }
}

void addAllLanguages(Builder::JsonObject& object)
{
    std::vector<std::shared_ptr<Builder::JsonVar>> languages;
    for (const auto& detail : fundamentals::language::allLanguageDetails()) {
        auto language = std::make_shared<Builder::JsonObject>();
        language->addStringProperty("EnglishName", detail.englishName());
        // The native name is wide text and needs the wide variant of the call; the other two are
        // narrow strings.
        language->addWStringProperty("NativeName", detail.nativeName());
        language->addStringProperty("Code", detail.standardCode());
        languages.push_back(std::move(language));
    }
    object.addArrayProperty("Languages", languages);
}

void addClientVersions(Builder::JsonObject& object)
{
    const fundamentals::Version& version = client_base::tolvanVersion();
    object.addNumericUnsignedProperty("Major", version.majorNumber());
    object.addNumericUnsignedProperty("Minor", version.minorNumber());
    object.addNumericUnsignedProperty("Build", version.patchNumber());
    object.addNumericUnsignedProperty("Compilation", version.buildNumber());
}

void addCloudSynchronization(Builder::JsonObject& object,
                             const cloud_storage::CloudSynchronization& cloudSynchronization,
                             bool isCloudStorageSupported)
{
    object.addBoolProperty("isCloudStorageSupported", isCloudStorageSupported);
    object.addNullableNumericSignedProperty("lastSyncSuccess", cloudSyncSeconds(cloudSynchronization.lastSuccess()));
    object.addNullableNumericSignedProperty("lastSyncFailure", cloudSyncSeconds(cloudSynchronization.lastFailure()));
}

void addOverlayInfo(Builder::JsonObject& object, bool isOverlaySupported)
{
    object.addBoolProperty("isOverlaySupported", isOverlaySupported);
}

void sendFrontendInitializationData(MessageSender& sender, preferences::Preferences& preferences,
                                    const fundamentals::ProductId& productId,
                                    const fundamentals::Optional<std::string>& startingPage, std::uint64_t userId)
{
    Builder message;
    // A reference into the message, so message must outlive its use, and toString() has to come
    // after the last property.
    auto& arguments = message.makeCommand("Initialize");
    addEndpoints(arguments.addObject("Endpoints"));
    arguments.addStringProperty("ClientId", fundamentals::constants::environment::tolvanClientClientId());
    arguments.addStringProperty("ChangelogBasePath", fundamentals::constants::tolvanChangelogBasePath);
    addClientVersions(arguments.addObject("ClientVersions"));
    // A product id wins over startingPage, which is then ignored. "StartupPageGameId" is written
    // in this case alone, so its presence marks the single-game start.
    if (!productId.empty()) {
        arguments.addStringProperty("StartupPage", fundamentals::constants::startupPageGameView);
        arguments.addStringProperty("StartupPageGameId", productId.str());
        service_library::Logger::Debug("Launcher mode: using game id {}.", productId.str());
    } else {
        // The caller's page comes before the one in the preferences, which are asked only when no
        // page was given.
        arguments.addStringProperty("StartupPage",
                                    startingPage.hasValue() ? *startingPage : preferences.startingPage());
    }
    addAllLanguages(arguments);
    SettingsData(preferences, userId).fillJson(arguments.addObject("SettingsData"));
    sender.publishToJs(message.toString());
}

// Keeps a reference, so the message sender must outlive this object.
GameReleaseKeySender::GameReleaseKeySender(MessageSender& messageSender) : m_messageSender(messageSender) {}

GameReleaseKeySender::~GameReleaseKeySender() = default;

void GameReleaseKeySender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void GameReleaseKeySender::visit(const communication::NotifyGameInstalledAction& action)
{
    // Installed keys belong to no user, hence the empty user id here and on removal.
    sendGameReleaseKeys(m_installed, action.allKeys(), "add", fundamentals::nullOpt);
}

void GameReleaseKeySender::visit(const communication::NotifyGameUninstalledAction& action)
{
    sendGameReleaseKeys(m_installed, action.allKeys(), "remove", fundamentals::nullOpt);
}

void GameReleaseKeySender::visit(const communication::OwnedGameReleaseKeysChangedAction& action)
{
    sendGameReleaseKeys(m_owned, action.keys(), action.isOwned() ? "add" : "remove", action.userId());
}

void GameReleaseKeySender::visit(const communication::SubscribedGameReleaseKeysChangedAction& action)
{
    sendGameReleaseKeys(m_subscribed, action.keys(), action.inSubscription() ? "add" : "remove", action.userId());
}

// Both user-bound lists are replaced whole, so no key of the previous user stays behind. The
// installed list is tied to no user and is left as it is.
void GameReleaseKeySender::visit(const communication::UserChangedAction& action)
{
    sendGameReleaseKeys(m_owned, action.ownedReleases(), "set", action.currentUser());
    sendGameReleaseKeys(m_subscribed, action.subscriptionReleases(), "set", action.currentUser());
}

void GameReleaseKeySender::visit(const communication::FrontendInitializedAction&)
{
    // Separates the first report from later ones. On a later one the queue is already empty,
    // because send() fills it only before the first.
    if (m_initialised) {
        // The page loaded again: what the earlier document was told died with it.
        for (const KeyList* list : {&m_installed, &m_owned, &m_subscribed}) {
            // An unknown list is skipped, since an empty "set" would claim that there are no keys.
            // A list that is known and empty is sent.
            if (list->known) {
                // Calls send() and not sendGameReleaseKeys(): the latter clears list.keys on
                // "set", and here that is the very vector passed as keys, so the list would be
                // lost.
                send(*list, list->keys, "set", list->userId);
            }
        }
        return;
    }
    m_initialised = true;
    while (!m_held.empty()) {
        // The text is taken out of the queue before it is published, front first, so the page sees
        // the changes in the order they happened.
        const std::string text = std::move(m_held.front());
        m_held.pop_front();
        m_messageSender.publishToJs(text);
    }
}

// Applies a change to the stored list, then sends the change itself and not the merged list. With
// A and B stored, "add" of B and C stores A, B, C and sends B and C; a page that reloads then gets
// "set" with A, B, C.
void GameReleaseKeySender::sendGameReleaseKeys(KeyList& list, const std::vector<fundamentals::GameReleaseKey>& keys,
                                               const std::string& updateType,
                                               const fundamentals::Optional<std::uint64_t>& userId)
{
    const auto listed = [&list](const fundamentals::GameReleaseKey& key) {
        return std::find(list.keys.begin(), list.keys.end(), key) != list.keys.end();
    };
    // Emptied before the loop, so that "set" can share the adding branch below.
    if (updateType == "set") {
        list.keys.clear();
    }
    for (const auto& key : keys) {
        if (updateType == "remove") {
            // Removing a key that is not in the list changes nothing, but the message still goes
            // out.
            list.keys.erase(std::remove(list.keys.begin(), list.keys.end(), key), list.keys.end());
        } else if (!listed(key)) {
            list.keys.push_back(key);
        }
    }
    list.known = true;
    list.userId = userId;
    send(list, keys, updateType, userId);
}

void GameReleaseKeySender::send(const KeyList& list, const std::vector<fundamentals::GameReleaseKey>& keys,
                                const std::string& updateType, const fundamentals::Optional<std::uint64_t>& userId)
{
    Builder message;
    auto& arguments = message.makeCommand(list.name);
    if (userId.hasValue()) {
        // Sent as text because a JavaScript number holds integers exactly only up to 2^53, and the
        // id has 64 bits. Without a user the property is left out.
        arguments.addStringProperty("UserId", std::to_string(*userId));
    }
    arguments.addStringProperty("UpdateType", updateType);
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (const auto& key : keys) {
        texts.push_back(key.str());
    }
    arguments.addStringArrayProperty("GameReleaseKeys", texts);
    if (m_initialised) {
        m_messageSender.publishToJs(message.toString());
    } else {
        // The finished text is stored, so a held message shows the change as it was made, whatever
        // happens to the list later.
        m_held.push_back(message.toString());
    }
}

}  // namespace tolvan::frontend_communication
