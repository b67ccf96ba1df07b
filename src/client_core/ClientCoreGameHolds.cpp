#include "client_core/ClientCoreProductOperations.h"

#include "client_core/InstallCommandsUnderWay.h"
#include "client_core/jobs/JobQueue.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobType.h"

#include <string>
#include <utility>

namespace TolvanClient {

GameHold ClientCoreProductOperations::gameHold(const ProductId& productId) const
{
    using tolvan::scheduling::JobState;
    using tolvan::scheduling::JobType;
    // A job asked for is listed from the moment it was asked for, and an install command whose job
    // is still being made is recorded from its decision's start: each command decided after
    // another meets what the other began.
    if (JobQueue* queue = m_services.jobQueue()) {
        for (const auto& [type, hold] : {std::pair{JobType::ProductInstall, GameHold::Installing},
                                         std::pair{JobType::ProductUpdate, GameHold::Updating},
                                         std::pair{JobType::LegacyProductSync, GameHold::Updating}}) {
            if (const auto job = queue->findBusyJob(type, productId)) {
                return job->state == JobState::Deleting ? GameHold::Cancelling : hold;
            }
        }
    }
    if (m_installCommands->underWay(productId)) {
        return GameHold::Installing;
    }
    auto& writers = tolvan::product_management::GameFileWriters::Instance();
    if (const auto writer = writers.writer(productId)) {
        switch (*writer) {
        case tolvan::product_management::GameFileWriter::Install:
            return GameHold::Installing;
        case tolvan::product_management::GameFileWriter::Update:
            return GameHold::Updating;
        case tolvan::product_management::GameFileWriter::Uninstall:
            return GameHold::Uninstalling;
        }
        return GameHold::Changing;
    }
    const auto installed = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
    if (!installed) {
        return GameHold::NotInstalled;
    }
    const std::string folder = installed->installPath();
    if (writers.launching(productId) ||
        (!folder.empty() && !tolvan::process_launching::processesRunningFrom(folder).empty())) {
        return GameHold::Running;
    }
    if (tolvan::product_management::ProductLocker::Instance().isLocked(productId)) {
        return GameHold::Changing;
    }
    return GameHold::Idle;
}

}  // namespace TolvanClient
