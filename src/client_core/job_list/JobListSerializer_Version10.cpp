#include "client_core/job_list/JobListSerializer_Version10.h"

#include "client_core/job_list/internals/JobListStatements.h"

namespace TolvanClient {

JobListSerializer_Version10::JobListSerializer_Version10()
    : JobListSerializer_Version13(
          job_list::internals::earlierSchemaSerializers(job_list::internals::ExtrasJobsForm::WithoutParentKey))
{
}

JobListSerializer_Version10::~JobListSerializer_Version10() = default;

}  // namespace TolvanClient
