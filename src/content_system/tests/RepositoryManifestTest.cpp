/*
 * Follows a repository manifest from JSON text to the Manifests table and back, and then into the
 * contents of a build. The constructor keeps its texts unparsed, while setManifest and retrieve
 * parse them and fill the install directory, the depots and the credentials. The store tests write
 * through storeLocked, read through session(), and check that a refused text leaves the record or
 * the table as it was. The last test hands the parsed parts of a stored record to
 * fillProductContents and counts what the CDN was asked for.
 */
#include "content_system/RepositoryManifest.h"

#include "content_system/ProductContents.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/PeakMemory.h"
#include "test_support/TestBuild.h"
#include "website_data/ProductAuthorization.h"
#include "json/Object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tolvan::content_system {
namespace {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;

const ProductId repositoryProduct("1207664643");

// The credentials are spliced in just before the closing brace, so they must be empty or begin
// with a comma. Neither argument is escaped, so a quote in the install directory would break the
// JSON.
std::string repositoryManifestJson(const std::string& installDirectory, const std::string& credentials = "")
{
    return R"({"baseProductId": "1207664643", "installDirectory": ")" + installDirectory +
           R"(", "depots": [{"productId": "1207664643", "manifest": "abc", "size": 1, "languages": ["*"]}],
              "products": [], "scriptInterpreter": true)" +
           credentials + "}";
}

class RepositoryManifestStoreTest : public test_support::MainDatabaseTest {};

TEST_F(RepositoryManifestStoreTest, InsertThenUpdateAndReadBackParsed)
{
    // The constructor takes the hash before the text and setManifest the text before the hash;
    // both are strings, so swapped arguments still compile.
    RepositoryManifest record(repositoryProduct, "hash-1", repositoryManifestJson("First"));
    EXPECT_FALSE(record.isEmpty());
    // Nothing is parsed by the constructor.
    EXPECT_EQ(record.depots().size(), 0U);
    EXPECT_TRUE(record.installDirectory().empty());

    // The row is keyed by the product: storing the same record again under another hash updates
    // the row instead of adding a second one.
    EXPECT_EQ(storeLocked(record), DatabaseOperationResult::Inserted);
    record.setManifest(repositoryManifestJson("Second"), "hash-2");
    EXPECT_EQ(storeLocked(record), DatabaseOperationResult::Updated);
    EXPECT_EQ(rows("SELECT productId, hash FROM Manifests;"), std::vector<std::string>{"1207664643|hash-2"});

    RepositoryManifest read(repositoryProduct, "", "");
    // isEmpty speaks of the texts in the record and exists of the row in the table, so both can be
    // true at once.
    EXPECT_TRUE(read.isEmpty());
    EXPECT_TRUE(read.exists(session()));
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(read.hash(), "hash-2");
    EXPECT_EQ(read.manifest(), repositoryManifestJson("Second"));
    // retrieve has parsed the text as well: the parts below are filled without a call of
    // setManifest.
    EXPECT_EQ(read.installDirectory(), "Second");
    EXPECT_EQ(read.depots().size(), 1U);
    EXPECT_TRUE(read.scriptInterpreter());
    EXPECT_TRUE(read.parsedManifest().has("baseProductId"));

    // A product without a row keeps what the record held.
    RepositoryManifest other(ProductId("99"), "kept", "text");
    EXPECT_FALSE(other.exists(session()));
    // The result is Retrieved even where no row matches, so it cannot tell a found product from a
    // missing one; exists does.
    EXPECT_EQ(other.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(other.hash(), "kept");

    const std::vector<RepositoryManifest> all = sql_fundamentals::allEntries<RepositoryManifest>(session());
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].productId(), repositoryProduct);
    EXPECT_EQ(all[0].hash(), "hash-2");
    // A bulk read gives the texts without parsing them: the stored text names one depot, yet the
    // list is empty.
    EXPECT_EQ(all[0].depots().size(), 0U);
    EXPECT_THROW(record.remove(session()), std::logic_error);
}

TEST_F(RepositoryManifestStoreTest, EmptyAndUnparsableManifestsChangeNothing)
{
    // A missing hash is enough to make a record empty, even with a full manifest text.
    RepositoryManifest record(repositoryProduct, "", repositoryManifestJson("Game"));
    EXPECT_TRUE(record.isEmpty());
    record.setManifest(repositoryManifestJson("Game"), "hash-1");

    struct Refused {
        std::string manifest;
        std::string hash;
        std::string message;
    };
    // The second row has a good text and no hash, so the hash alone causes the refusal. The last
    // one parses but lacks a needed field, and its message shows the document written out again,
    // without the blank after the colon.
    const std::vector<Refused> refused = {
        {"", "hash-2", "The repository manifest cannot be empty."},
        {repositoryManifestJson("Other"), "", "The repository manifest cannot be empty."},
        {"not json", "hash-2", "Failed to deserialize the JSON. Manifest: not json"},
        {R"({"depots": []})", "hash-2",
         R"(JSON Field 'installDirectory' is null (or does not exist). Game manifest: {"depots":[]})"},
    };
    for (const Refused& row : refused) {
        try {
            record.setManifest(row.manifest, row.hash);
            ADD_FAILURE() << "accepted '" << row.manifest << "'";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), row.message);
        }
        // The record keeps its texts with its parsed parts, so hash and depots never disagree.
        EXPECT_EQ(record.hash(), "hash-1");
        EXPECT_EQ(record.manifest(), repositoryManifestJson("Game"));
        EXPECT_EQ(record.installDirectory(), "Game");
    }
    // The table refuses blank texts as well.
    EXPECT_THROW(storeLocked(RepositoryManifest(repositoryProduct, " ", "x")), std::exception);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Manifests;"), std::vector<std::string>{"0"});
}

// A stored text of 200,000 depot entries, as an earlier version stored what it fetched, is refused
// at the bounds of a repository manifest when it is read back, before any document of it is built
// (its document took hundreds of megabytes at each start).
TEST_F(RepositoryManifestStoreTest, AStoredManifestPastItsBoundsIsRefusedBeforeItIsBuilt)
{
    // Each entry is 77 bytes and a comma, so the text comes to about 15.6 million bytes, far below
    // the bound of 67,108,864. The bound concerns the memory of the document built from the text,
    // not the length of the text.
    std::string manifest = R"({"baseProductId": "1207664643", "installDirectory": "Game", "depots": [)";
    for (int index = 0; index < 200'000; ++index) {
        manifest += index == 0 ? "" : ",";
        manifest += R"({"productId": "1207664643", "manifest": "abc", "size": 1, "languages": ["*"]})";
    }
    manifest += R"(], "products": []})";
    // The constructor does not parse, which is what lets this text into the table.
    EXPECT_EQ(storeLocked(RepositoryManifest(repositoryProduct, "hash-1", manifest)),
              DatabaseOperationResult::Inserted);

    RepositoryManifest read(repositoryProduct, "", "");
    // The peak is reset once the text is built and stored, so that the growth measured below
    // belongs to the read.
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    try {
        (void)read.retrieve(session());
        ADD_FAILURE() << "a stored manifest past its bounds was read";
    } catch (const content_system_base::ManifestParsingError& error) {
        EXPECT_EQ(error.message(),
                  "The repository manifest passed the bound of 67108864 bytes its document may take; it was "
                  "refused before it was read.");
    }
    // The limit leaves room for copies of the 15.6 million bytes of text but not for the document
    // built from them.
    EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{96} * 1024 * 1024);
    EXPECT_TRUE(read.isEmpty());
}

TEST_F(RepositoryManifestStoreTest, CredentialsOnlyWithIdAndSecret)
{
    service_library::LogCapture log;
    struct Case {
        const char* name;
        std::string credentials;
        bool stored;
    };
    // An id without a secret, or with an empty one, counts as no credentials at all.
    const std::vector<Case> cases = {
        {"none", "", false},
        {"id only", R"(, "clientId": "client-1")", false},
        {"empty secret", R"(, "clientId": "client-1", "clientSecret": "")", false},
        {"both", R"(, "clientId": "client-1", "clientSecret": "manifest-secret")", true},
    };
    for (const Case& testCase : cases) {
        execute("DELETE FROM ProductAuthorizations;");
        RepositoryManifest record(repositoryProduct, "", "");
        record.setManifest(repositoryManifestJson("Game", testCase.credentials), "hash");
        EXPECT_EQ(record.productAuthorization().hasValue(), testCase.stored) << testCase.name;
        // Storing the manifest also writes the product's authorization: nothing else in the loop
        // puts a row into that table.
        storeLocked(record);
        const auto loaded = website_data::tryLoadAuthorisedProduct(session(), repositoryProduct);
        EXPECT_EQ(loaded.hasValue(), testCase.stored) << testCase.name;
        if (loaded) {
            EXPECT_EQ(loaded->clientId(), "client-1");
            EXPECT_EQ(loaded->clientSecret(), "manifest-secret");
            EXPECT_FALSE(loaded->isExpired());
        }
    }
    EXPECT_FALSE(log.contains("manifest-secret"));
    // The table holds the secret only in its protected form; reading the record gives it back.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Manifests WHERE manifest LIKE '%manifest-secret%';"),
              std::vector<std::string>{"0"});
    RepositoryManifest read(repositoryProduct, "", "");
    session() >> read;
    ASSERT_TRUE(read.productAuthorization().hasValue());
    EXPECT_EQ(read.productAuthorization()->clientSecret(), "manifest-secret");
    EXPECT_EQ(read.installDirectory(), "Game");

    // A plain secret written by an earlier version is read as it stands.
    execute("UPDATE Manifests SET manifest = '" +
            repositoryManifestJson("Old", R"(, "clientId": "client-1", "clientSecret": "plain-secret")") + "';");
    // The second read into the same record replaces the credentials and the install directory of
    // the first. The UPDATE above needs no WHERE since the table holds a single row.
    session() >> read;
    EXPECT_EQ(read.productAuthorization()->clientSecret(), "plain-secret");
    EXPECT_EQ(read.installDirectory(), "Old");
}

class RepositoryManifestReuseTest : public test_support::MainDatabaseTest {
protected:
    test_support::LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
};

TEST_F(RepositoryManifestReuseTest, AStoredManifestServesTheBuildWithoutFetchingItAgain)
{
    test_support::TestRepository repository;
    repository.baseProductId = repositoryProduct.str();
    repository.products = {{repositoryProduct.str(), "Game", "", ""}};
    repository.depots = {test_support::TestDepot{repositoryProduct.str(), {"*"}, {{"game.dat", "game", 100}}, {}}};
    const test_support::TestBuild build(cdn, repository);
    RepositoryManifest installed(repositoryProduct, "", "");
    installed.setManifest(build.json(), build.hash());
    EXPECT_EQ(storeLocked(installed), DatabaseOperationResult::Inserted);

    RepositoryManifest stored(repositoryProduct, "", "");
    session() >> stored;
    // The link of the selected build names the stored hash, so its manifest is taken from the store.
    ASSERT_EQ(internals::parseHashDerivedUri(build.url()).second, stored.hash());
    RawProductInformation information;
    // The parts come from the record just read and not from the build, so what follows depends on
    // the manifest having survived the table.
    information.manifest = json::Object(stored.parsedManifest());
    information.depots = json::Array<json::Object>(stored.depots());
    information.generation = 2;
    information.buildId = 5117;
    information.manifestLink = build.url();
    ProductContents contents(repositoryProduct, 2, 5117ULL, fundamentals::language::Language("en-US"), {});
    fundamentals::AbortSignal abort;
    internals::generation2::fillProductContents(
        sender, abort, fundamentals::PauseSignal::nonPauseable_, fundamentals::language::Language("en-US"), information,
        contents, fundamentals::platform::OperatingSystem::MacOsSonoma, fundamentals::platform::OsBitness::Bits64);
    EXPECT_EQ(contents.baseFilesCount(), 1U);
    // No request for the repository manifest, against one for the depot's manifest: the second
    // count shows that the CDN was in use, so the zero means the stored text was taken.
    EXPECT_EQ(cdn.servedAnywhere(build.path()), 0);
    EXPECT_EQ(cdn.servedAnywhere(build.depots()[0].manifest.path), 1);
}

}  // namespace
}  // namespace tolvan::content_system
