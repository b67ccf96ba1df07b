#pragma once

#include "client_core/jobs/JobRecentProgressTracker.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Poco::Data {
class Row;
class Session;
}  // namespace Poco::Data

namespace TolvanClient {
class JobData;
}

// What the readers of the oldest job list schemas (5 to 7) share: their list level, the choice of
// install or update for a product-sync job and the extras table. These schemas are only read and
// dropped; nothing here writes a row.
namespace TolvanClient::job_list::internals {

// How a schema's reader takes a value out of a column: through the checked column readers (a
// failure is a database error naming the column) or by converting it directly (a failure is the
// database library's own exception, which fails the whole list).
enum class LegacyColumns { Checked, Direct };

// The schema version's own texts.
enum class LegacyTexts { Version5, Version6 };

// Reads one job of its type from its rows; null when it cannot be converted.
using LegacyJobReader = std::function<std::shared_ptr<JobData>(std::uint32_t jobId, Poco::Data::Session& session)>;
// Drops the tables of its type.
using LegacyTableDropper = std::function<void(Poco::Data::Session& session)>;

struct LegacyJobType {
    LegacyJobReader read;
    LegacyTableDropper drop;
};

// The readers of one schema, by job type (as its stored number), walked in ascending order.
using LegacyJobTypes = std::map<int, LegacyJobType>;

// The types of a schema's map of per-type parts, each dropping its tables with `drop`.
template <typename Part>
LegacyJobTypes legacyJobTypes(const std::map<int, std::shared_ptr<Part>>& parts,
                              void (Part::*drop)(Poco::Data::Session&))
{
    LegacyJobTypes types;
    for (const auto& [type, part] : parts) {
        Part* reader = part.get();
        types.emplace(type, LegacyJobType{[reader](std::uint32_t jobId, Poco::Data::Session& session) {
                                              return reader->deserializeJob(jobId, session);
                                          },
                                          [reader, drop](Poco::Data::Session& session) { (reader->*drop)(session); }});
    }
    return types;
}

// Appends the stored jobs in list order. A job whose type has no reader, that its reader cannot
// convert or whose reading throws anything but a database-library exception is skipped with a
// warning. A database-library exception fails the whole read: logged, false, with the jobs read so
// far left appended.
bool deserializeLegacyJobList(Poco::Data::Session& session, std::vector<std::shared_ptr<JobData>>& jobs,
                              const LegacyJobTypes& types, LegacyColumns columns, LegacyTexts texts);
// Drops Jobs and every type's tables in one transaction (a savepoint inside the caller's own);
// a failure is logged, rolled back and gives false.
bool deleteLegacyJobList(Poco::Data::Session& session, const LegacyJobTypes& types);

// A text or number column, read as the schema reads it.
std::string legacyText(Poco::Data::Row& row, const std::string& column, LegacyColumns columns);
bool legacyBool(Poco::Data::Row& row, const std::string& column);

// The product ids of the job's revision rows; repeated ids collapse.
std::set<tolvan::fundamentals::ProductId> readLegacyRevisions(Poco::Data::Session& session, std::uint32_t jobId,
                                                              LegacyColumns columns);

// One stored product-sync job with what its schema kept of it.
struct LegacyProductSyncJob {
    std::uint32_t jobId = 0;
    std::string gameName;
    tolvan::fundamentals::ProductId productId;
    // The English name of the language, as first-generation data writes it.
    std::string languageName;
    bool desktopShortcut = false;
    bool autoUpdateEnabled = true;
    tolvan::fundamentals::Optional<unsigned long long> buildId;
    tolvan::fundamentals::Optional<std::string> branch;
    std::set<tolvan::fundamentals::ProductId> revisions;
    JobRecentProgressTracker tracker;
};

// The install or update data of a product-sync job, chosen by the product's state and target in
// the main database, read through a session of the given name: an install when the product is
// being installed or is not installed at all, an update (verifying when it was being repaired)
// otherwise. Null, after a warning, when the main database has no state or target of the product
// or cannot give them.
std::shared_ptr<JobData> convertLegacyProductSyncJob(const LegacyProductSyncJob& job, const std::string& sessionName);

// The product-sync job of schema 6, or of schema 7, which also kept whether it was an import (not
// read) and the overall download progress; through the main database as above. Null after a
// warning when its rows do not make one job.
enum class LegacyProductSyncForm { Version6, Version7 };
std::shared_ptr<JobData> readLegacyProductSyncJob(Poco::Data::Session& session, std::uint32_t jobId,
                                                  LegacyProductSyncForm form);

// The text of the folder that holds the installation: the path without its last component, ending
// in a separator; a path that ends in a separator is kept as it is.
std::string legacyInstallationPrefix(const std::string& installationPath);

// The extras-download job of the oldest schemas; `withProgress` for the schemas that kept its
// download size and progress. Null after a warning when its row or its files are missing.
std::shared_ptr<JobData> readLegacyExtrasJob(Poco::Data::Session& session, std::uint32_t jobId, LegacyColumns columns,
                                             bool withProgress);
void dropLegacyExtrasTables(Poco::Data::Session& session);
void dropLegacyProductSyncTables(Poco::Data::Session& session);

// The warning of a job whose main table does not hold exactly one row of it.
void warnLegacyRowCount(const char* serializer, std::uint32_t jobId, const char* table, std::size_t count);

}  // namespace TolvanClient::job_list::internals
