#pragma once

#include "client_core/job_list/JobListSerializer_Version13.h"

namespace TolvanClient {

// Schema 10 of the job list file (a file stamped 11 is read with it too): the current list level and
// tables, except that update jobs keep no patching or verification sizes or progress and extras
// downloads no parent release key, which reading makes from the product id.
// Its per-type part has the interface of the current schema (JobSerializer).
//
// Threads: no state changes after construction; callers serialise access to the file.
class JobListSerializer_Version10 : public JobListSerializer_Version13 {
public:
    JobListSerializer_Version10();
    ~JobListSerializer_Version10() override;
};

}  // namespace TolvanClient
