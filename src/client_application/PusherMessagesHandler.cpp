/*
 * Connects the communication service's push channel to one handler per message type and to the
 * pages. On connect, the registered topics are subscribed through the executor. A received message
 * has its type text converted, is parsed and handed to its handler, and then goes to the pages if
 * they asked for that type. Signals of the library and presence handlers are passed on as signals
 * of this class. The owner must call processData regularly, since it completes finished
 * subscriptions and lets the handlers work off what they have gathered.
 */
#include "client_application/PusherMessagesHandler.h"

#include "client_application/internals/PusherMessageHandlers.h"
#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>

#include <stdexcept>
#include <utility>

namespace tolvan::client_application {

using service_library::Logger;

namespace {

constexpr std::uint8_t pusherSubscriptionsAtOnce = 5;

// Push messages carry chat texts and user ids: errors and logs name a message by its size.
std::string pusherContentDescription(const std::string& content)
{
    return "<" + std::to_string(content.size()) + " bytes>";
}

}  // namespace

PusherMessagesHandler::PusherMessagesHandler(std::set<PusherMessageType> types,
                                             service_message_interchange::CommServiceInterface& commService)
    : PusherMessagesHandler(std::move(types), commService, fundamentals::stdChronoClock)
{
}

PusherMessagesHandler::PusherMessagesHandler(std::set<PusherMessageType> types,
                                             service_message_interchange::CommServiceInterface& commService,
                                             const Clock& gameplayClock)
    : m_executor(
          std::make_unique<scheduling::OperationExecutor>("PusherMessageHandler runner", pusherSubscriptionsAtOnce)),
      m_registeredTypes(std::move(types)), m_commService(commService)
{
    // Every message type needs an entry in this map; dispatch throws for a type that has none.
    m_typeHandlers.emplace(PusherMessageType::Chat, std::make_unique<internals::ChatPusherMessageHandler>());
    m_typeHandlers.emplace(PusherMessageType::ChatRemoved,
                           std::make_unique<internals::ChatRemovedPusherMessageHandler>());
    m_typeHandlers.emplace(PusherMessageType::ExternalAccounts,
                           std::make_unique<internals::ExternalAccountsPusherMessageHandler>());
    m_typeHandlers.emplace(PusherMessageType::Gameplay,
                           std::make_unique<internals::GameplayPusherMessageHandler>(gameplayClock));

    // Connected while the concrete type is still known, since the map holds the handlers by their
    // base class. Moving the unique_ptr into the map leaves the object where it is, so the
    // connections stay valid.
    auto library = std::make_unique<internals::TolvanLibraryPusherMessageHandler>();
    connect(library.get(), &internals::TolvanLibraryPusherMessageHandler::userLibraryChanged, this,
            &PusherMessagesHandler::userLibraryChanged, Qt::DirectConnection);
    connect(library.get(), &internals::TolvanLibraryPusherMessageHandler::userChangedReleaseData, this,
            &PusherMessagesHandler::userChangedReleaseData, Qt::DirectConnection);
    m_typeHandlers.emplace(PusherMessageType::TolvanLibrary, std::move(library));

    auto presence = std::make_unique<internals::PresencePusherMessageHandler>();
    connect(presence.get(), &internals::PresencePusherMessageHandler::newOwnPresenceStatus, this,
            &PusherMessagesHandler::newOwnPresenceStatus, Qt::DirectConnection);
    m_typeHandlers.emplace(PusherMessageType::Presence, std::move(presence));

    connect(
        &m_commService, &service_message_interchange::CommServiceInterface::connected, this,
        [this] {
            // Forced, because the types are registered already and an unforced call would return
            // without subscribing. The pages are told of the connection without waiting for the
            // subscriptions to finish.
            subscribeToTypes(m_registeredTypes, true);
            publishPusherConnected();
        },
        Qt::DirectConnection);
    connect(
        &m_commService, &service_message_interchange::CommServiceInterface::disconnected, this,
        [this] { publishPusherDisconnected(); }, Qt::DirectConnection);
    connect(&m_commService, &service_message_interchange::CommServiceInterface::pusherMessageReceived, this,
            &PusherMessagesHandler::onPusherMessageReceived, Qt::DirectConnection);
}

PusherMessagesHandler::~PusherMessagesHandler()
{
    // Pending subscriptions are aborted before the handlers and the sets go.
    m_executor.reset();
}

// Records the types first and then leaves the calls to the service to the executor. The types stay
// registered if that fails, so the next connect subscribes them again.
void PusherMessagesHandler::subscribeToTypes(const std::set<PusherMessageType>& types, bool force)
{
    // With Chat and Presence registered, a request for Chat returns here, while one for Chat and
    // Gameplay subscribes both, not just the new one. An empty request also returns here.
    if (!force) {
        bool allRegistered = true;
        for (const PusherMessageType type : types) {
            allRegistered = allRegistered && m_registeredTypes.count(type) != 0;
        }
        if (allRegistered) {
            return;
        }
    }
    m_registeredTypes.insert(types.begin(), types.end());
    const std::string typesText = pusherMessageTypesText(types);
    // The task runs later on the executor, so it takes copies and this pointer to the service, and
    // touches no member of the handler.
    auto* commService = &m_commService;
    m_executor->runProducer(
        fmt::format("Subscribe to pusher topics {}", typesText),
        [types, force, typesText, commService](const fundamentals::AbortSignal& abort) {
            // The abort signal is read once, before the first topic; a task that has begun goes
            // through its whole set. An exception at one topic skips the topics after it and ends
            // in the error callback below.
            if (!abort) {
                Logger::Info("Subscribing to pusher notification types {}, force={}.", typesText, force);
                for (const PusherMessageType type : types) {
                    commService->subscribeToPusherNotificationType(
                        fundamentals::enum_traits::EnumTraits<PusherMessageType>::toValueName(type));
                }
            }
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        scheduling::noOp,
        [typesText](const std::exception& error) {
            Logger::Error("Failed subscribing to pusher notification types {}: {}", typesText,
                          error_handling::shortErrorMessage(error));
        });
}

void PusherMessagesHandler::subscribeToType(PusherMessageType type)
{
    subscribeToType(type, false);
}

void PusherMessagesHandler::subscribeToType(PusherMessageType type, bool force)
{
    subscribeToTypes({type}, force);
}

void PusherMessagesHandler::resubscribeToRegisteredTypes()
{
    subscribeToTypes(m_registeredTypes, true);
}

// The zero timeout is there so that the service step does not wait for subscriptions still under
// way.
void PusherMessagesHandler::processData()
{
    m_executor->runConsumers(std::chrono::milliseconds(0));
    for (auto& [type, handler] : m_typeHandlers) {
        handler->processData();
    }
}

// Each name is converted in its own try block, so one bad name does not cost the others: "chat"
// and "foo" subscribe Chat and log a warning for "foo". If no name is valid, the set is empty and
// nothing is subscribed.
void PusherMessagesHandler::handleSubscribeToTypes(const std::vector<std::string>& types)
{
    std::set<PusherMessageType> requested;
    for (const std::string& name : types) {
        try {
            requested.insert(toPusherMessageType(name));
        } catch (const std::exception& error) {
            Logger::Warning("Ignoring the page's subscription to an unknown pusher message type: {}",
                            error_handling::shortErrorMessage(error));
        }
    }
    // The pages' types are also registered below, so the frontend set stays a subset of the
    // registered one, and such messages are dispatched here as well as forwarded.
    m_frontendTypes.insert(requested.begin(), requested.end());
    subscribeToTypes(requested, false);
}

// Handling comes before forwarding. If the type is unknown or the dispatch throws, the message
// goes to the catch block and is not forwarded.
void PusherMessagesHandler::onPusherMessageReceived(const std::string& type, const std::string& content,
                                                    const fundamentals::Optional<unsigned long long>& id)
{
    Logger::Debug("Received pusher notification of type '{}'. Id: '{:`unspecified`}'. Content: {}", type, id,
                  pusherContentDescription(content));
    try {
        const PusherMessageType messageType = toPusherMessageType(type);
        if (m_registeredTypes.count(messageType) != 0) {
            dispatch(messageType, content);
        }
        if (m_frontendTypes.count(messageType) != 0) {
            Logger::Debug("Forwarding pusher notification to frontend.");
            // The pages get the type, content and id as they were received, not the parsed form.
            publishMessageFromPusher(type, content, id);
        }
    } catch (const std::exception& error) {
        const std::string errorText = error_handling::shortErrorMessage(error);
        Logger::Warning("Failed parsing pusher notification content. Error: {}", errorText);
        problem_reporter::legacy::ProblemReporter::Instance().pusherNotificationParsingFailure(type, content,
                                                                                               errorText);
    }
}

// Checks the message step by step and throws at the first thing that does not fit; the caller
// turns the exception into a warning and a report. The usual form is an object with a text "key"
// and an object "data", and the handler gets those two.
void PusherMessagesHandler::dispatch(PusherMessageType type, const std::string& content)
{
    const auto handler = m_typeHandlers.find(type);
    if (handler == m_typeHandlers.end()) {
        throw std::logic_error("Unhandled pusher message type: " +
                               fundamentals::enum_traits::EnumTraits<PusherMessageType>::toValueName(type));
    }
    const auto message = json::Object::parse(content);
    if (!message.hasValue()) {
        throw std::runtime_error("Failed parsing contents of pusher message '" + pusherContentDescription(content) +
                                 "'.");
    }
    // This type has no key and data envelope: its handler gets the whole object. The branch must
    // stay before the lookups below, which would refuse a message without those fields.
    if (type == PusherMessageType::ChatRemoved) {
        handler->second->handleMessage(std::string(), message->underlying());
        return;
    }
    constexpr const char* context = "Pusher message object";
    const auto key = message->get<std::string>("key", context);
    // A missing, a null and a wrongly typed "data" are told apart, so that each gives its own
    // error text.
    message->verifyHasKey("data", context);
    if (message->isNull("data")) {
        throw json::JsonError("The field 'data' is null. " + std::string(context) + ": " +
                              pusherContentDescription(content));
    }
    // Poco returns a null pointer when the value is not an object, as for "data": 5, so it must be
    // tested before the dereference below.
    const Poco::JSON::Object::Ptr data = message->underlying().getObject("data");
    if (data.isNull()) {
        throw std::runtime_error("Failed parsing contents of pusher message '" + pusherContentDescription(content) +
                                 "'. 'data' field is not an object");
    }
    handler->second->handleMessage(key, *data);
}

}  // namespace tolvan::client_application
