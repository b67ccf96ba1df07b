#pragma once

#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/CloudSavesBackupDownloadJob.h"
#include "client_core/jobs/CloudSavesBackupDownloadJobData.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/ExtrasDownloadJobData.h"
#include "client_core/jobs/InstallProductJob.h"
#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "client_core/jobs/UpdateProductJob.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "preferences/StoragePath.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Jobs of the four stored types and a storage folder of the test's own for the job list's tests.
namespace TolvanClient::job_list_test {

inline tolvan::fundamentals::language::Language english()
{
    return tolvan::fundamentals::language::Language("en-US");
}

inline std::set<tolvan::fundamentals::ProductId> productIds(const std::vector<std::string>& ids)
{
    std::set<tolvan::fundamentals::ProductId> result;
    for (const std::string& id : ids) {
        result.insert(tolvan::fundamentals::ProductId(id));
    }
    return result;
}

inline JobRecentProgressTracker trackerOf(std::uint64_t downloadSize, tolvan::scheduling::PhaseProgress progress,
                                          std::uint64_t patchingSize = 0, std::uint64_t verificationSize = 0)
{
    return JobRecentProgressTracker(downloadSize, patchingSize, verificationSize, progress);
}

inline std::shared_ptr<InstallProductJobData>
installData(std::uint32_t id, const std::string& folder, std::vector<std::string> dlcs = {},
            tolvan::fundamentals::Optional<std::string> branch = {}, JobRecentProgressTracker tracker = {},
            tolvan::scheduling::ProductOperationPhase phase = tolvan::scheduling::ProductOperationPhase::None)
{
    const tolvan::fundamentals::ProductId product(std::to_string(1200 + id));
    return std::make_shared<InstallProductJobData>(
        id, product, "Game " + std::to_string(id), productIds(dlcs), english(), true, false, std::move(branch),
        Poco::Path(folder + "/g" + std::to_string(id)),
        tolvan::website_data_legacy::ProductDetails(product, english(), std::chrono::system_clock::now()), tracker,
        phase);
}

inline std::shared_ptr<Job> installJob(const InstallProductJobData& data)
{
    return std::make_shared<InstallProductJob>(data);
}

inline std::shared_ptr<UpdateProductJobData>
updateData(std::uint32_t id, tolvan::fundamentals::Optional<unsigned long long> buildId = {},
           std::vector<std::string> dlcs = {}, JobRecentProgressTracker tracker = {},
           tolvan::scheduling::ProductOperationPhase phase = tolvan::scheduling::ProductOperationPhase::None)
{
    return std::make_shared<UpdateProductJobData>(id, "",
                                                  tolvan::product_management::ProductBuildIdentification(
                                                      tolvan::fundamentals::ProductId(std::to_string(1400 + id)),
                                                      buildId, productIds(dlcs), english(), std::string("beta"),
                                                      tolvan::fundamentals::nullOpt),
                                                  tracker, true, phase);
}

inline std::shared_ptr<ExtrasDownloadJobData>
extrasData(std::uint32_t id, std::vector<std::string> files = {"f1", "f2"},
           tolvan::fundamentals::GameReleaseKey parent =
               tolvan::fundamentals::GameReleaseKey(tolvan::fundamentals::known_platform::Unknown, "x"),
           JobRecentProgressTracker tracker = {})
{
    const tolvan::fundamentals::ProductId product(std::to_string(1600 + id));
    const tolvan::fundamentals::ProductId dlc(std::to_string(1700 + id));
    return std::make_shared<ExtrasDownloadJobData>(id, product, dlc, tolvan::client_base::ExtrasId(dlc, "goody"),
                                                   "Manual", std::move(files), english(), tracker,
                                                   tolvan::scheduling::ProductOperationPhase::None, std::move(parent));
}

inline std::shared_ptr<CloudSavesBackupDownloadJobData> backupData(std::uint32_t id,
                                                                   JobRecentProgressTracker tracker = {})
{
    return std::make_shared<CloudSavesBackupDownloadJobData>(
        id, tolvan::fundamentals::ProductId(std::to_string(1800 + id)), english(), tracker,
        tolvan::scheduling::ProductOperationPhase::None);
}

// A live job made from its data, of any of the four types.
inline std::shared_ptr<Job> liveJob(const JobData& data)
{
    switch (data.jobClassification().jobType()) {
    case tolvan::scheduling::JobType::ProductInstall:
        return std::make_shared<InstallProductJob>(data);
    case tolvan::scheduling::JobType::ProductUpdate:
        return std::make_shared<UpdateProductJob>(data);
    case tolvan::scheduling::JobType::ExtrasDownload:
        return std::make_shared<ExtrasDownloadJob>(data);
    default:
        return std::make_shared<CloudSavesBackupDownloadJob>(data);
    }
}

inline std::vector<std::shared_ptr<Job>> liveJobs(const std::vector<std::shared_ptr<JobData>>& data)
{
    std::vector<std::shared_ptr<Job>> jobs;
    for (const auto& entry : data) {
        jobs.push_back(liveJob(*entry));
    }
    return jobs;
}

inline std::vector<std::uint32_t> idsOf(const std::vector<std::shared_ptr<JobData>>& jobs)
{
    std::vector<std::uint32_t> ids;
    for (const auto& job : jobs) {
        ids.push_back(job->jobId());
    }
    return ids;
}

// A storage folder of the test's own with the job list store started; raw SQL on its "jobs.db"
// goes through a connection of the test's own, never through the store.
class JobListFolderTest : public testing::Test {
protected:
    JobListFolderTest() : m_previousStorage(tolvan::preferences::StoragePath::storagePath())
    {
        tolvan::preferences::StoragePath::setStoragePath(m_folder.string());
        StorageDBSerializer::Start();
    }
    ~JobListFolderTest() override
    {
        StorageDBSerializer::Shutdown();
        tolvan::preferences::StoragePath::setStoragePath(m_previousStorage);
    }

    std::string jobsFile() const { return (m_folder / "jobs.db").string(); }

    void execute(const std::string& sql)
    {
        Poco::Data::Session session("SQLite", jobsFile());
        session << sql, Poco::Data::Keywords::now;
    }

    std::vector<std::string> rows(const std::string& sql)
    {
        Poco::Data::Session session("SQLite", jobsFile());
        Poco::Data::Statement select(session);
        select << sql, Poco::Data::Keywords::now;
        Poco::Data::RecordSet records(select);
        return tolvan::test_support::joinedRecordRows(records);
    }

    std::vector<std::shared_ptr<JobData>> load(bool expected = true)
    {
        std::vector<std::shared_ptr<JobData>> jobs;
        EXPECT_EQ(StorageDBSerializer::DeserializeJobList(jobs), expected);
        return jobs;
    }

    tolvan::test_support::TemporaryDirectory m_folder;
    std::string m_previousStorage;
};

}  // namespace TolvanClient::job_list_test
