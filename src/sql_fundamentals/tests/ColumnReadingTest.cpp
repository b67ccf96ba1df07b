/*
 * Checks how column values travel between SQLite and C++ types: plain and nullable reads, time
 * points stored as counts of a unit, and bindings written and read back. The ColumnTest cases
 * share the table v, which withRow and storeBound empty before each use, so a check sees one row
 * and nothing of the check before it. Failed reads go through readFailure, which turns the
 * exception into its message for comparison. The last two tests need no table: they cover the sign
 * conversions of 64-bit integers and the escaping of quotes.
 */
#include "DatabaseTestSupport.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>

#include <climits>
#include <limits>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::system_clock;
using tolvan::fundamentals::Optional;
using MicrosecondPoint = std::chrono::time_point<system_clock, microseconds>;
using SecondPoint = std::chrono::time_point<system_clock, seconds>;

// One row of the table "v", read back as a record set.
class ColumnTest : public DatabaseTest {
protected:
    // The columns have different declared types so that a check can pick a fitting or an unfitting
    // source; the tests use n mostly for NULL.
    ColumnTest() { exec(m_session, "CREATE TABLE v(i INTEGER, t TEXT, r REAL, n INTEGER)"); }

    // Calls `check` with the one row holding `values`.
    template <typename Check>
    void withRow(const std::string& values, const Check& check)
    {
        exec(m_session, "DELETE FROM v");
        // The values are spliced in as SQL text in the order i, t, r, n, so strings need their own
        // quotes and NULL is written as a word.
        exec(m_session, "INSERT INTO v(i, t, r, n) VALUES(" + values + ")");
        ReadStatement statement(m_database);
        statement >> "SELECT i, t, r, n FROM v", tolvan::sql_fundamentals::now;
        auto records = statement.records();
        // The row belongs to the local record set, so the check must finish with it before
        // returning and keep no reference.
        check(records.row(0));
    }

    // Executes `sql` with the one binding and reads column i of the one row it leaves in v.
    long long storeBound(Poco::Data::AbstractBinding::Ptr binding)
    {
        // Leaves the inserted row as the only one, so the SELECT below needs no WHERE to find it.
        exec(m_session, "DELETE FROM v");
        WriteStatement statement(m_database);
        statement << "INSERT INTO v(i) VALUES(?)", binding, tolvan::sql_fundamentals::now;
        Poco::Int64 value = 0;
        m_session << "SELECT i FROM v", into(value), tolvan::sql_fundamentals::now;
        return value;
    }
};

// Runs the function and returns the message of the GeneralDatabaseError it throws, also checking
// that the error names exactly one root type. Exceptions of other types pass through and fail the
// test.
template <typename Function>
std::string readFailure(Function&& function)
{
    try {
        function();
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.rootTypes().size(), 1U);
        return error.message();
    }
    // Matches none of the expected messages, so a read that wrongly succeeds shows up as a failed
    // comparison.
    return "no exception";
}

TEST_F(ColumnTest, PlainReadsConvertOrNameTheColumn)
{
    withRow("-5, 'text', 1.5, NULL", [](Poco::Data::Row& row) {
        EXPECT_EQ(readColumn<int>(row, "i"), -5);
        EXPECT_EQ(readColumn<short>(row, "i"), -5);
        EXPECT_EQ(readColumn<std::string>(row, "t"), "text");
        // A number other than zero reads as true, even a negative one.
        EXPECT_TRUE(readColumn<bool>(row, "i"));

        const std::string plain = "Reading from column '";
        // A plain read has no way to express NULL, so it fails just as a missing column, a
        // negative number for an unsigned type or a non-numeric text does. The message names the
        // column but not the cause.
        EXPECT_EQ(readFailure([&] { (void)readColumn<int>(row, "n"); }), plain + "n' failed.");
        EXPECT_EQ(readFailure([&] { (void)readColumn<int>(row, "missing"); }), plain + "missing' failed.");
        EXPECT_EQ(readFailure([&] { (void)readColumn<unsigned long long>(row, "i"); }), plain + "i' failed.");
        EXPECT_EQ(readFailure([&] { (void)readColumn<unsigned int>(row, "i"); }), plain + "i' failed.");
        EXPECT_EQ(readFailure([&] { (void)readColumn<int>(row, "t"); }), plain + "t' failed.");
    });
}

TEST_F(ColumnTest, IntegerReadsKeepTheirLimitsAndRefuseWhatDoesNotFit)
{
    struct Row {
        std::string stored;
        std::function<void(Poco::Data::Row&)> check;
    };
    // The rows sit on the edges of the target types: 4294967295 is the largest 32-bit unsigned
    // value and is read, while 4294967296 is one more and must throw instead of wrapping to 0.
    // Likewise 255 fits an unsigned char and 256 does not. Each check names its own target type,
    // since the stored column is the same 64-bit integer throughout.
    const std::vector<Row> rows{
        {"9223372036854775807",
         [](auto& row) { EXPECT_EQ(readColumn<unsigned long long>(row, "i"), 9223372036854775807ULL); }},
        {"-9223372036854775808",
         [](auto& row) { EXPECT_EQ(readColumn<long long>(row, "i"), std::numeric_limits<long long>::min()); }},
        {"4294967295", [](auto& row) { EXPECT_EQ(readColumn<unsigned int>(row, "i"), 4294967295U); }},
        {"4294967296", [](auto& row) { EXPECT_THROW((void)readColumn<unsigned int>(row, "i"), GeneralDatabaseError); }},
        {"2147483648", [](auto& row) { EXPECT_THROW((void)readColumn<int>(row, "i"), GeneralDatabaseError); }},
        {"-32768", [](auto& row) { EXPECT_EQ(readColumn<short>(row, "i"), SHRT_MIN); }},
        {"32768", [](auto& row) { EXPECT_THROW((void)readColumn<short>(row, "i"), GeneralDatabaseError); }},
        {"65535", [](auto& row) { EXPECT_EQ(readColumn<unsigned short>(row, "i"), 65535); }},
        {"255", [](auto& row) { EXPECT_EQ(readColumn<unsigned char>(row, "i"), 255); }},
        {"256", [](auto& row) { EXPECT_THROW((void)readColumn<unsigned char>(row, "i"), GeneralDatabaseError); }},
        {"-1", [](auto& row) { EXPECT_THROW((void)readColumn<unsigned char>(row, "i"), GeneralDatabaseError); }},
        {"-128", [](auto& row) { EXPECT_EQ(optionals::readNullableColumn<signed char>(row, "i").value(), -128); }},
        {"0", [](auto& row) { EXPECT_FALSE(readColumn<bool>(row, "i")); }},
    };
    for (const auto& row : rows) {
        // Names the stored value in a failure, as all rows share the same lines of code.
        SCOPED_TRACE(row.stored);
        withRow(row.stored + ", NULL, NULL, NULL", row.check);
    }
}

TEST_F(ColumnTest, NullableReadsGiveAnEmptyOptionalForNull)
{
    withRow("NULL, NULL, NULL, NULL", [](Poco::Data::Row& row) {
        EXPECT_FALSE(optionals::readNullableColumn<int>(row, "i").hasValue());
        EXPECT_FALSE(optionals::readNullableColumn<std::string>(row, "t").hasValue());
        EXPECT_FALSE(optionals::readNullableColumn<double>(row, "r").hasValue());
        EXPECT_FALSE(optionals::readNullableColumn<bool>(row, "n").hasValue());
        // The extra parentheses keep the preprocessor from taking the comma between the template
        // arguments as a separator of macro arguments.
        EXPECT_FALSE((optionals::readNullableColumn<SecondPoint, seconds>(row, "i").hasValue()));
    });

    withRow("7, 'x', 2.5, 1", [](Poco::Data::Row& filled) {
        EXPECT_EQ(optionals::readNullableColumn<unsigned long long>(filled, "i").value(), 7U);
        EXPECT_EQ(optionals::readNullableColumn<unsigned int>(filled, "i").value(), 7U);
        EXPECT_EQ(optionals::readNullableColumn<std::string>(filled, "t").value(), "x");
        EXPECT_DOUBLE_EQ(optionals::readNullableColumn<double>(filled, "r").value(), 2.5);
        EXPECT_TRUE(optionals::readNullableColumn<bool>(filled, "n").value());
        // The storage unit and the resolution of the result are independent: the stored 7 counts
        // seconds, and the result holds 7000000 microseconds.
        EXPECT_EQ((optionals::readNullableColumn<MicrosecondPoint, seconds>(filled, "i").value()),
                  MicrosecondPoint(seconds(7)));

        // Only SQL NULL gives an empty Optional. A missing column or a value that cannot be
        // converted still throws, so an empty result cannot hide a misspelt name.
        EXPECT_EQ(readFailure([&] { (void)optionals::readNullableColumn<int>(filled, "missing"); }),
                  "Reading null-able from column 'missing' failed.");
        EXPECT_EQ(readFailure([&] { (void)optionals::readNullableColumn<int>(filled, "t"); }),
                  "Reading null-able from column 't' failed.");
        EXPECT_EQ(readFailure([&] { (void)optionals::readNullableColumn<SecondPoint, seconds>(filled, "t"); }),
                  "Reading null-able time-point from column 't' failed.");
    });
}

// Reads one stored number under several units. The second template argument says what the number
// counts: a stored 1 is 60000000 microseconds as minutes, 1000000 as seconds and 1000 as
// milliseconds. Negative counts lie before the epoch.
TEST_F(ColumnTest, TimePointsAreCountsOfTheirStorageUnit)
{
    struct Row {
        long long stored;
        MicrosecondPoint asMinutes;
        MicrosecondPoint asSeconds;
        MicrosecondPoint asMilliseconds;
    };
    const Row rows[] = {
        {0, MicrosecondPoint(), MicrosecondPoint(), MicrosecondPoint()},
        {1, MicrosecondPoint(microseconds(60000000)), MicrosecondPoint(microseconds(1000000)),
         MicrosecondPoint(microseconds(1000))},
        {-2, MicrosecondPoint(minutes(-2)), MicrosecondPoint(seconds(-2)), MicrosecondPoint(milliseconds(-2))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        withRow(std::to_string(row.stored) + ", NULL, NULL, NULL", [&](Poco::Data::Row& read) {
            EXPECT_EQ((readColumn<MicrosecondPoint, minutes>(read, "i")), row.asMinutes);
            EXPECT_EQ((readColumn<MicrosecondPoint, seconds>(read, "i")), row.asSeconds);
            EXPECT_EQ((readColumn<MicrosecondPoint, milliseconds>(read, "i")), row.asMilliseconds);
            EXPECT_EQ((readColumn<SecondPoint, seconds>(read, "i")), SecondPoint(seconds(row.stored)));
        });
    }
    // NULL must not turn into the epoch, which is what a stored 0 means.
    withRow("NULL, 'x', NULL, NULL", [](Poco::Data::Row& null) {
        EXPECT_EQ(readFailure([&] { (void)readColumn<SecondPoint, seconds>(null, "i"); }),
                  "Reading time-point from column 'i' failed.");
        EXPECT_EQ(readFailure([&] { (void)readColumn<SecondPoint, seconds>(null, "t"); }),
                  "Reading time-point from column 't' failed.");
    });
}

// Binding to a coarser unit drops the remainder as duration_cast does. For -90 seconds this gives
// -1 minute, where rounding down would give -2; -1999999 microseconds become -1 second and 0
// minutes. Times just before and just after the epoch thus share the count 0.
TEST_F(ColumnTest, BoundTimePointsAreTruncatedTowardZero)
{
    struct Row {
        MicrosecondPoint value;
        long long asMinutes;
        long long asSeconds;
    };
    const Row rows[] = {
        {MicrosecondPoint(seconds(119)), 1, 119},
        {MicrosecondPoint(seconds(-90)), -1, -90},
        {MicrosecondPoint(microseconds(1999999)), 0, 1},
        {MicrosecondPoint(microseconds(-1999999)), 0, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.time_since_epoch().count());
        EXPECT_EQ(storeBound(bindTimePoint<MicrosecondPoint, minutes>(row.value, "t")), row.asMinutes);
        EXPECT_EQ(storeBound(bindTimePoint<MicrosecondPoint, seconds>(row.value, "t")), row.asSeconds);
    }
    // With equal units nothing is cut off.
    EXPECT_EQ(storeBound(bindTimePoint<SecondPoint, seconds>(SecondPoint(seconds(42)), "t")), 42);
}

TEST_F(ColumnTest, NullableBindingsBindSqlNullForAnEmptyOptional)
{
    // Stores the binding in t and tells whether SQLite holds NULL there. The count is taken by
    // SQL, so the check does not depend on the column readers tested above.
    auto storedNull = [&](Poco::Data::AbstractBinding::Ptr binding) {
        exec(m_session, "DELETE FROM v");
        WriteStatement statement(m_database);
        statement << "INSERT INTO v(t) VALUES(?)", binding, tolvan::sql_fundamentals::now;
        int nulls = 0;
        m_session << "SELECT count(*) FROM v WHERE t IS NULL", into(nulls), tolvan::sql_fundamentals::now;
        return nulls == 1;
    };
    EXPECT_TRUE(storedNull(optionals::bindNullableValue(Optional<std::string>(), "t")));
    EXPECT_FALSE(storedNull(optionals::bindNullableValue(Optional<std::string>(std::string()), "t")));
    EXPECT_TRUE(storedNull(optionals::bindNullableValue(Optional<int>(), "t")));
    EXPECT_TRUE(storedNull(optionals::bindNullableValue(Optional<unsigned long long>(), "t")));
    EXPECT_TRUE(storedNull(optionals::bindNullableValue(Optional<double>(), "t")));
    EXPECT_TRUE(storedNull(optionals::bindNullableValue(Optional<bool>(), "t")));
    // Whether the Optional is filled decides, not whether its value is: a contained false is
    // stored as a value.
    EXPECT_FALSE(storedNull(optionals::bindNullableValue(Optional<bool>(false), "t")));

    EXPECT_EQ(storeBound(optionals::bindNullableValue(Optional<int>(-3), "i")), -3);
    // The largest value that SQLite's signed 64-bit integer can hold.
    EXPECT_EQ(storeBound(optionals::bindNullableValue(Optional<unsigned long long>(9223372036854775807ULL), "i")),
              9223372036854775807LL);
    EXPECT_TRUE(optionals::optionalUInt64ToNullable(Optional<unsigned long long>()).isNull());
    EXPECT_EQ(optionals::optionalUInt64ToNullable(Optional<unsigned long long>(5ULL)).value(), 5U);
}

TEST(IntegerConversionTest, SignConversionsRefuseValuesOutOfRange)
{
    // The largest signed value converts in both directions; one more, 9223372036854775808, is the
    // first that the table below expects to be refused.
    EXPECT_EQ(unsignedToSignedInt64(9223372036854775807ULL), 9223372036854775807LL);
    EXPECT_EQ(unsignedToSignedInt64(0), 0);
    EXPECT_EQ(signedToUnsignedInt64(0), 0U);
    EXPECT_EQ(signedToUnsignedInt64(std::numeric_limits<long long>::max()), 9223372036854775807ULL);
    struct Row {
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Row> rows{
        {[] { (void)unsignedToSignedInt64(9223372036854775808ULL); },
         "Cannot convert unsigned integer 9223372036854775808 to signed. It is too large."},
        {[] { (void)unsignedToSignedInt64(std::numeric_limits<unsigned long long>::max()); },
         "Cannot convert unsigned integer 18446744073709551615 to signed. It is too large."},
        {[] { (void)signedToUnsignedInt64(-1); }, "Cannot convert signed integer -1 to unsigned. It is negative."},
    };
    for (const auto& row : rows) {
        try {
            row.call();
            // Reached only if the call returned, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no exception: " << row.message;
        } catch (const tolvan::error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), row.message);
            // These errors are not database errors, so a handler for GeneralDatabaseError does not
            // catch them.
            EXPECT_EQ(dynamic_cast<const GeneralDatabaseError*>(&error), nullptr);
        }
    }
}

TEST(EscapeQuotesTest, DoublesEverySingleQuote)
{
    // In the last row the length 8 takes in the NUL and the text after it. The result ends before
    // the NUL, so the quote behind it does not appear at all.
    const std::pair<std::string, std::string> rows[] = {
        {"O'Brien", "O''Brien"},
        {"no quotes", "no quotes"},
        {"", ""},
        {"''", "''''"},
        {"'; DROP TABLE x; --", "''; DROP TABLE x; --"},
        {std::string("cut\0'off", 8), "cut"},
    };
    for (const auto& [text, escaped] : rows) {
        EXPECT_EQ(escapeQuotes(text), escaped);
    }
    // Created after the loop, so the count covers the one call below: each escape logs the freeing
    // of its string once.
    const tolvan::service_library::LogCapture capture;
    (void)escapeQuotes("x");
    EXPECT_EQ(capture.count("Executing 'Freeing sqlite3 string'."), 1U);
}

}  // namespace
