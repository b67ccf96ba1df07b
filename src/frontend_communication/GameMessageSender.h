#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"

namespace tolvan::frontend_communication {

class MessageSender;

// Tells the client's main pages what the core learnt about one game: its view to open, cloud-save
// conflicts, quotas and progress, play sessions, update checks, licence and installation screens,
// build previews, games-database details, a chosen executable and the scan for games on disk. One
// message per action; no state between messages. Main thread only.
class GameMessageSender : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit GameMessageSender(MessageSender& messageSender);
    ~GameMessageSender() override;

    void handleAction(const communication::Action& action) override;

    void visit(const communication::ScanAndImportStateChangeAction& action) override;
    void visit(const ShowGameViewAction& action) override;
    void visit(const service_message_interchange::ShowCloudSyncConflictAction& action) override;
    void visit(const communication::SendCloudSyncFinishAction& action) override;
    void visit(const service_message_interchange::ShowCloudSyncQuotaExceededAction& action) override;
    void visit(const communication::SendCloudSyncUpdateAction& action) override;
    void visit(const communication::ShowEulaScreenAction& action) override;
    void visit(const communication::ShowInstallationScreenAction& action) override;
    void visit(const content_system::SendBuildPreviewDataAction& action) override;
    void visit(const content_system::SendBuildsListPreviewDataAction& action) override;
    void visit(const communication::SendPrivateChannelPasswordStatusAction& action) override;
    void visit(const user_library::SendGamesDataForQueryAction& action) override;
    void visit(const communication::SendGameSessionFinishedAction& action) override;
    void visit(const communication::SendGameSessionAction& action) override;
    void visit(const communication::SendGameUpdateStateChangedAction& action) override;
    void visit(const user_library::SendGamesDataByIdAction& action) override;
    void visit(const user_library::ExecutableSelectedAction& action) override;

private:
    MessageSender& m_messageSender;
};

}  // namespace tolvan::frontend_communication
