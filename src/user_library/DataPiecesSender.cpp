/*
 * Builds the JSON messages that carry pieces to a page and publishes them through the message
 * sender. A batch of game pieces is filtered by data id, grouped by release and sent as one
 * message, while a query piece arrives as an action, comes back through visit and is sent as an
 * answer with its request id. The map of last sent data ids is the state kept between batches, and
 * query pieces neither read nor change it.
 */
#include "user_library/DataPiecesSender.h"

#include "analytics/Analytics.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "data_pieces/DataPieceValue.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/TimePointToString.h"
#include "fundamentals/ToString.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/QueryPiecesActions.h"
#include "user_library/internals/QueryPiece.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tolvan::user_library {

namespace {

inline constexpr std::string_view queryPiecesSenderChannel = "QueryPieces";

using SenderJson = fundamentals::JsonMessageBuilder;

long long senderMillisecondsSince(const std::chrono::system_clock::time_point& start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - start).count();
}

// Reports the piece's age in milliseconds from its creation to now, together with what became of
// it. The system clock is used, so a clock set back in between can give a negative age.
void registerPieceProcessingSample(const internals::GamePiece& piece, const char* outcome)
{
    const auto age =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - piece.creationTime())
            .count();
    analytics::registerSample<long long>(
        "gamePieceProcessingTime", static_cast<long long>(age),
        {{"grk", piece.key().str()},
         {"type", piece.identifier()},
         {"source", fundamentals::string_algorithms::toString(piece.querySource())},
         {"outcome", outcome},
         {"isSynthesized", piece.isSynthesized() ? "true" : "false"},
         {"dataId", std::to_string(piece.serialNumber())},
         {"creationTime", fundamentals::string_algorithms::toString(piece.creationTime())}});
}

// The value's text as ready JSON: an empty text is an empty object.
std::shared_ptr<SenderJson::JsonVar> senderPieceValue(const data_pieces::DataPieceValue* value)
{
    // A null pointer gives a null result, not an empty object; both callers ask hasValue first.
    if (value == nullptr) {
        return nullptr;
    }
    std::string text = value->serialized();
    // The literal goes into the message as it stands, so an empty text would leave a property
    // without a value and break the JSON.
    if (text.empty()) {
        text = "{}";
    }
    return std::make_shared<SenderJson::JsonObjectLiteral>(std::move(text));
}

}  // namespace

DataPiecesSender::DataPiecesSender(frontend_communication::MessageSender& messageSender)
    : m_messageSender(messageSender)
{
}

DataPiecesSender::~DataPiecesSender() = default;

void DataPiecesSender::sendGamePiecesToFrontend(const internals::GamePiecesCollection& collection)
{
    if (collection.empty()) {
        service_library::Logger::Error("No GamePieces to send to frontend.");
        return;
    }
    const auto start = std::chrono::system_clock::now();
    SenderJson message;
    // The arguments object is reached by reference through the message, so the message has to live
    // until the text is made.
    SenderJson::JsonObject& arguments = message.makeCommand("GamesPiecesData");
    std::size_t sent = 0;
    std::size_t outdated = 0;
    std::unordered_map<fundamentals::GameReleaseKey, std::shared_ptr<SenderJson::JsonObject>> releases;
    collection.foreachPiece(
        fundamentals::AbortSignal::nonAbortable_, [&](const std::unique_ptr<internals::GamePiece>& piece) {
            auto fullId = piece->fullId();
            const auto last = m_lastSentDataIds.find(fullId);
            // Only a strictly smaller id is outdated. With 7 sent last, 6 is skipped, 7 is sent
            // again, and 8 is sent and becomes the new mark.
            if (last != m_lastSentDataIds.end() && piece->serialNumber() < last->second) {
                ++outdated;
                registerPieceProcessingSample(*piece, "skipOutdated");
                return;
            }
            ++sent;
            // The mark moves as soon as the piece joins the message, before publishing, so a later
            // piece of the same identity in this very batch is compared with it too.
            if (last != m_lastSentDataIds.end()) {
                last->second = piece->serialNumber();
            } else {
                m_lastSentDataIds.emplace(std::move(fullId), piece->serialNumber());
            }
            service_library::Logger::ChannelInfo(gamePiecesOptChannel,
                                                 "GamePiecesOptimization: Piece with GRK '{}' and type '{}' sent.",
                                                 piece->key().str(), piece->identifier());
            registerPieceProcessingSample(*piece, "send");
            // The first piece of a release finds a null pointer here, creates the object and
            // attaches it to the arguments; later ones fill that same shared object. Three pieces
            // of two releases thus give two properties, one holding two pieces.
            auto& release = releases[piece->key()];
            if (!release) {
                release = std::make_shared<SenderJson::JsonObject>();
                arguments.addProperty(piece->key().str(), release);
            }
            if (piece->hasValue()) {
                release->addProperty(piece->identifier(), senderPieceValue(piece->value()));
            } else {
                // A piece without a value is sent as an explicit null, so the page still gets an
                // entry for its type.
                release->addNull(piece->identifier());
            }
        });
    // Registered before the check for an empty message, so a wholly outdated batch is measured as
    // well; size counts the skipped pieces too.
    analytics::registerSample<long long>(
        "singleGamePieceMessageBuildTime", senderMillisecondsSince(start),
        {{"size", std::to_string(collection.size())}, {"outdated", std::to_string(outdated)}});
    if (sent == 0) {
        service_library::Logger::ChannelInfo(gamePiecesChannel,
                                             "No game pieces were serialized. {} piece(s) were skipped because they "
                                             "were outdated. Will not send anything to frontend.",
                                             outdated);
        return;
    }
    service_library::Logger::ChannelInfo(gamePiecesOptChannel,
                                         "GamePiecesOptimization: {} pieces sent with a single message.", sent);
    const std::string text = message.toString();
    service_library::Logger::ChannelInfo(gamePiecesChannel, "Sending {} game pieces to frontend: {}", sent, text);
    m_messageSender.publishToJs(text);
}

void DataPiecesSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void DataPiecesSender::visit(const SendQueryPiecesAction& action)
{
    const internals::QueryPiece& piece = action.piece();
    const char* command = nullptr;
    // Only the two frontend sources have a page command to answer; a piece of any other source
    // returns here and nothing is published.
    switch (piece.querySource()) {
    case data_pieces::DataPieceQuerySource::FrontendQuery:
        command = "GetCached";
        break;
    case data_pieces::DataPieceQuerySource::FrontendRefresh:
        command = "Fetch";
        break;
    default:
        return;
    }
    SenderJson message;
    SenderJson::JsonObject& arguments = message.makeCommand(command);
    // Unlike a game piece, a missing value is left out instead of sent as null; the status below
    // is written either way.
    if (piece.hasValue()) {
        arguments.addProperty("response", senderPieceValue(piece.value()));
    }
    // The date is the raw tick count of the response date since its clock's epoch, so its unit
    // follows that time point's duration.
    arguments.addObject("responseStatus")
        .addNumericSignedProperty("status", static_cast<long long>(piece.responseStatus()))
        .addNumericSignedProperty("date", static_cast<long long>(piece.responseDate().time_since_epoch().count()));
    arguments.addNumericUnsignedProperty("requestId", piece.requestId());
    const std::string text = message.toString();
    service_library::Logger::ChannelInfo(queryPiecesSenderChannel, "Publishing query piece to frontend: {}", text);
    m_messageSender.publishToJs(text);
}

}  // namespace tolvan::user_library
