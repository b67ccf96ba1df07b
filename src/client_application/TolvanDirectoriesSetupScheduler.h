#pragma once

#include <QObject>

#include <memory>

namespace tolvan::scheduling {
class OperationExecutor;
}
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}

namespace tolvan::client_application {

// Asks the privileged client service to set the client's files and folders up again when a setting
// could not be written: in the background ("FilesAndDirectoriesSetupRunner", one at a time) and
// never twice at the same time. The outcome is only logged. Main thread; the service call runs on
// the executor's worker thread, and the service must outlive the scheduler.
class TolvanDirectoriesSetupScheduler : public QObject {
    Q_OBJECT
public:
    explicit TolvanDirectoriesSetupScheduler(service_message_interchange::ClientServiceInterface& clientService);
    ~TolvanDirectoriesSetupScheduler() override;

    // True when a setup was started; false while one is pending or running, or when the executor
    // refused it.
    Q_INVOKABLE bool tryScheduleFilesAndDirectoriesSetup();
    // Runs the finished setup's consumer or error handler.
    void processData();
    bool isSetupInProgress() const;

private:
    service_message_interchange::ClientServiceInterface& m_clientService;
    std::unique_ptr<scheduling::OperationExecutor> m_executor;
};

}  // namespace tolvan::client_application
