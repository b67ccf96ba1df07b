#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::cloud_storage {
class CloudSynchronization;
}

namespace tolvan::frontend_communication {

class MessageSender;

// Sends the main page its "Initialize" message: the service endpoints, the client's OAuth client
// id, the changelog folder, the client version, the page to start on, the languages and the
// user's settings. With a single-game product the page starts on that game's view.
void sendFrontendInitializationData(MessageSender& sender, preferences::Preferences& preferences,
                                    const fundamentals::ProductId& productId,
                                    const fundamentals::Optional<std::string>& startingPage, std::uint64_t userId);

// The 20 service base addresses of the pages by endpoint name, "https://" and the configured host,
// built afresh on each call.
std::unordered_map<std::string, std::string> endpoints();

void addEndpoints(fundamentals::JsonMessageBuilder::JsonObject& object);
// "Languages": one {"Code", "EnglishName", "NativeName"} per row of the language table.
void addAllLanguages(fundamentals::JsonMessageBuilder::JsonObject& object);
// "Major", "Minor", "Build", "Compilation".
void addClientVersions(fundamentals::JsonMessageBuilder::JsonObject& object);
// "isCloudStorageSupported", and "lastSyncSuccess" and "lastSyncFailure" in whole seconds since the
// epoch, or null.
void addCloudSynchronization(fundamentals::JsonMessageBuilder::JsonObject& object,
                             const cloud_storage::CloudSynchronization& cloudSynchronization,
                             bool isCloudStorageSupported);
void addOverlayInfo(fundamentals::JsonMessageBuilder::JsonObject& object, bool isOverlaySupported);

// Keeps the pages told of the installed, owned and subscribed release keys. Holds the messages back
// until the page has initialised (the first FrontendInitializedAction), then sends them in order and
// every later one at once. A page that initialises again (a reload, a renderer that ended and came
// back, a navigation back to it) is a new document that knows nothing: it is sent each list whole
// ("set"), as the lists stand after every change this sender passed on. Main thread only.
class GameReleaseKeySender : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit GameReleaseKeySender(MessageSender& messageSender);
    ~GameReleaseKeySender() override;

    void handleAction(const communication::Action& action) override;
    void visit(const communication::NotifyGameInstalledAction& action) override;
    void visit(const communication::NotifyGameUninstalledAction& action) override;
    void visit(const communication::OwnedGameReleaseKeysChangedAction& action) override;
    void visit(const communication::SubscribedGameReleaseKeysChangedAction& action) override;
    void visit(const communication::UserChangedAction& action) override;
    void visit(const communication::FrontendInitializedAction& action) override;

private:
    // One list as the changes made it: unknown until its first change, its keys in the order they
    // were added, and the user the last change named.
    struct KeyList {
        explicit KeyList(std::string listName) : name(std::move(listName)) {}

        std::string name;
        bool known = false;
        fundamentals::Optional<std::uint64_t> userId;
        std::vector<fundamentals::GameReleaseKey> keys;
    };

    void sendGameReleaseKeys(KeyList& list, const std::vector<fundamentals::GameReleaseKey>& keys,
                             const std::string& updateType, const fundamentals::Optional<std::uint64_t>& userId);
    void send(const KeyList& list, const std::vector<fundamentals::GameReleaseKey>& keys, const std::string& updateType,
              const fundamentals::Optional<std::uint64_t>& userId);

    MessageSender& m_messageSender;
    bool m_initialised = false;
    std::deque<std::string> m_held;
    KeyList m_installed{"InstalledGameReleaseKeys"};
    KeyList m_owned{"OwnedGameReleaseKeys"};
    KeyList m_subscribed{"SubscribedGameReleaseKeys"};
};

}  // namespace tolvan::frontend_communication
