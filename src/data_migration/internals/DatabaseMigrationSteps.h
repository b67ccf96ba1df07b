#pragma once

// The steps of the migration plan that repair or convert rows of the main database left by
// earlier client versions. Each runs on the migration thread after the database upgrade, in one
// main-database session of its own whose transaction it commits last, so that a failed commit
// ends the migration run. Failures of single products are logged and the next product follows;
// what each step lets through to the run is said beside it.
namespace tolvan::data_migration::internals {

// Installation paths must be absolute: targets and installed products with a relative one are
// removed, with their installed files and states. Only the first query and the session end the run.
void fixRelativePathsInDb();
// Installed DLCs whose base has no installed base record go, with the base's rows. Any database
// error ends the run.
void removeMissingBaseProducts();
// Release properties whose DLC flag is unknown go. Only opening the session ends the run.
void removeUnknownIsDlc();
// Built-in play tasks for every installed game, the stored user's tasks pointed at the game's
// primary executable, one primary task for each game of another platform. Nothing but the commit
// ends the run.
void createPlayTasksForInstalledGames();
// Removes the retired community integration of the platform "epic": its files and storage
// databases, the users' links to it (they become disconnected) and its plug-in row. Database
// errors end the run.
void epicMigration();
// DLCs that an older client had not installed are marked as uninstalled by hand, so that automatic
// DLC installation leaves them alone; the DLC lists come from the backend through an HTTP client
// of the step's own, without a signed-in user. Failures to build the client or store rows end the run.
void markNotInstalledDlcsAsUninstalled();
// Every installed product gets an (empty) product configuration when it has none.
void fixMissingProductConfiguration();
// The generically cached "productLinks" pieces go. Nothing but the commit ends the run.
void removeProductLinksFromCache();
// The generically cached "isPreorder" and "isEarlyAccess" flags become "storeProductState" pieces
// and both old types go. A failure is logged; what was written before it stays. Nothing but the
// commit ends the run.
void migrateToStoreProductState();

}  // namespace tolvan::data_migration::internals
