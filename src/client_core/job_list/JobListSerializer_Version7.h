#pragma once

#include "client_core/job_list/JobListSerializer_Version6.h"

namespace TolvanClient {

// Schema 7 of the job list file: schema 6 whose product-sync jobs also kept whether they were
// imports and their overall download progress. Read only to convert it, as schema 6.
class JobListSerializer_Version7 : public JobListSerializer_Version6 {
public:
    JobListSerializer_Version7();
    ~JobListSerializer_Version7() override;
};

}  // namespace TolvanClient
