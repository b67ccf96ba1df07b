/*
 * Checks how products, product families and language rows are written to and read from the library
 * tables. Products are identified by id text alone, and that rule shapes equality, set order and
 * look-ups throughout. Storing inserts what is absent and leaves existing product rows as they
 * are, with a base row written before the rows that point to it. The store and retrieve calls
 * report refusals as outcome pairs, while constructors and some free functions throw.
 */
#include "error_handling/TracedError.h"
#include "fundamentals/Language.h"
#include "fundamentals/LanguageDetail.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LanguageRows.h"
#include "sql_fundamentals/ProductFamily.h"
#include "sql_fundamentals/tests/LibraryTablesFixture.h"

#include <Poco/Exception.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <sstream>

namespace tolvan::sql_fundamentals {
namespace {

using fundamentals::nullOpt;
using fundamentals::ProductId;
using ::testing::HasSubstr;
using testing_support::LibraryTablesTest;
using Result = DatabaseOperationResult;

using ProductsTest = LibraryTablesTest;

// Lists the ids in the set's own order, so comparing the result checks membership and order
// together.
std::vector<std::string> idsOf(const std::set<Product>& products)
{
    std::vector<std::string> ids;
    for (const Product& product : products) {
        ids.push_back(product.id().str());
    }
    return ids;
}

TEST_F(ProductsTest, ConstructionAndTextForm)
{
    // A product may not be its own parent.
    EXPECT_THROW(Product(ProductId("1"), nullOpt, ProductId("1")), error_handling::TracedError);
    // An absent name prints as <unknown>, while a name that is present but empty prints as ''
    // below; the two are kept apart.
    EXPECT_EQ(fmt::format("{}", Product(ProductId("2"), nullOpt, ProductId("1"))),
              "ID=2, name='<unknown>', parent ID=1");
    std::ostringstream stream;
    stream << Product(std::pair<ProductId, std::string>(ProductId("3"), ""));
    EXPECT_EQ(stream.str(), "ID=3, name='', parent ID=<none>");
    // Equality and order by id text alone.
    EXPECT_EQ(Product(ProductId("1"), std::string("a")), Product(ProductId("1"), std::string("b")));
    // Ids compare as text, so "10" comes before "9" because '1' sorts before '9'.
    EXPECT_LT(Product(ProductId("10")), Product(ProductId("9")));
}

TEST_F(ProductsTest, StoringNeverChangesAnExistingRow)
{
    const Product named(ProductId("1"), std::string("Old name"));
    EXPECT_EQ(named.store(m_session).first, Result::Inserted);
    // The presence of the id decides the outcome: a different name, or none at all, still counts
    // as up to date.
    EXPECT_EQ(Product(ProductId("1"), std::string("New name")).store(m_session).first, Result::AlreadyUpToDate);
    EXPECT_EQ(Product(ProductId("1")).store(m_session).first, Result::AlreadyUpToDate);
    EXPECT_EQ(text("SELECT name FROM Products WHERE id = 1"), "Old name");
}

TEST_F(ProductsTest, StoringADlcStoresItsMissingBaseFirst)
{
    // Product 1 has no row yet, so one is made from the parent id alone. That is why its name and
    // parent are both NULL.
    m_session << Product(ProductId("2"), std::string("DLC"), ProductId("1"));
    EXPECT_EQ(text("SELECT name FROM Products WHERE id = 1"), "<NULL>");
    EXPECT_EQ(text("SELECT parentId FROM Products WHERE id = 1"), "<NULL>");
    EXPECT_EQ(number("SELECT parentId FROM Products WHERE id = 2"), 1);
}

TEST_F(ProductsTest, EmptyIdIsRefusedWithoutAQuery)
{
    // The braces matter: with parentheses around `ProductId()` this would declare a function.
    Product empty{ProductId()};
    EXPECT_EQ(empty.store(m_session),
              DatabaseOperationOutcome(Result::InvalidData, "Product ID cannot be empty when storing a product."));
    EXPECT_EQ(empty.retrieve(m_session),
              DatabaseOperationOutcome(Result::InvalidData, "Product ID cannot be empty when retrieving a product."));
    EXPECT_FALSE(empty.exists(m_session));
}

TEST_F(ProductsTest, RetrieveReadsNullsAsAbsent)
{
    execute("INSERT INTO Products (id, name, parentId) VALUES (1, NULL, NULL), (2, 'Expansion', 1)");
    // The stale name shows that a NULL column clears what the object held before.
    Product base{ProductId("1"), std::string("stale")};
    EXPECT_EQ(base.retrieve(m_session).first, Result::Retrieved);
    EXPECT_FALSE(base.name());
    EXPECT_FALSE(base.parentId());
    Product dlc{ProductId("2")};
    m_session >> dlc;
    EXPECT_EQ(dlc.name(), fundamentals::Optional<std::string>("Expansion"));
    EXPECT_EQ(dlc.parentId(), fundamentals::Optional<ProductId>(ProductId("1")));

    Product missing{ProductId("3")};
    EXPECT_EQ(missing.retrieve(m_session),
              DatabaseOperationOutcome(Result::MissingEntity, "Entity for product '3' is missing."));
}

TEST_F(ProductsTest, FamilyHoldsTheBaseAndItsDlcsInIdTextOrder)
{
    // The id set repeats the base's own id 1, which adds no second member. The ids 10 and 9 become
    // products with parent 1 and no name.
    const ProductFamily family(Product(ProductId("1"), std::string("Game")),
                               std::set<ProductId>{ProductId("1"), ProductId("10"), ProductId("9")});
    EXPECT_EQ(idsOf(family.family()), (std::vector<std::string>{"1", "10", "9"}));
    EXPECT_EQ(fmt::format("{}", family),
              "base=ID=1, name='Game', parent ID=<none>, family={ID=1, name='Game', parent ID=<none>, ID=10, "
              "name='<unknown>', parent ID=1, ID=9, name='<unknown>', parent ID=1}");

    execute("CREATE TABLE insertions (id INTEGER)");
    // The trigger notes each inserted id in a table of its own, whose rowids keep the order of
    // writing. Products cannot show that order itself.
    execute("CREATE TRIGGER logInsertion AFTER INSERT ON Products BEGIN INSERT INTO insertions VALUES (NEW.id); END");
    m_session << family;
    EXPECT_EQ(number("SELECT COUNT(*) FROM Products WHERE parentId = 1"), 2);
    // Rows are written base first, then in set order.
    EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM insertions ORDER BY rowid)"), "1,10,9");

    const ProductFamily named(Product(ProductId("5")),
                              std::map<ProductId, std::string>{{ProductId("6"), "Soundtrack"}});
    // "6" sorts after the base's "5", so the last member is the child named through the map.
    EXPECT_EQ(named.family().rbegin()->name(), fundamentals::Optional<std::string>("Soundtrack"));
}

TEST_F(ProductsTest, FamilyRefusesAChildOfAnotherProduct)
{
    try {
        // The child claims parent 7 while the base is 1, so the family cannot be built at all.
        ProductFamily(Product(ProductId("1")), std::set<Product>{Product(ProductId("2"), nullOpt, ProductId("7"))});
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Product '2' has parent ID set to '7' (expected: 1)"));
    }
}

TEST_F(ProductsTest, RetrievingAFamily)
{
    ProductFamily missing(Product(ProductId("1")), std::set<ProductId>{});
    EXPECT_EQ(
        missing.retrieve(m_session),
        DatabaseOperationOutcome(Result::MissingEntity, "Base product '1' missing when retrieving product family."));

    execute("INSERT INTO Products (id, name, parentId) VALUES (1, 'Game', NULL), (4, 'Other', NULL)");
    // Product 4 has no children, so retrieving it succeeds with the base as the single member.
    ProductFamily alone(Product(ProductId("4")), std::set<ProductId>{});
    m_session >> alone;
    EXPECT_EQ(idsOf(alone.family()), (std::vector<std::string>{"4"}));

    execute("INSERT INTO Products (id, name, parentId) VALUES (2, 'Map pack', 1), (3, NULL, 1)");
    ProductFamily family(Product(ProductId("1")), std::set<ProductId>{});
    // The family starts with the bare id 1. Retrieval fills in the base's name and collects the
    // rows whose parentId is 1, so product 4 stays out.
    m_session >> family;
    EXPECT_EQ(family.base().name(), fundamentals::Optional<std::string>("Game"));
    EXPECT_EQ(idsOf(family.family()), (std::vector<std::string>{"1", "2", "3"}));
    // A product without a name is enough as a search key, because the set orders by id.
    EXPECT_EQ(family.family().find(Product(ProductId("2")))->name(), fundamentals::Optional<std::string>("Map pack"));
}

TEST_F(ProductsTest, StoreMissingDlcsStoresOnlyTheDlcsWithoutARow)
{
    // Product 3 has a row but no parent. It must be neither linked to product 1 nor reported as
    // stored, so two rows have parent 1 afterwards: 2 and 4.
    execute("INSERT INTO Products (id, name, parentId) VALUES (1, 'Game', NULL), (3, 'Known', NULL)");
    const ProductFamily stored =
        storeMissingDlcs(Product(ProductId("1")), {ProductId("2"), ProductId("3"), ProductId("4")}, m_session);
    EXPECT_EQ(idsOf(stored.family()), (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_EQ(rows("Products", "parentId = 1"), 2);
    EXPECT_EQ(text("SELECT name FROM Products WHERE id = 3"), "Known");
}

TEST_F(ProductsTest, LookUpGameNameFallsBackToTheIdWithAWarning)
{
    execute("INSERT INTO Products (id, name, parentId) VALUES (1, 'Game', NULL), (2, NULL, NULL)");
    EXPECT_EQ(lookUpGameName(ProductId("1"), m_session), "Game");
    // Product 2 has a row with a NULL name and product 3 has no row; both lead to the same
    // fallback.
    for (const std::string id : {"2", "3"}) {
        SCOPED_TRACE(id);
        // Each turn has a capture of its own, so the warning found belongs to the id being tried.
        service_library::LogCapture capture;
        EXPECT_EQ(lookUpGameName(ProductId(id), m_session), id);
        EXPECT_TRUE(m_session);
        EXPECT_TRUE(capture.contains("The product '" + id + "' name is not stored yet?! Returning the product ID."));
    }
    // An empty id is an error and does not take the fallback path.
    EXPECT_THROW(lookUpGameName(ProductId(), m_session), GeneralDatabaseError);
}

TEST_F(ProductsTest, LanguageRows)
{
    const auto& details = fundamentals::language::allLanguageDetails();
    ASSERT_GE(details.size(), 2U);
    // The schema fills the table; the rows are inserted here into an empty one.
    execute("DELETE FROM Languages");
    // SQLite remembers the last automatic id in this table even after the rows are gone. Dropping
    // the entry restarts the count at 1, which the expected id 2 below depends on.
    execute("DELETE FROM sqlite_sequence WHERE name = 'Languages'");
    Poco::Data::Session& session = m_session;
    session << details[0] << details[1];
    const fundamentals::language::Language second(details[1].standardCode());
    EXPECT_EQ(readLanguageId(m_session, second), 2);
    EXPECT_EQ(text("SELECT name FROM Languages WHERE id = 2"), details[1].englishName());
    // The first language already has its row, and inserting it again throws where a product would
    // be reported as up to date.
    EXPECT_THROW(session << details[0], Poco::Exception);
    execute("DELETE FROM Languages");
    // A language without a row has no id to give back, so the read throws.
    EXPECT_THROW(readLanguageId(m_session, second), Poco::Exception);
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
