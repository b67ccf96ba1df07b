#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePiecesPublisher.h"

#include <cstdint>
#include <unordered_map>

namespace tolvan::frontend_communication {
class MessageSender;
}

namespace tolvan::user_library {

class SendQueryPiecesAction;

// Turns finished pieces into the messages of one page: every batch of game pieces the sink
// publishes becomes one "GamesPiecesData" message without the pieces older than what this page was
// sent already, and every finished query piece becomes the answer to the page command that asked
// ("GetCached" or "Fetch"). Each page owns one. Main thread only.
class DataPiecesSender : public internals::GamePiecesSenderMonitor,
                         public communication::ActionMonitor,
                         public communication::ActionVisitor {
public:
    explicit DataPiecesSender(frontend_communication::MessageSender& messageSender);
    ~DataPiecesSender() override;

    void sendGamePiecesToFrontend(const internals::GamePiecesCollection& collection) override;
    void handleAction(const communication::Action& action) override;
    void visit(const SendQueryPiecesAction& action) override;

private:
    frontend_communication::MessageSender& m_messageSender;
    // The data id of the last piece of each identity this page was sent; only ever raised.
    std::unordered_map<internals::GamePieceFullId, std::uint64_t> m_lastSentDataIds;
};

}  // namespace tolvan::user_library
