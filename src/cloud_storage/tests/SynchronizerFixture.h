#pragma once

#include "authentication/UserOnlineState.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/AbortSignal.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/CommServiceStandInLink.h"
#include "test_support/FileContents.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/ManualClock.h"
#include "test_support/ServiceCallsPump.h"
#include "test_support/TemporaryDirectory.h"

#include <QRegularExpression>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::cloud_storage::sync_test {

using service_message_interchange::CloudSyncContext;
using service_message_interchange::CloudSyncResult;
namespace cs = protocols::communication_service;

inline constexpr auto aMinute = std::chrono::minutes(1);
inline constexpr auto gameStartAttributes = static_cast<CloudSyncAttribute>(0xCF);

// The synchroniser on the real link to the stand-in with its storage; the link is pumped on the
// test thread while a synchronisation blocks a worker thread.
class SynchronizerFixture : public ::testing::Test {
protected:
    SynchronizerFixture()
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        problem_reporter::legacy::ProblemReporter::Instance().setEnabled(true);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&reportClock);
        std::filesystem::create_directories(saves);
        link.start("", "", "");
        EXPECT_TRUE(pumpUntil([this] { return link.isConnected(); }));
        synchronizer = std::make_unique<CloudSavesSynchronizer>(
            std::make_unique<service_message_interchange::ClientServiceInterface>(), link, online);
        QObject::connect(synchronizer.get(), &CloudSavesSynchronizer::cloudSyncConflict,
                         [this](const fundamentals::ProductId& product, CloudSyncContext context,
                                const fundamentals::Optional<service_message_interchange::ConflictDetails>& details) {
                             const std::lock_guard lock(m_eventsMutex);
                             conflicts.push_back({product, context, details});
                         });
    }

    ~SynchronizerFixture() override
    {
        synchronizer.reset();
        link.stop(false);
        problem_reports::ProblemReportSender::instance().setTransport(nullptr);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    bool pumpUntil(const std::function<bool()>& condition)
    {
        return test_support::pumpServiceCallsUntil(link, condition);
    }

    // Runs the call on a worker thread and pumps the link until it returned.
    template <typename Call>
    auto pumped(Call call)
    {
        auto future = std::async(std::launch::async, std::move(call));
        EXPECT_TRUE(pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return future.get();
    }

    product_management::CloudSavesConfiguration configuration() const
    {
        product_management::CloudSavesLocationSet locations;
        locations.insert(product_management::CloudSavesLocation("saves", saves.string(), QRegularExpression()));
        return product_management::CloudSavesConfiguration(fundamentals::ProductId("5"), locations, true);
    }

    CloudSyncResult sync(CloudSyncContext context, cs::SynchronizationPolicy policy,
                         CloudSyncAttribute attributes = gameStartAttributes, unsigned long long userId = 7500,
                         unsigned short threshold = 1000)
    {
        return synchronizer->syncIfPossible(
            attributes, context, fundamentals::ProductId("5"), 77ULL, authorization, configuration(), game.string(),
            policy, static_cast<cs::SynchronizationModifierFlag>(0), true, aMinute, abort,
            [this](float percent) { progress.push_back(percent); }, userId, threshold);
    }

    struct Conflict {
        fundamentals::ProductId product;
        CloudSyncContext context;
        fundamentals::Optional<service_message_interchange::ConflictDetails> details;
    };

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::ManualSteadyClock reportClock;
    const problem_reports::TestClientEnvironment reportEnvironment;
    test_support::TemporaryDirectory root;
    std::filesystem::path saves = root / "saves";
    std::filesystem::path game = root / "game";
    test_support::CommServiceStandInLink service;
    test_support::LocalServiceStandIn& standIn = service.standIn;
    test_support::CloudStorageStandIn& storage = service.storage;
    test_support::CommServiceStandInLink::OnlineState& online = service.online;
    service_message_interchange::CommServiceInterface& link = service.link;
    std::unique_ptr<CloudSavesSynchronizer> synchronizer;
    website_data::ProductAuthorization authorization{fundamentals::ProductId("5"), "client-5", "s3cret-5",
                                                     std::chrono::system_clock::now()};
    fundamentals::AbortSignal abort;
    std::vector<float> progress;
    std::mutex m_eventsMutex;
    std::vector<Conflict> conflicts;
};

}  // namespace tolvan::cloud_storage::sync_test
