/*
 * Puts small JSON texts into the sections of a product record and checks what the traversal
 * functions find, log or throw. Most tests are tables in which each row fills a fresh record and
 * names the expected result along with a log fragment or error text. The searches for DLC ids,
 * related products and extras objects mostly log a bad element and go on with the rest. The
 * functions that look for a goody report malformed data as a TracedError instead, and
 * tracedErrorOf fetches its message. The last test calls the internal helpers directly on a parsed
 * object.
 */
#include "website_data_legacy/ProductDetailsTraversal.h"

#include "client_base/ExtrasId.h"
#include "error_handling/TracedError.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/internals/ProductDetailsTraversalInternals.h"
#include "json/JsonSerializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::website_data_legacy::product_details_traversal {
namespace {

using client_base::ExtrasId;
using fundamentals::Optional;
using fundamentals::ProductId;
using service_library::LogCapture;
using service_library::Logger;

// The product that the record itself describes. Rows with this id look in the record's own
// downloads, while rows with another id, such as 5, mean a DLC. The text 1207 also appears in the
// expected messages, so change both together.
const ProductId traversedProduct("1207");

// Gives a record with no sections set, so a test sees only the ones it fills in. The time is the
// clock's epoch because age plays no part here.
ProductDetails traversedDetails()
{
    return ProductDetails(traversedProduct, fundamentals::language::defaultClientLanguage,
                          std::chrono::system_clock::time_point());
}

std::vector<ProductId> productIds(const std::vector<std::string>& texts)
{
    // Picks the vector's range constructor, which builds a ProductId from each text. Expected ids
    // can thus be written as strings and still be compared as ProductId values.
    return {texts.begin(), texts.end()};
}

// Counts lines of exactly this priority that contain the fragment. An empty fragment is found in
// any text, so passing "" counts all lines of that priority; the extras test uses this to demand
// that there are none.
std::size_t countLogged(const LogCapture& logs, int priority, const std::string& fragment)
{
    std::size_t count = 0;
    for (const auto& record : logs.records()) {
        if (record.priority == priority && record.text.find(fragment) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Runs the call and gives the message of the TracedError it throws; a success, or an error of
// any other type (the JSON library's above all), fails the test.
std::string tracedErrorOf(const std::function<void()>& call)
{
    // Handlers are tried in order, so TracedError must come before the wider std::exception, which
    // could otherwise catch it first.
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        return error.message();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "an error of another type: " << error.what();
    }
    // Reached after a recorded failure, since ADD_FAILURE does not end the function. The empty
    // text contains none of the expected fragments, so the caller's check fails as well.
    return {};
}

TEST(ProductDetailsTraversalTest, FindDlCsTable)
{
    struct Row {
        Optional<std::string> dlcs;
        std::vector<std::string> ids;
        std::string debugLine;
        // The number of array elements that are logged and passed over, not the number returned.
        std::size_t failedElements;
    };
    // The ids 2147483648 and 4294967296 lie just past the signed and unsigned 32-bit ranges, so
    // narrowing on the way would change them. In the last row, three of the seven elements give
    // ids, one of them written as a string. The other four, -1, the bare 7, "a" and null, each
    // cost one log line without ending the list.
    const std::vector<Row> rows = {
        {fundamentals::nullOpt, {}, "Product details for productId 1207 does not contain \"dlcs\" object. ", 0},
        {"[]", {}, "Product details for productId 1207 does not contain \"products\" object.", 0},
        {R"({"x":1})", {}, "Product details for productId 1207 does not contain \"products\" object.", 0},
        {"{bad", {}, "Product details for productId 1207 does not contain \"products\" object.", 0},
        {R"({"products":[{"id":11},{"x":1},{"id":12}]})", {"11", "12"}, "", 1},
        {R"({"products":[{"id":2147483648},{"id":4294967296},{"id":"13"},{"id":-1},7,{"id":"a"},{"id":null}]})",
         {"2147483648", "4294967296", "13"},
         "",
         4},
    };
    for (const Row& row : rows) {
        // A new capture for each row keeps the counts from adding up over the table.
        const LogCapture logs;
        ProductDetails details = traversedDetails();
        details.dlcs = row.dlcs;
        EXPECT_EQ(findDlCs(details), productIds(row.ids)) << row.dlcs.valueOr("<none>");
        // An empty debugLine means that the row makes no claim about debug output, not that
        // nothing may be logged.
        if (!row.debugLine.empty()) {
            EXPECT_EQ(countLogged(logs, Logger::PriorityDebug, row.debugLine), 1U) << row.debugLine;
        }
        EXPECT_EQ(
            countLogged(logs, Logger::PriorityInformation, "An exception occurred while getting DLC list for 1207."),
            row.failedElements)
            << row.dlcs.valueOr("<none>");
    }
}

TEST(ProductDetailsTraversalTest, FindDlCsRefusesProductsThatAreNoArray)
{
    ProductDetails details = traversedDetails();
    // A missing "products" gives an empty list and a debug line, but one that is present and not
    // an array is an error for the caller.
    details.dlcs = R"({"products":{"id":1}})";
    EXPECT_NE(tracedErrorOf([&] { static_cast<void>(findDlCs(details)); }).find("'products'"), std::string::npos);
}

TEST(ProductDetailsTraversalTest, RelatedProductsTable)
{
    struct Row {
        Optional<std::string> related;
        std::vector<std::string> ids;
        std::size_t failedElements;
        // True when the section as a whole cannot be read as a list, as opposed to single bad
        // elements within a readable one.
        bool listWarning;
    };
    // In the second row, 3 and 4294967296 are returned while null and "x" are logged, hence two
    // failures. Text that is an object or broken JSON gives an empty result and a warning, not an
    // exception.
    const std::vector<Row> rows = {
        {fundamentals::nullOpt, {}, 0, false},
        {R"([{"id":3},{"id":null},{"id":4294967296},"x"])", {"3", "4294967296"}, 2, false},
        {R"({"id":3})", {}, 0, true},
        {"[bad", {}, 0, true},
    };
    for (const Row& row : rows) {
        const LogCapture logs;
        ProductDetails details = traversedDetails();
        details.relatedProducts = row.related;
        EXPECT_EQ(relatedProducts(details), productIds(row.ids)) << row.related.valueOr("<none>");
        // The two kinds of failure differ in priority: information for an element, a warning for
        // the whole list. Both counts are checked in each row, so one kind cannot pass for the
        // other.
        EXPECT_EQ(countLogged(logs, Logger::PriorityInformation,
                              "An exception occurred while checking related product ownership for 1207."),
                  row.failedElements);
        EXPECT_EQ(countLogged(logs, Logger::PriorityWarning,
                              "An exception occurred while checking related product list for 1207."),
                  row.listWarning ? 1U : 0U);
        // A missing section is a normal case: it leaves a debug line and no warning.
        if (!row.related) {
            EXPECT_EQ(countLogged(logs, Logger::PriorityDebug,
                                  "Product details for productId 1207 does not contain \"related_products\" object. "),
                      1U);
        }
    }
}

TEST(ProductDetailsTraversalTest, FindObjectForExtrasTable)
{
    struct Row {
        Optional<std::string> downloads;
        Optional<std::string> dlcDownloads;
        std::string productId;
        std::string goodyId;
        // The "n" of the object found, or empty for none.
        std::string found;
        std::string warning;
    };
    // DLC 5 holds the patch "p". Rows asking for 5/p must find it, while rows asking for 6/p show
    // that the right goody id under the wrong product is no match.
    const std::string dlcs = R"([{"id":5,"downloads":{"patches":[{"id":"p","n":"dlc patch"}]}}])";
    // A null in an array is passed over, so [null,{...}] still leads to "first" without a warning.
    // A number is not: in [1,{...}] the search of "a" stops at the 1 and never reaches "hidden",
    // logs a warning, and goes on to "b" for "next". The same happens to an object whose id is
    // null, only that nothing is left to search after it. For a DLC, missing dlcDownloads and an
    // object in place of the list give the same warning.
    const std::vector<Row> rows = {
        {R"({"bonus_content":[{"id":123,"n":"art"}]})", fundamentals::nullOpt, "1207", "123", "art", ""},
        {R"({"bonus_content":[{"id":4294967296,"n":"big"}]})", fundamentals::nullOpt, "1207", "4294967296", "big", ""},
        // Nested in an array in an object in an array.
        {R"({"installers":[{"id":"i","files":[{"id":"f","n":"file"}]}]})", fundamentals::nullOpt, "1207", "f", "file",
         ""},
        // The first match in key order, not in the order written.
        {R"({"z":{"id":"g","n":"last"},"a":[null,{"id":"g","n":"first"}]})", fundamentals::nullOpt, "1207", "g",
         "first", ""},
        // A malformed object ends only its own search.
        {R"({"a":{"list":[1,{"id":"g","n":"hidden"}]},"b":{"id":"g","n":"next"}})", fundamentals::nullOpt, "1207", "g",
         "next", "Could not traverse product details for id: 'g'."},
        {R"({"a":{"list":[{"id":null}]}})", fundamentals::nullOpt, "1207", "g", "",
         "Could not traverse product details for id: 'g'."},
        {R"({"bonus_content":[]})", fundamentals::nullOpt, "1207", "123", "", ""},
        {fundamentals::nullOpt, dlcs, "1207", "123", "",
         "Could not traverse product details for id: '1207', extras id: '123': details have no 'downloads' field."},
        {"[]", dlcs, "1207", "123", "",
         "Could not traverse product details for id: '1207', extras id: '123': details have no 'downloads' field."},
        {fundamentals::nullOpt, dlcs, "5", "p", "dlc patch", ""},
        {fundamentals::nullOpt, dlcs, "6", "p", "", ""},
        {fundamentals::nullOpt, fundamentals::nullOpt, "6", "p", "",
         "Can't find dlc extra object 6/p (6) in product details for 1207 - dlcDownloads_ is empty"},
        {fundamentals::nullOpt, "{}", "6", "p", "",
         "Can't find dlc extra object 6/p (6) in product details for 1207 - dlcDownloads_ is empty"},
        {fundamentals::nullOpt, R"([{"downloads":{}}])", "6", "p", "",
         "Could not traverse product details for id: '6', extras id: 'p'."},
        {fundamentals::nullOpt, R"([7])", "6", "p", "",
         "Could not traverse product details for id: '6', extras id: 'p'."},
    };
    for (const Row& row : rows) {
        const LogCapture logs;
        ProductDetails details = traversedDetails();
        details.downloads = row.downloads;
        details.dlcDownloads = row.dlcDownloads;
        const ExtrasId extrasId(ProductId(row.productId), row.goodyId);
        // The second argument is the product the details belong to and the third the one being
        // asked for. When they are equal the search runs in downloads, otherwise in dlcDownloads.
        const auto found = findObjectForExtras(details, traversedProduct, ProductId(row.productId), extrasId);
        const std::string context = row.downloads.valueOr("<none>") + " " + row.dlcDownloads.valueOr("<none>") + " " +
                                    row.productId + "/" + row.goodyId;
        // An empty name in the row stands for a null pointer. The branch after it reports an
        // unexpected null before the last one dereferences the pointer, so one bad row does not
        // crash the rest of the table.
        if (row.found.empty()) {
            EXPECT_TRUE(found.isNull()) << context;
        } else if (found.isNull()) {
            ADD_FAILURE() << "nothing found: " << context;
        } else {
            EXPECT_EQ(found->getValue<std::string>("n"), row.found) << context;
        }
        if (row.warning.empty()) {
            // The empty fragment matches any text, so a row without a warning demands that no
            // warning at all was logged.
            EXPECT_EQ(countLogged(logs, Logger::PriorityWarning, ""), 0U) << context;
        } else {
            EXPECT_EQ(countLogged(logs, Logger::PriorityWarning, row.warning), 1U) << context;
        }
    }
}

TEST(ProductDetailsTraversalTest, BaseProductContainsGoodyTable)
{
    // The empty arrays that a plain "not found" needs. The search wants each array it comes to, so
    // without these the rows expecting false would end in an error.
    const std::string otherArrays = R"("installers":[],"language_packs":[],"patches":[])";
    struct Row {
        Optional<std::string> downloads;
        std::string productId;
        std::string goodyId;
        // Only looked at when error is empty; rows that expect an error just fill the place with
        // false.
        bool contains;
        std::string error;
    };
    // The search stops at the match. With {"bonus_content":[{"id":123}]} and goody 123 it returns
    // true and never misses the other arrays; with id 1 in the same place it moves on to
    // "installers" and throws because that is not there. Ids match whether written as a number or
    // as a string. Missing downloads mean false, but downloads that are broken or not an object
    // are an error.
    const std::vector<Row> rows = {
        {fundamentals::nullOpt, "1207", "123", false, ""},
        {R"({"bonus_content":[{"id":123}]})", "1207", "123", true, ""},
        {R"({"bonus_content":[{"id":4294967296}]})", "1207", "4294967296", true, ""},
        {R"({"bonus_content":[{"id":2147483648}]})", "1207", "2147483648", true, ""},
        {R"({"bonus_content":[],"installers":[{"id":"123"}]})", "1207", "123", true, ""},
        {R"({"bonus_content":[],"installers":[],"language_packs":[],"patches":[{"id":"p 1"}]})", "1207", "p 1", true,
         ""},
        {R"({"bonus_content":[{"id":123}],)" + otherArrays + "}", "5", "123", false, ""},
        {R"({"bonus_content":[{"id":1}],)" + otherArrays + "}", "1207", "123", false, ""},
        // The arrays are required up to the match.
        {R"({"bonus_content":[{"id":1}]})", "1207", "123", false, "JSON Field 'installers' is not an array"},
        {R"({"bonus_content":[{"name":"x"}]})", "1207", "123", false, "Failed to locate JSON field 'id'. goody-id"},
        {R"({"bonus_content":[5]})", "1207", "123", false, "JSON array item at index '0' is not an object"},
        {R"({"bonus_content":[{"id":-1}]})", "1207", "123", false, "cannot be converted"},
        {"{bad", "1207", "123", false, "Failed to extract goody download data."},
        {"[]", "1207", "123", false, "Failed to extract goody download data."},
    };
    for (const Row& row : rows) {
        ProductDetails details = traversedDetails();
        details.downloads = row.downloads;
        const ExtrasId extrasId(ProductId(row.productId), row.goodyId);
        // The two kinds of row take different paths, because tracedErrorOf itself fails the test
        // when the call succeeds.
        if (row.error.empty()) {
            EXPECT_EQ(baseProductContainsGoody(details, extrasId), row.contains) << row.downloads.valueOr("<none>");
        } else {
            const std::string message =
                tracedErrorOf([&] { static_cast<void>(baseProductContainsGoody(details, extrasId)); });
            EXPECT_NE(message.find(row.error), std::string::npos) << message;
        }
    }
}

TEST(ProductDetailsTraversalTest, DlcsContainGoodyTable)
{
    // A DLC and a bonus whose ids both exceed 32 bits, with all four arrays present so that a
    // search without a match can run to its end.
    const std::string dlcWithBonus =
        R"({"id":2147483648,"downloads":{"bonus_content":[{"id":4294967296}],"installers":[],)"
        R"("language_packs":[],"patches":[]}})";
    struct Row {
        Optional<std::string> dlcDownloads;
        std::string productId;
        std::string goodyId;
        bool contains;
        std::string error;
    };
    // The goody id alone is not enough: 4294967296 asked for under 1207 gives false because no DLC
    // in the list has that id. In the fourth row DLC 5 lacks two arrays, which does no harm since
    // the match in "installers" comes first. An empty list gives false, whereas an object in place
    // of the list is an error, as is an entry without an id or without a downloads object.
    const std::vector<Row> rows = {
        {fundamentals::nullOpt, "5", "9", false, ""},
        {"[" + dlcWithBonus + "]", "2147483648", "4294967296", true, ""},
        {"[" + dlcWithBonus + "]", "1207", "4294967296", false, ""},
        {R"([{"id":"5","downloads":{"bonus_content":[],"installers":[{"id":"9"}]}},)" + dlcWithBonus + "]", "5", "9",
         true, ""},
        {"[]", "5", "9", false, ""},
        {"{}", "5", "9", false, "Failed to extract goody download DLC data."},
        {R"([{"id":5}])", "5", "9", false, "Failed to extract goody download DLC missing downloads."},
        {R"([{"id":5,"downloads":[]}])", "5", "9", false, "Failed to extract goody download DLC missing downloads."},
        {R"([3])", "5", "9", false, "Failed to extract goody download DLC missing downloads."},
        {R"([{"downloads":{}}])", "5", "9", false, "Failed to locate JSON field 'id'. dlcId"},
    };
    for (const Row& row : rows) {
        ProductDetails details = traversedDetails();
        details.dlcDownloads = row.dlcDownloads;
        const ExtrasId extrasId(ProductId(row.productId), row.goodyId);
        if (row.error.empty()) {
            EXPECT_EQ(dlcsContainGoody(details, extrasId), row.contains) << row.dlcDownloads.valueOr("<none>");
        } else {
            const std::string message = tracedErrorOf([&] { static_cast<void>(dlcsContainGoody(details, extrasId)); });
            EXPECT_NE(message.find(row.error), std::string::npos) << message;
        }
    }
}

TEST(ProductDetailsTraversalTest, ExtractGoodyInfoFindsTheGoodyInEitherDownloads)
{
    struct Row {
        std::string downloads;
        Optional<std::string> dlcDownloads;
        std::string productId;
        std::string goodyId;
        std::string name;
        std::vector<std::string> fileIds;
        Optional<std::uint64_t> totalSize;
        // Set only when the goody came from a DLC; it stays empty for one found in the base
        // product's downloads.
        Optional<ProductId> dlcProductId;
    };
    // Without a type, file ids are taken as text, so 5 and "x" are both accepted. With one they
    // must be numbers, although "2" in quotes still counts as one. The size 4294967297 would
    // shrink to 1 in 32 bits. In the DLC row the entry 76 has empty downloads, which is no error,
    // and the search goes on to the next DLC.
    const std::vector<Row> rows = {
        {R"({"bonus_content":[{"id":123,"name":"Art","files":[{"id":"f1"}],"total_size":10}]})",
         fundamentals::nullOpt,
         "1207",
         "123",
         "Art",
         {"f1"},
         10U,
         fundamentals::nullOpt},
        // Missing goody arrays are skipped; a string id matches the number's text.
        {R"({"installers":[{"id":"123","name":"Setup","files":[{"id":5},{"id":"x"}]}]})",
         fundamentals::nullOpt,
         "1207",
         "123",
         "Setup",
         {"5", "x"},
         fundamentals::nullOpt,
         fundamentals::nullOpt},
        // With a type, file ids are numbers.
        {R"({"patches":[{"id":"p","name":"Patch","type":"patch","files":[{"id":4294967296},{"id":"2"}],)"
         R"("total_size":4294967297}]})",
         fundamentals::nullOpt,
         "1207",
         "p",
         "Patch",
         {"4294967296", "2"},
         4294967297U,
         fundamentals::nullOpt},
        {"{}",
         R"([{"id":76,"downloads":{}},{"id":2147483648,"downloads":{"language_packs":[{"id":"lp","name":"Pack",)"
         R"("files":[]}]}}])",
         "2147483648",
         "lp",
         "Pack",
         {},
         fundamentals::nullOpt,
         ProductId("2147483648")},
        // The base product's goody wins over a DLC's of the same ids.
        {R"({"bonus_content":[{"id":1,"name":"Base","files":[]}]})",
         R"([{"id":1207,"downloads":{"bonus_content":[{"id":1,"name":"Dlc","files":[]}]}}])",
         "1207",
         "1",
         "Base",
         {},
         fundamentals::nullOpt,
         fundamentals::nullOpt},
    };
    for (const Row& row : rows) {
        ProductDetails details = traversedDetails();
        details.downloads = row.downloads;
        details.dlcDownloads = row.dlcDownloads;
        const GoodyInfo info = extractGoodyInfo(details, ExtrasId(ProductId(row.productId), row.goodyId));
        EXPECT_EQ(info.name, row.name) << row.downloads;
        EXPECT_EQ(info.fileIds, row.fileIds) << row.downloads;
        // Compares optionals, so a missing total_size must come back as no value and not as 0.
        EXPECT_EQ(info.totalSize, row.totalSize) << row.downloads;
        EXPECT_EQ(info.dlcProductId, row.dlcProductId) << row.downloads;
    }
}

TEST(ProductDetailsTraversalTest, ExtractGoodyInfoFailuresAreTracedErrors)
{
    struct Row {
        Optional<std::string> downloads;
        Optional<std::string> dlcDownloads;
        std::string goodyId;
        std::string error;
    };
    // The fragments tell which step failed. Missing downloads throw here, while
    // baseProductContainsGoody answers false for them. A bonus id must be a number, so "abc" fails
    // even when that very text is asked for. A file id "f" fails because the goody has a type;
    // without one it would be taken as text. A missing DLC list and an empty one end in the same
    // "not found" message.
    const std::vector<Row> rows = {
        {fundamentals::nullOpt, "[]", "123", "Cannot find goody download data when it's missing."},
        {"[]", fundamentals::nullOpt, "123", "Failed to extract goody download data."},
        {"{}", fundamentals::nullOpt, "5", "Failed to find the goody for product '1207' - '5 (1207)'."},
        {"{}", "[]", "5", "Failed to find the goody for product '1207' - '5 (1207)'."},
        {"{}", "{}", "5", "Failed to extract goody download DLC data."},
        {"{}", R"([{"id":3}])", "5", "Failed to extract goody download DLC missing downloads."},
        {R"({"bonus_content":[{"id":"abc"}]})", fundamentals::nullOpt, "abc", "bonus-id"},
        {R"({"bonus_content":[{"id":123,"name":"Art"}]})", fundamentals::nullOpt, "123", "goody-files"},
        {R"({"bonus_content":[{"id":123,"files":[]}]})", fundamentals::nullOpt, "123", "goody-name"},
        {R"({"bonus_content":[{"id":123,"name":"Art","type":"t","files":[{"id":"f"}]}]})", fundamentals::nullOpt, "123",
         "files-int-id"},
        {R"({"bonus_content":[{"id":123,"name":"Art","files":[{"x":1}]}]})", fundamentals::nullOpt, "123",
         "files-str-id"},
        {R"({"bonus_content":[{"id":123,"name":"Art","files":[],"total_size":"big"}]})", fundamentals::nullOpt, "123",
         "goody-size"},
        {R"({"installers":[7]})", fundamentals::nullOpt, "123", "installers"},
    };
    for (const Row& row : rows) {
        ProductDetails details = traversedDetails();
        details.downloads = row.downloads;
        details.dlcDownloads = row.dlcDownloads;
        // Each row asks for the base product, so an error in the DLC list appears only after the
        // base downloads gave no match.
        const ExtrasId extrasId(traversedProduct, row.goodyId);
        const std::string message = tracedErrorOf([&] { static_cast<void>(extractGoodyInfo(details, extrasId)); });
        // Looks for a part of the message only, so text around the fragment may change without
        // breaking the table.
        EXPECT_NE(message.find(row.error), std::string::npos) << message;
    }
}

TEST(ProductDetailsTraversalTest, FindGoodyObjectComparesTheProductToo)
{
    Poco::JSON::Object::Ptr downloads;
    // ASSERT is needed because the lines below dereference the pointer, which is null if the text
    // was not parsed.
    ASSERT_TRUE(
        json::JsonSerializer::readFromBuffer(downloads, R"({"bonus_content":[{"id":8}],"patches":[{"id":"8"}]})"));
    EXPECT_FALSE(internals::findGoodyObject(traversedProduct, ExtrasId(traversedProduct, "8"), *downloads).isNull());
    // The goody "8" is there, but the product given as the owner of the downloads differs from the
    // one in the ExtrasId, so nothing is found.
    EXPECT_TRUE(internals::findGoodyObject(ProductId("5"), ExtrasId(traversedProduct, "8"), *downloads).isNull());
    // Looks in the one named array only, where the id is the string "8", while the bonus with the
    // number 8 sits in another array.
    EXPECT_TRUE(
        internals::arrayContainsGoody(*downloads, traversedProduct, ExtrasId(traversedProduct, "8"), "patches"));
    EXPECT_FALSE(internals::arrayContainsGoody(*downloads, ProductId("5"), ExtrasId(traversedProduct, "8"), "patches"));
}

}  // namespace
}  // namespace tolvan::website_data_legacy::product_details_traversal
