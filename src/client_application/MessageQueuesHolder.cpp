/*
 * Ties the registration of the message queues to the lifetime of one object: constructing the
 * holder makes one guard per queue, each pairing a queue id with a message type.
 */
#include "client_application/MessageQueuesHolder.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "fundamentals/GameReleaseKey.h"

#include <Poco/JSON/Object.h>

namespace tolvan::client_application {

// Members are made in this order and destroyed in the reverse one.
struct MessageQueuesHolder::Guards {
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameDataChanged{
        communication::MessageQueueId::GameDataChanged};
    communication::MessageQueueRegisteringGuard<external_platforms_fundamentals::ImportExternalPlatformsDataEvent>
        importExternalPlatformsData{communication::MessageQueueId::ImportExternalPlatformsData};
    communication::MessageQueueRegisteringGuard<Poco::JSON::Object> metrics{communication::MessageQueueId::Metrics};
    communication::MessageQueueRegisteringGuard<fundamentals::GameReleaseKey> diskSizeImport{
        communication::MessageQueueId::DiskSizeImport};
};

// If a later guard throws while being made, the earlier ones are destroyed again and no holder
// exists.
MessageQueuesHolder::MessageQueuesHolder() : m_guards(std::make_unique<Guards>()) {}

// Defined here because the unique_ptr needs the complete Guards type to delete it, and the header
// only declares it.
MessageQueuesHolder::~MessageQueuesHolder() = default;

}  // namespace tolvan::client_application
