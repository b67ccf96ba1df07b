#pragma once

#include "client_core/job_list/JobListSerializer_Version13.h"

namespace TolvanClient {

// Schema 12 of the job list file: the current list level and tables, except that update jobs keep no
// patching or verification sizes or progress, which reading gives as 0.
// Its per-type part has the interface of the current schema (JobSerializer).
//
// Threads: no state changes after construction; callers serialise access to the file.
class JobListSerializer_Version12 : public JobListSerializer_Version13 {
public:
    JobListSerializer_Version12();
    ~JobListSerializer_Version12() override;
};

}  // namespace TolvanClient
