#pragma once

#include "scheduling/JobType.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Poco::Data {
class Session;
}

// The list level that the schema versions share: transactions and the Jobs table's save.
namespace TolvanClient::job_list::internals {

class JobListStatements;

// Runs the work in one transaction, committed when it returns and rolled back when anything in it
// (the commit included) throws; the failure is logged under the operation's text and gives false.
// Inside a transaction the caller opened, the work runs in a savepoint of it instead, so that the
// caller's commit or rollback decides about it.
bool runJobListTransaction(Poco::Data::Session& session, const char* failureText, const std::function<void()>& work);

// True while the session has a transaction open.
bool inTransaction(Poco::Data::Session& session);

// One job of a list to save, whatever it is made from.
struct JobListEntry {
    tolvan::scheduling::JobType type;
    std::uint32_t jobId;
    std::int32_t storedPhase;
    std::function<std::string()> debugText;
};

// How a schema version writes its Jobs rows.
struct JobsTableForm {
    bool withPhase;
};

// Makes the Jobs table hold exactly the entries of a known type, in their order: new ids are
// inserted, stored ones updated, and stored ids that are gone are deleted. writeRows(index) writes
// the per-type rows of an entry after its Jobs row; deleteRows(id) removes every per-type row of a
// gone id before its Jobs row. Unknown types are skipped with a warning and keep their place. The
// Jobs rows are written with the statements of the caller's write.
void writeJobsTable(Poco::Data::Session& session, JobListStatements& statements,
                    const std::vector<JobListEntry>& entries, JobsTableForm form,
                    const std::function<bool(tolvan::scheduling::JobType)>& known,
                    const std::function<void(std::size_t)>& writeRows,
                    const std::function<void(std::uint32_t)>& deleteRows, const char* unknownTypeEnd);

}  // namespace TolvanClient::job_list::internals
