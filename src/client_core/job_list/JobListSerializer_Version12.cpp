#include "client_core/job_list/JobListSerializer_Version12.h"

#include "client_core/job_list/internals/JobListStatements.h"

namespace TolvanClient {

JobListSerializer_Version12::JobListSerializer_Version12()
    : JobListSerializer_Version13(SerializerMap{
          {tolvan::scheduling::JobType::ExtrasDownload,
           job_list::internals::makeExtrasDownloadJobSerializer(job_list::internals::ExtrasJobsForm::Current)},
          {tolvan::scheduling::JobType::ProductInstall, job_list::internals::makeInstallProductJobSerializer()},
          {tolvan::scheduling::JobType::ProductUpdate,
           job_list::internals::makeUpdateProductJobSerializer(
               job_list::internals::UpdateJobsForm::WithoutPatchingAndVerification)},
          {tolvan::scheduling::JobType::CloudSavesBackup,
           job_list::internals::makeCloudSavesBackupDownloadJobSerializer()},
      })
{
}

JobListSerializer_Version12::~JobListSerializer_Version12() = default;

}  // namespace TolvanClient
