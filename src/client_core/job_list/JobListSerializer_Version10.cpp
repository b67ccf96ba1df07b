#include "client_core/job_list/JobListSerializer_Version10.h"

#include "client_core/job_list/internals/JobListStatements.h"

namespace TolvanClient {

JobListSerializer_Version10::JobListSerializer_Version10()
    : JobListSerializer_Version13(SerializerMap{
          {tolvan::scheduling::JobType::ExtrasDownload,
           job_list::internals::makeExtrasDownloadJobSerializer(job_list::internals::ExtrasJobsForm::WithoutParentKey)},
          {tolvan::scheduling::JobType::ProductInstall, job_list::internals::makeInstallProductJobSerializer()},
          {tolvan::scheduling::JobType::ProductUpdate,
           job_list::internals::makeUpdateProductJobSerializer(
               job_list::internals::UpdateJobsForm::WithoutPatchingAndVerification)},
          {tolvan::scheduling::JobType::CloudSavesBackup,
           job_list::internals::makeCloudSavesBackupDownloadJobSerializer()},
      })
{
}

JobListSerializer_Version10::~JobListSerializer_Version10() = default;

}  // namespace TolvanClient
