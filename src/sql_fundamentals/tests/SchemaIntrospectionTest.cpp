/*
 * Checks the types that describe a database schema and the queries that fill them from a live
 * SQLite file. Names, columns, tables and triggers are first built by hand to fix their
 * validation, printing and ordering. The conversions from SQL text to enumerations and the parsing
 * of trigger statements follow. The last tests create real tables, views and triggers and compare
 * what the queries return with the same types. Names are compared by exact case throughout.
 */
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/SqlStructureError.h"
#include "test_support/Streamed.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/Session.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace tolvan::sql_fundamentals {
namespace {

using namespace std::chrono_literals;
using namespace Poco::Data::Keywords;
using ::testing::HasSubstr;

using test_support::streamed;

// Runs the call and returns the text of the expected exception, with Error chosen by the caller.
// An exception of another type is not caught. If nothing is thrown, the test is marked as failed
// but goes on, and the empty string returned usually fails the comparison as well.
template <typename Error, typename Call>
std::string messageOf(Call&& call)
{
    try {
        call();
    } catch (const Error& error) {
        // The choice is made at compile time, because standard exceptions have no message() and
        // that branch would not compile for them.
        if constexpr (std::is_base_of_v<error_handling::TracedError, Error>) {
            return error.message();
        } else {
            return error.what();
        }
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(SchemaNames, TrimsAndRefusesEmptyNames)
{
    EXPECT_EQ(TableName("  Products ").str(), "Products");
    // The width applies to the trimmed name: "id" has two characters, so four spaces fill the six.
    EXPECT_EQ(fmt::format("[{:>6}]", ColumnName(" id")), "[    id]");
    // The name is empty once trimmed, so the message has nothing to put after "with".
    EXPECT_EQ(messageOf<SqlStructureError>([] { ColumnName("   "); }),
              "SQL structure problem with . The supplied column name cannot be empty.");
    EXPECT_EQ(messageOf<SqlStructureError>([] { TableName(""); }),
              "SQL structure problem with . The supplied table name cannot be empty.");
    // A tab is trimmed like a space, so this name counts as empty too.
    EXPECT_EQ(messageOf<error_handling::TracedError>([] { TriggerName(" \t"); }),
              "The name of a trigger cannot be empty.");
    EXPECT_EQ(messageOf<error_handling::TracedError>([] { ViewName(""); }), "The name of a view cannot be empty.");
}

TEST(SchemaColumns, RefuseNullablePrimaryKeyAndPrint)
{
    // The arguments are name, nullable, type and primary key. The two flags are both bool, so
    // swapping them would still compile.
    EXPECT_EQ(messageOf<SqlStructureError>([] { Column("id", true, ColumnDataType::Integer, true); }),
              "SQL structure problem with id. The column should not be a primary key and be null-able.");
    const Column id("id", false, ColumnDataType::Integer, true);
    EXPECT_EQ(streamed(id), "'id' Integer Not Null, Primary Key");
    EXPECT_EQ(streamed(Column("note", true, ColumnDataType::VarChar, false)), "'note' VarChar Null");
    // Against a ColumnName only the name counts, in either operand order; type and flags play no
    // part.
    EXPECT_TRUE(id == ColumnName("id"));
    EXPECT_TRUE(ColumnName("id") == id);
    EXPECT_FALSE(id == ColumnName("ID"));
}

TEST(SchemaColumns, OrderByNameThenTypeThenFlags)
{
    const Column a("a", false, ColumnDataType::Text, false);
    const Column ab("ab", false, ColumnDataType::BigInt, false);
    const Column aVarChar("a", false, ColumnDataType::VarChar, false);
    const Column aNullable("a", true, ColumnDataType::Text, false);
    const Column aKey("a", false, ColumnDataType::Text, true);
    EXPECT_LT(a, ab);
    EXPECT_LT(a, aVarChar);
    // The name outranks the type: "a" is a prefix of "ab" and so sorts first, whatever the types
    // are.
    EXPECT_LT(aVarChar, ab);
    EXPECT_LT(a, aNullable);
    EXPECT_LT(a, aKey);
    // The nullable flag is compared before the key flag. Here false against true decides in favour
    // of aKey, although its key flag is the greater one.
    EXPECT_LT(aKey, aNullable);
    // A column is not less than itself, which a std::set needs from its ordering.
    EXPECT_FALSE(a < a);
}

TEST(SchemaTables, AddColumnRefusesRepeatedNameOnly)
{
    Table products("Products");
    products.addColumn("id", false, ColumnDataType::Integer, true);
    // The name alone causes the refusal; the other type and flags do not make it a different
    // column.
    EXPECT_EQ(messageOf<SqlStructureError>([&] { products.addColumn("id", true, ColumnDataType::Text, false); }),
              "SQL structure problem with Products. The table already has a column named 'id'.");
    // "ID" and "id" are two names here, so this one is accepted.
    products.addColumn("ID", true, ColumnDataType::Text, false);
    EXPECT_EQ(products.columns().size(), 2U);
    // The requested name is trimmed in the same way as a stored one.
    EXPECT_EQ(products.column("  id ").dataType(), ColumnDataType::Integer);
    EXPECT_EQ(messageOf<error_handling::TracedError>([&] { products.column("name"); }),
              "The table 'Products' does not contain the requested column 'name'.");
    // A blank name is refused as a name, with another error type than a name that is valid but not
    // found.
    EXPECT_THROW(products.column("  "), SqlStructureError);

    // A set given to the constructor is kept as given, even with one name twice.
    const Table given(
        "T", {Column("x", false, ColumnDataType::Text, false), Column("x", true, ColumnDataType::Text, false)});
    // The two columns differ in the nullable flag, so the set keeps both, and the constructor does
    // not apply the check that addColumn makes.
    EXPECT_EQ(given.columns().size(), 2U);
}

TEST(SchemaTables, PrintAndCompare)
{
    EXPECT_EQ(streamed(Table("T")), "'T' ()");
    Table table("T");
    table.addColumn("b", true, ColumnDataType::Blob, false);
    table.addColumn("a", false, ColumnDataType::Integer, true);
    // Columns print in sorted order, so 'a' comes first although 'b' was added before it.
    EXPECT_EQ(streamed(table), "'T' (\n\t'a' Integer Not Null, Primary Key\n\t'b' Blob Null\n)");
    // A TableName is compared by name alone, while two tables must also agree on their columns.
    EXPECT_TRUE(table == TableName("T"));
    EXPECT_FALSE(table == Table("T"));
    // With equal names the columns decide, and an empty set sorts before a filled one. The next
    // line shows that the name is looked at first.
    EXPECT_LT(Table("T"), table);
    EXPECT_LT(table, Table("U"));
}

TEST(SchemaConversions, ExactTextsOnly)
{
    EXPECT_EQ(toColumnDataType("INTEGER"), ColumnDataType::Integer);
    EXPECT_EQ(toColumnDataType("VARCHAR"), ColumnDataType::VarChar);
    // Nothing is normalised: other case, a trailing space, a length suffix and an empty text are
    // each refused.
    for (const std::string text : {"Integer", "INTEGER ", "INT16", "VARCHAR(10)", ""}) {
        EXPECT_EQ(messageOf<std::logic_error>([&] { toColumnDataType(text); }),
                  "Unrecognized ColumnType value: " + text);
    }
    EXPECT_EQ(toTriggerExecution("INSTEAD OF"), Trigger::Execution::InsteadOf);
    EXPECT_EQ(messageOf<std::logic_error>([] { toTriggerExecution("after"); }),
              "Unrecognized Trigger::Execution value: after");
    EXPECT_EQ(toTriggerUpon("DELETE"), Trigger::Upon::Delete);
    EXPECT_EQ(messageOf<std::logic_error>([] { toTriggerUpon("INSERT "); }),
              "Unrecognized Trigger::Upon value: INSERT ");
}

TEST(SchemaConversions, TextForms)
{
    EXPECT_EQ(streamed(ColumnDataType::Unknown), "Unknown");
    EXPECT_EQ(fundamentals::string_algorithms::toString(ColumnDataType::VarChar), "VarChar");
    // The `f` format prints the underlying number before the enumerator's name.
    EXPECT_EQ(fmt::format("{:f}", ColumnDataType::UInt16), "9 (UInt16)");
    EXPECT_EQ(streamed(Trigger::Execution::InsteadOf), "InsteadOf");
    EXPECT_EQ(streamed(Trigger::Upon::Update), "Update");
    // The cast makes a value that no enumerator has. It compiles, and the conversion then throws
    // instead of printing something made up.
    EXPECT_EQ(
        messageOf<std::logic_error>([] { fundamentals::string_algorithms::toString(static_cast<ColumnDataType>(12)); }),
        "Unrecognised conversion of the strong enumeration type ColumnDataType(12) to its weak type mapping.");
    EXPECT_EQ(
        messageOf<std::logic_error>([] { fundamentals::string_algorithms::toString(static_cast<Trigger::Upon>(4)); }),
        "Unrecognised conversion of the strong enumeration type Trigger::Upon(4) to its weak type mapping.");
    EXPECT_EQ(
        messageOf<std::logic_error>(
            [] { fundamentals::string_algorithms::toString(static_cast<Trigger::Execution>(-1)); }),
        "Unrecognised conversion of the strong enumeration type Trigger::Execution(-1) to its weak type mapping.");
}

// Spread over lines with tabs, this shows that the parser accepts line breaks between the clauses.
// The tests that use it must pass T1 and Products, the names it contains.
constexpr const char* afterInsert =
    "CREATE TRIGGER T1\n\tAFTER INSERT ON Products\n\tFOR EACH ROW\n\tWHEN (NEW.id > 0)\nBEGIN\n\tINSERT INTO X "
    "VALUES (1);\nEND";

TEST(SchemaTriggers, ParsesStatements)
{
    const Trigger first("T1", Table("Products"), afterInsert);
    EXPECT_EQ(first.execute(), Trigger::Execution::After);
    EXPECT_EQ(first.initiated(), Trigger::Upon::Insert);
    // The condition keeps its parentheses but not the word WHEN.
    EXPECT_EQ(first.when(), "(NEW.id > 0)");
    // The body comes without the line break and tab around it, while raw() below returns the
    // statement untouched.
    EXPECT_EQ(first.sql(), "INSERT INTO X VALUES (1);");
    EXPECT_EQ(first.raw(), afterInsert);
    // The printed form is put together from the parsed parts. The "()" after 'Products' is the
    // table printing itself without columns.
    EXPECT_EQ(streamed(first),
              "'T1' (After Insert 'Products' () WHEN (NEW.id > 0))\nBEGIN\nINSERT INTO X VALUES (1);\nEND");

    // TEMP, IF NOT EXISTS and the column list after UPDATE OF are accepted but have no effect on
    // the parsed parts checked here. FOR EACH ROW and WHEN may be left out, and a missing
    // condition reads as an empty text.
    const Trigger second("T2", Table("Products"),
                         "CREATE TEMP TRIGGER IF NOT EXISTS T2 BEFORE UPDATE OF name ON Products BEGIN SELECT 1; END");
    EXPECT_EQ(second.execute(), Trigger::Execution::Before);
    EXPECT_EQ(second.initiated(), Trigger::Upon::Update);
    EXPECT_EQ(second.when(), "");
    EXPECT_EQ(second.sql(), "SELECT 1;");

    // The two words INSTEAD OF become one value, and a semicolon after END is allowed.
    const Trigger insteadOf("V1", Table("V"), "CREATE TRIGGER V1 INSTEAD OF DELETE ON V BEGIN DELETE FROM X; END;");
    EXPECT_EQ(insteadOf.execute(), Trigger::Execution::InsteadOf);
    EXPECT_EQ(insteadOf.initiated(), Trigger::Upon::Delete);
}

TEST(SchemaTriggers, RefusesMismatchesAndUnreadableText)
{
    // The name is given twice, as an argument and inside the statement, and the two must agree to
    // the letter: t1 is not T1.
    EXPECT_EQ(messageOf<error_handling::TracedError>([] { Trigger("t1", Table("Products"), afterInsert); }),
              "The supplied name of the trigger, 't1', does not match the name made by the SQL statement, 'T1'.");
    EXPECT_EQ(messageOf<error_handling::TracedError>([] { Trigger("T1", Table("products"), afterInsert); }),
              "The supplied name of the triggering table, 'products', does not match the name made by the SQL "
              "statement, 'Products'.");
    // The keywords are recognised in upper case only, so this statement cannot be taken apart and
    // is quoted in the error as it came.
    const std::string lowerCase = "create trigger T1 after insert on Products begin select 1; end";
    EXPECT_EQ(messageOf<error_handling::TracedError>([&] { Trigger("T1", Table("Products"), lowerCase); }),
              "The supplied raw SQL for the trigger cannot be extracted. Raw SQL: " + lowerCase);
}

TEST(SchemaTriggers, RawTextTakesNoPartInComparison)
{
    const Trigger spread("T1", Table("Products"), afterInsert);
    const Trigger oneLine("T1", Table("Products"),
                          "CREATE TRIGGER T1 AFTER INSERT ON Products FOR EACH ROW WHEN (NEW.id > 0) BEGIN INSERT INTO "
                          "X VALUES (1); END");
    // The two differ in spacing only, so their parsed parts are the same even though raw() is not.
    EXPECT_EQ(spread, oneLine);
    // Neither sorts before the other, which keeps the ordering in step with equality: a set would
    // hold just one of them.
    EXPECT_FALSE(spread < oneLine || oneLine < spread);
    const Trigger other("T1", Table("Products"), "CREATE TRIGGER T1 AFTER INSERT ON Products BEGIN SELECT 2; END");
    EXPECT_NE(spread, other);
}

class SchemaQueriesTest : public ::testing::Test {
protected:
    // The cast selects the stream operator of the plain Poco session, and `now` runs the statement
    // at once.
    void exec(const std::string& sql) { static_cast<Poco::Data::Session&>(m_session) << sql, sql_fundamentals::now; }

    // Declared before the session because the session's path lies in this folder; it is also
    // destroyed after the session has closed.
    test_support::TemporaryDirectory m_folder;
    DatabaseSession m_session{"schema queries", (m_folder / "schema.db").string(), 1000ms};
};

TEST_F(SchemaQueriesTest, EmptyDatabaseListsNothing)
{
    EXPECT_TRUE(allTables(m_session).empty());
    EXPECT_TRUE(allViews(m_session).empty());
    EXPECT_TRUE(allTriggers(m_session).empty());
    EXPECT_FALSE(tableExists(m_session, TableName("Products")));
    // Asking for a column of a table that does not exist answers false and does not throw.
    EXPECT_FALSE(columnExists(m_session, TableName("Products"), "title"));
}

TEST_F(SchemaQueriesTest, ReadsTablesViewsAndTriggers)
{
    // AUTOINCREMENT makes SQLite create its own sqlite_sequence table. The expected count of two
    // tables below shows that the listing leaves it out.
    exec("CREATE TABLE Products (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, title TEXT, data BLOB NOT NULL)");
    // The apostrophe would end a quoted text early, so the name checks that the queries pass table
    // names on correctly.
    exec("CREATE TABLE [it's] (v VARCHAR)");
    exec("CREATE VIEW Titles AS SELECT title FROM Products");
    exec("CREATE TRIGGER T1 AFTER INSERT ON Products BEGIN SELECT 1; END");
    exec("INSERT INTO Products (title, data) VALUES ('a', x'00')");

    const std::vector<Table> tables = allTables(m_session);
    ASSERT_EQ(tables.size(), 2U);
    Table products("Products");
    products.addColumn("id", false, ColumnDataType::Integer, true);
    products.addColumn("title", true, ColumnDataType::Text, false);
    products.addColumn("data", false, ColumnDataType::Blob, false);
    EXPECT_EQ(tables[0], products);
    EXPECT_EQ(tables[1].name().str(), "it's");
    EXPECT_EQ(tables[1].column("v").dataType(), ColumnDataType::VarChar);

    ASSERT_EQ(allViews(m_session).size(), 1U);
    EXPECT_EQ(allViews(m_session)[0].str(), "Titles");
    const std::vector<Trigger> triggers = allTriggers(m_session);
    ASSERT_EQ(triggers.size(), 1U);
    EXPECT_EQ(triggers[0].name().str(), "T1");
    // The trigger's table carries its name without columns, so it equals a bare Table and not the
    // full `products` above.
    EXPECT_EQ(triggers[0].table(), Table("Products"));
    EXPECT_EQ(triggers[0].sql(), "SELECT 1;");

    EXPECT_TRUE(tableExists(m_session, TableName("Products")));
    // The match is by exact case, although SQLite itself would accept "products" in a statement.
    EXPECT_FALSE(tableExists(m_session, TableName("products")));
    // A view is not reported as a table, even though both can be selected from.
    EXPECT_FALSE(tableExists(m_session, TableName("Titles")));
    EXPECT_TRUE(triggerExists(m_session, TriggerName("T1")));
    EXPECT_FALSE(triggerExists(m_session, TriggerName("T2")));
    EXPECT_TRUE(columnExists(m_session, TableName("Products"), "title"));
    EXPECT_FALSE(columnExists(m_session, TableName("Products"), "Title"));
    EXPECT_FALSE(columnExists(m_session, TableName("Products"), "name"));
    EXPECT_TRUE(columnExists(m_session, TableName("it's"), "v"));
}

TEST_F(SchemaQueriesTest, UnknownColumnTypeFailsTheWholeListing)
{
    exec("CREATE TABLE Good (id INTEGER)");
    exec("CREATE TABLE Odd (n INT16)");
    // The valid table Good is not returned either: one unknown type ends the whole call with the
    // conversion's exception.
    EXPECT_EQ(messageOf<std::logic_error>([&] { allTables(m_session); }), "Unrecognized ColumnType value: INT16");
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
