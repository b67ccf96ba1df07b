#pragma once

#include "client_core/job_list/JobListSerializer_Version13.h"

#include <Poco/Types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Poco::Data {
class Row;
}

// What the list level and the per-type parts of the current job list schema share.
namespace TolvanClient::job_list::internals {

inline constexpr const char* createJobsTable =
    "CREATE TABLE IF NOT EXISTS Jobs(jobId INT64 PRIMARY KEY, jobType INT16, jobOrderIndex INT64,operationPhase "
    "INTEGER NOT NULL)";

// A stored job id; GeneralDatabaseError naming the column when it is not an unsigned 32-bit value.
std::uint32_t readJobId(Poco::Data::Row& row, const std::string& column);

// A progress as the file keeps it: a whole number, 0 for NaN and anything below, the 32-bit
// maximum for anything above it.
Poco::Int64 storedProgress(double progress);
// A stored progress (NULL as 0), clamped as it is written.
float readProgress(Poco::Data::Row& row, const std::string& column);

// The forms the per-type tables had in earlier schemas; the current one is the default.
enum class UpdateJobsForm { Current, WithoutPatchingAndVerification };
enum class ExtrasJobsForm { Current, WithoutParentKey };

std::shared_ptr<JobListSerializer_Version13::JobSerializer>
makeExtrasDownloadJobSerializer(ExtrasJobsForm form = ExtrasJobsForm::Current);
std::shared_ptr<JobListSerializer_Version13::JobSerializer> makeInstallProductJobSerializer();
std::shared_ptr<JobListSerializer_Version13::JobSerializer>
makeUpdateProductJobSerializer(UpdateJobsForm form = UpdateJobsForm::Current);
std::shared_ptr<JobListSerializer_Version13::JobSerializer> makeCloudSavesBackupDownloadJobSerializer();

// The per-type parts of schemas 10 to 12: the current ones, with the update table of before the
// patching and verification values were kept and the extras table in the given form.
std::map<tolvan::scheduling::JobType, std::shared_ptr<JobListSerializer_Version13::JobSerializer>>
earlierSchemaSerializers(ExtrasJobsForm extras);

}  // namespace TolvanClient::job_list::internals
