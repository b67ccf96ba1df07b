#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::product_management_legacy {
struct InstalledProduct;
}

// The steps of the migration plan that carry over what the 1.x clients left behind: their database
// file, their saved user id and the embedded browser's web cache.
namespace tolvan::data_migration::internals {

// Copies the 1.x "tolvan.db" of the storage folder to the main database file. The copy is made by
// SQLite into a temporary file that is renamed into place once complete, so pages still in the
// old file's write-ahead log are kept, and a copy cut short leaves no main database behind (the
// step's condition, a missing main database, then holds again on the next start). The copy and
// its folder are flushed to disk before and after the rename. A failed copy is logged and thrown
// as a TracedError, so that the run fails before any main database is made.
void copy1_2DatabaseTo2_0();
// Stores the user id saved in the preferences in `Users`. Every failure is logged as a warning.
void saveCurrentUserId();
// Gives every product a store release key and its mapping, moves the old store starting page to
// "home" and clears the web cache of the old browser's per-user folders. Failures reach the run.
void migrateToRelease2_0();
// Deletes the web cache's sub-folders named by digits only or beginning with "user". A linked
// sub-folder loses its link only; its target stays. An empty or relative web cache folder is
// logged and nothing is deleted.
void cleanUpWebcache();
// The same over the given web cache folder.
void cleanUpWebcacheFolder(const std::string& base);

}  // namespace tolvan::data_migration::internals

namespace tolvan::data_migration::internals {

// The extras downloads' temporary files, the 1.x settings taken over and the old keys removed.
// Without a job list source (the layers above supply one) the old temporary files stay.
void runPre_1_2_Migration();
struct ExtrasDownloadSources;
// Makes the sources of the extras downloads' temporary files: asked once per run of the step,
// right after it began and before the databases are brought to their current schema. What the
// sources hold is released when the step ends, however it ends.
using ExtrasDownloadSourcesFactory = std::function<ExtrasDownloadSources()>;
// The same, moving the old temporary files of the extras downloads the factory's sources name; an
// empty factory moves nothing.
void runPre_1_2_MigrationWith(const ExtrasDownloadSourcesFactory& makeExtrasSources);
// The installed products of the legacy index carried into the main database; "index.db" goes.
void runIndexToTolvanDbMigration();
// The legacy products the index migration carries over; asked once, after the index was brought to
// its current format. The copies it returns are corrected in place while the migration runs.
using LegacyProductsSource = std::function<std::vector<std::shared_ptr<product_management_legacy::InstalledProduct>>()>;
// The index migration over the products of the source.
void migrateIndexProducts(const LegacyProductsSource& legacyProducts);

}  // namespace tolvan::data_migration::internals
