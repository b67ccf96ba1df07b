#include "client_application/TolvanDirectoriesSetupScheduler.h"

#include "error_handling/TracedError.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"

namespace tolvan::client_application {

using service_library::Logger;

TolvanDirectoriesSetupScheduler::TolvanDirectoriesSetupScheduler(
    service_message_interchange::ClientServiceInterface& clientService)
    : m_clientService(clientService),
      m_executor(std::make_unique<scheduling::OperationExecutor>("FilesAndDirectoriesSetupRunner", 1))
{
}

TolvanDirectoriesSetupScheduler::~TolvanDirectoriesSetupScheduler() = default;

bool TolvanDirectoriesSetupScheduler::tryScheduleFilesAndDirectoriesSetup()
{
    if (!m_executor->empty()) {
        Logger::Info("Not scheduling another setup of files and directories because one is already in progress.");
        return false;
    }
    auto* clientService = &m_clientService;
    const Poco::UUID id = m_executor->runProducer(
        "Set up tolvan files and directories",
        [clientService](const fundamentals::AbortSignal& abort) {
            if (!abort) {
                Logger::Info("Setting up tolvan files and directories.");
                if (clientService->setUpTolvanFilesAndDirectories()) {
                    Logger::Info("Finished setting up tolvan files and directories.");
                } else {
                    Logger::Error("Failed to set up tolvan files and directories.");
                }
            }
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        scheduling::noOp,
        [](const std::exception& error) {
            Logger::Error("Failed to set up tolvan files and directories: {}",
                          error_handling::shortErrorMessage(error));
        });
    return id != scheduling::OperationExecutor::NoOperationId;
}

void TolvanDirectoriesSetupScheduler::processData()
{
    m_executor->runConsumers();
}

bool TolvanDirectoriesSetupScheduler::isSetupInProgress() const
{
    return !m_executor->empty();
}

}  // namespace tolvan::client_application
