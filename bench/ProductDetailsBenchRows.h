/*
 * Builds synthetic product records and moves them in and out of a SQLite database through the
 * plain C interface. The records go to the write function, which fills three tables in one
 * transaction, and the same records then drive the lookups through a view. Both sides need the
 * numeric language id, which is read from the database first, so the Languages table has to be
 * filled before anything else runs. The functions work on an open handle that stays with the
 * caller, and SQLite errors surface as exceptions carrying the handle's message.
 */
#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "website_data_legacy/ProductDetails.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

// Product details records as the benchmarks store them, and the bare SQLite reads and writes of
// their rows that the benchmarks compare the client's own with.
namespace product_details_bench {

using namespace tolvan;

// Has the same code that benchLanguageId looks up, so the records and the rows agree on their
// language.
inline const fundamentals::language::Language benchEnglish("en-US");

// Ids count up from 100000, so index 5 gives "100005" and no two records share an id. A count of
// zero gives an empty vector. Apart from the stored time, two calls with the same count give equal
// records.
inline std::vector<website_data_legacy::ProductDetails> benchRecords(int count)
{
    std::vector<website_data_legacy::ProductDetails> records;
    for (int index = 0; index < count; ++index) {
        const std::string id = std::to_string(100000 + index);
        website_data_legacy::ProductDetails details(fundamentals::ProductId(id), benchEnglish,
                                                    std::chrono::system_clock::now());
        details.title = "Game " + id;
        // The raw string literals stop where the id is spliced in: the first record gets
        // {"store":"/game/100000","support":"/support/100000"}.
        details.links = R"({"store":"/game/)" + id + R"(","support":"/support/)" + id + R"("})";
        details.images = R"({"logo":"https://images.example/)" + id + R"(.png","icon":"https://images.example/i.png"})";
        details.availableLanguages = R"({"en-US":"English","de-DE":"Deutsch","fr-FR":"Français"})";
        // Here the id stands without quotes, as a JSON number, so the first record has
        // "total_size":100000.
        details.downloads = R"({"installers":[{"id":"installer_osx_en","os":"osx","language":"en","total_size":)" + id +
                            R"(}],"patches":[],"language_packs":[],"bonus_content":[]})";
        details.dlcDownloads = "[]";
        details.description = R"({"lead":"A game","full":"A longer description of the game )" + id + R"("})";
        details.relatedProducts = "[]";
        details.dlcs = R"({"products":[]})";
        details.screenshots = "[]";
        details.videos = "[]";
        details.changelog = "Fixed things";
        details.isPreorder = false;
        details.releaseDate = "2026-12-17T00:00:00+0000";
        details.slug = "game-" + id;
        details.contentSystemCompatibility = R"({"osx":true})";
        records.push_back(std::move(details));
    }
    return records;
}

// SQLITE_OK is the success of exec and prepare, while a step succeeds with SQLITE_ROW or
// SQLITE_DONE, so one check serves them all. The message is that of the handle's most recent call,
// so the check has to come straight after the call it judges.
inline void benchCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// Needs an en-US row in Languages. The id is read before the statement is finalized, because
// column values belong to the row the statement stands on.
inline int benchLanguageId(sqlite3* handle)
{
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(handle, "SELECT id FROM Languages WHERE code = 'en-US'", -1, &select, nullptr);
    benchCheck(handle, sqlite3_step(select));
    const int id = sqlite3_column_int(select, 0);
    sqlite3_finalize(select);
    return id;
}

// One prepared SELECT on the view, run for each id, every column copied out.
inline std::size_t rawViewRead(sqlite3* handle, const std::vector<website_data_legacy::ProductDetails>& records,
                               int language)
{
    sqlite3_stmt* select = nullptr;
    benchCheck(handle, sqlite3_prepare_v2(handle,
                                          "SELECT * FROM [Product Details View] WHERE productId = ? AND "
                                          "is_production = ? AND languageId = ?",
                                          -1, &select, nullptr));
    // Counts rows and not records: an id without a row adds nothing, so a caller can compare the
    // result with the number of records to see that all were found.
    std::size_t found = 0;
    // Declared outside the loop so that clear() keeps the vector's capacity from one row to the
    // next.
    std::vector<std::string> columns;
    for (const auto& details : records) {
        sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(details.productId.asNumber()));
        // Must match the is_production value that rawWrite stores, or no row is found.
        sqlite3_bind_int(select, 2, 1);
        sqlite3_bind_int(select, 3, language);
        while (sqlite3_step(select) == SQLITE_ROW) {
            ++found;
            columns.clear();
            for (int column = 0; column < sqlite3_column_count(select); ++column) {
                // SQLite hands out numbers as text here too, and a null pointer for SQL NULL, from
                // which a std::string must not be built. The pointer holds only until the next
                // step, so the text is copied.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
                columns.emplace_back(text == nullptr ? "" : text);
            }
            // Keeps the compiler from dropping copies that nothing reads afterwards.
            benchmark::DoNotOptimize(columns);
        }
        // A statement has to be reset before its parameters can be bound again for the next id.
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return found;
}

// An empty optional becomes SQL NULL, while an optional holding an empty string stays an empty
// text. Parameter indexes start at 1.
inline void bindOptionalText(sqlite3_stmt* statement, int index, const fundamentals::Optional<std::string>& text)
{
    if (text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the text need not outlive this call.
        sqlite3_bind_text(statement, index, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// The same rows with INSERT OR REPLACE in one transaction.
inline void rawWrite(sqlite3* handle, const std::vector<website_data_legacy::ProductDetails>& records, int language)
{
    // Without an open transaction each statement would commit on its own, and the commits would
    // weigh on the measured time.
    benchCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt* product = nullptr;
    sqlite3_stmt* limited = nullptr;
    sqlite3_stmt* sections = nullptr;
    // IGNORE leaves a product row that is already there untouched, whereas REPLACE would delete it
    // and insert it anew under the rows that refer to it.
    sqlite3_prepare_v2(handle, "INSERT OR IGNORE INTO Products (id) VALUES (?)", -1, &product, nullptr);
    sqlite3_prepare_v2(handle,
                       "INSERT OR REPLACE INTO LimitedDetails (productId, languageId, is_production, stored_at, "
                       "title, links, images) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       -1, &limited, nullptr);
    sqlite3_prepare_v2(handle,
                       "INSERT OR REPLACE INTO Details (limitedDetailsId, availableLanguages, downloads, "
                       "dlcDownloads, relatedProducts, dlcs, screenshots, videos, changelog, isPreorder, "
                       "releaseDate, description, slug, contentSystemCompatibility) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?)",
                       -1, &sections, nullptr);
    for (const auto& details : records) {
        const auto id = static_cast<sqlite3_int64>(details.productId.asNumber());
        sqlite3_bind_int64(product, 1, id);
        benchCheck(handle, sqlite3_step(product));
        sqlite3_reset(product);
        sqlite3_bind_int64(limited, 1, id);
        sqlite3_bind_int(limited, 2, language);
        sqlite3_bind_int(limited, 3, 1);
        // Stored as whole minutes since the epoch, with the rest cut off: 125 seconds become 2.
        sqlite3_bind_int64(
            limited, 4, std::chrono::duration_cast<std::chrono::minutes>(details.storedAt.time_since_epoch()).count());
        bindOptionalText(limited, 5, details.title);
        bindOptionalText(limited, 6, details.links);
        bindOptionalText(limited, 7, details.images);
        benchCheck(handle, sqlite3_step(limited));
        sqlite3_reset(limited);
        // Ties the Details row to the LimitedDetails row just written. It has to be read before
        // another insert on this handle changes it.
        sqlite3_bind_int64(sections, 1, sqlite3_last_insert_rowid(handle));
        // The order must follow the column list of the INSERT. These eight texts fill parameters 2
        // to 9, then isPreorder takes 10, releaseDate 11, description 12, slug 13 and
        // contentSystemCompatibility 14.
        const fundamentals::Optional<std::string>* texts[] = {&details.availableLanguages,
                                                              &details.downloads,
                                                              &details.dlcDownloads,
                                                              &details.relatedProducts,
                                                              &details.dlcs,
                                                              &details.screenshots,
                                                              &details.videos,
                                                              &details.changelog};
        int index = 2;
        for (const auto* text : texts) {
            bindOptionalText(sections, index++, *text);
        }
        // An unset flag is stored as 0 and not as NULL, unlike the unset texts.
        sqlite3_bind_int(sections, index++, details.isPreorder && *details.isPreorder ? 1 : 0);
        bindOptionalText(sections, index++, details.releaseDate);
        bindOptionalText(sections, index++, details.description);
        bindOptionalText(sections, index++, details.slug);
        bindOptionalText(sections, index, details.contentSystemCompatibility);
        benchCheck(handle, sqlite3_step(sections));
        sqlite3_reset(sections);
    }
    sqlite3_finalize(product);
    sqlite3_finalize(limited);
    sqlite3_finalize(sections);
    benchCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
}

}  // namespace product_details_bench
