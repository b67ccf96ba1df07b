#include "data_migration/internals/LegacyClientSteps.h"
#include "error_handling/TracedError.h"

namespace tolvan::data_migration::internals {

// These carry-overs are not part of this build yet: a run that needs them fails and is reported,
// rather than passing as done while the old data stay behind.
void runPre_1_2_Migration()
{
    throw error_handling::TracedError("The pre-1.2 data migration is not available in this build.");
}

void runIndexToTolvanDbMigration()
{
    throw error_handling::TracedError("The Index to Tolvan DB migration is not available in this build.");
}

}  // namespace tolvan::data_migration::internals
