#include "client_core/job_list/JobListSerializer_Version12.h"

#include "client_core/job_list/internals/JobListStatements.h"

namespace TolvanClient {

JobListSerializer_Version12::JobListSerializer_Version12()
    : JobListSerializer_Version13(
          job_list::internals::earlierSchemaSerializers(job_list::internals::ExtrasJobsForm::Current))
{
}

JobListSerializer_Version12::~JobListSerializer_Version12() = default;

}  // namespace TolvanClient
