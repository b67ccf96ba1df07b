#include "client_core/ClientCoreProductOperations.h"

#include "client_core/InstallCommandsUnderWay.h"
#include "client_core/jobs/JobQueue.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobType.h"
#include "service_library/Logger.h"

#include <array>
#include <string>
#include <utility>

namespace TolvanClient {

namespace {

using tolvan::scheduling::JobType;

// The jobs that write a game's files, with the hold each is while it is queued or runs.
constexpr std::array<std::pair<JobType, GameHold>, 3> fileJobs{{{JobType::ProductInstall, GameHold::Installing},
                                                                {JobType::ProductUpdate, GameHold::Updating},
                                                                {JobType::LegacyProductSync, GameHold::Updating}}};

}  // namespace

GameHold ClientCoreProductOperations::gameHold(const ProductId& productId) const
{
    using tolvan::scheduling::JobState;
    // A job asked for is listed from the moment it was asked for, and an install command whose job
    // is still being made is recorded from its decision's start: each command decided after
    // another meets what the other began.
    if (JobQueue* queue = m_services.jobQueue()) {
        for (const auto& [type, hold] : fileJobs) {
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

void ClientCoreProductOperations::dropQueuedJobs(const ProductId& productId)
{
    JobQueue* const queue = m_services.jobQueue();
    if (queue == nullptr) {
        return;
    }
    for (const auto& kind : fileJobs) {
        // One that runs is stopped by the uninstall's abort of its tasks, and one being removed
        // goes already.
        if (const auto job = queue->findBusyJob(kind.first, productId);
            job && job->state == tolvan::scheduling::JobState::Scheduled) {
            tolvan::service_library::Logger::Info("The queued job {} of product '{}' goes with its uninstall.",
                                                  job->jobId, productId.str());
            queue->removeJobAsync(job->jobId);
        }
    }
}

}  // namespace TolvanClient
