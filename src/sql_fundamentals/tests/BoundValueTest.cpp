#include "DatabaseTestSupport.h"

#include "sql_fundamentals/BoundValue.h"

#include <Poco/Data/LOB.h>
#include <Poco/Exception.h>
#include <Poco/Nullable.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;

using BoundValueTest = DatabaseTest;

// Values the layer keeps itself, and those it leaves to Poco.
static_assert(std::is_same_v<decltype(bind(1)), BoundValue>);
static_assert(std::is_same_v<decltype(bind(std::string())), BoundValue>);
static_assert(std::is_same_v<decltype(bind("text")), BoundValue>);
static_assert(std::is_same_v<decltype(bind(Poco::Data::BLOB())), BoundValue>);
static_assert(std::is_same_v<decltype(bind(Poco::Nullable<int>())), Poco::Data::AbstractBinding::Ptr>);
static_assert(std::is_same_v<decltype(bind(1, "name")), Poco::Data::AbstractBinding::Ptr>);

const char* const insertKinds = "INSERT INTO kinds(row, i32, u32, i64, u64, flag, real, small, letter, text, blob, "
                                "missing) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

struct KindsRow {
    int i32 = std::numeric_limits<int>::min();
    unsigned int u32 = std::numeric_limits<unsigned int>::max();
    long i64 = std::numeric_limits<long>::min();
    unsigned long u64 = std::numeric_limits<unsigned long>::max();
    bool flag = true;
    double real = -1.25e300;
    short small = -12345;
    char letter = 'q';
    // A NUL inside and characters beyond ASCII.
    std::string text{"before\0after \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", 24};
    Poco::Data::BLOB blob{std::vector<unsigned char>{0, 255, 0, 1, 127, 128}};
};

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        hex += digits[value >> 4];
        hex += digits[value & 15];
    }
    return hex;
}

// Each column as SQLite holds it: its type and its value (the bytes of texts and blobs).
std::vector<std::string> storedRow(Poco::Data::Session& session, int row)
{
    std::vector<std::string> columns;
    for (const char* column :
         {"i32", "u32", "i64", "u64", "flag", "real", "small", "letter", "text", "blob", "missing"}) {
        std::string stored;
        Poco::Data::Statement statement(session);
        const std::string name(column);
        statement << "SELECT typeof(" + name + ") || ':' || CASE WHEN typeof(" + name +
                         ") IN ('text', 'blob') THEN hex(" + name + ") ELSE quote(" + name +
                         ") END FROM kinds WHERE row = ?",
            Poco::Data::Keywords::bind(row), into(stored), tolvan::sql_fundamentals::now;
        columns.push_back(name + "=" + stored);
    }
    return columns;
}

// Values kept by the layer are bound as Poco binds them: a row stored on the session's prepared
// statement, one stored through the general path with the same values, and one stored with Poco's
// own bindings hold the same bytes of the same types, 64-bit extremes, texts with a NUL, blobs and
// NULL (a Poco binding among the values) alike.
TEST_F(BoundValueTest, ValuesAreStoredAsPocoStoresThemOnEveryPath)
{
    exec(m_session, "CREATE TABLE kinds(row INTEGER PRIMARY KEY, i32, u32, i64, u64, flag, real, small, letter, "
                    "text, blob, missing)");
    const KindsRow values;
    const Poco::Nullable<Poco::Int64> none;
    {
        WriteStatement prepared(m_database);
        prepared << insertKinds, bind(1), bind(values.i32), bind(values.u32), bind(values.i64), bind(values.u64),
            bind(values.flag), bind(values.real), bind(values.small), bind(values.letter), bind(values.text),
            bind(values.blob), bind(none), tolvan::sql_fundamentals::now;
    }
    {
        // Rows read back make it a statement of the general path.
        int changes = 0;
        WriteStatement general(m_database);
        general << std::string(insertKinds) + "; SELECT changes();", bind(2), bind(values.i32), bind(values.u32),
            bind(values.i64), bind(values.u64), bind(values.flag), bind(values.real), bind(values.small),
            bind(values.letter), bind(values.text), bind(values.blob), bind(none), into(changes),
            tolvan::sql_fundamentals::now;
        EXPECT_EQ(changes, 1);
    }
    {
        namespace poco = Poco::Data::Keywords;
        Poco::Data::Statement plain(m_session);
        plain << insertKinds, poco::bind(3), poco::bind(values.i32), poco::bind(values.u32), poco::bind(values.i64),
            poco::bind(values.u64), poco::bind(values.flag), poco::bind(values.real), poco::bind(values.small),
            poco::bind(values.letter), poco::bind(values.text), poco::bind(values.blob), poco::bind(none),
            tolvan::sql_fundamentals::now;
    }
    {
        // A value handed to a plain Poco statement becomes Poco's binding of it.
        Poco::Data::Statement plain(m_session);
        plain << insertKinds, bind(4), bind(values.i32), bind(values.u32), bind(values.i64), bind(values.u64),
            bind(values.flag), bind(values.real), bind(values.small), bind(values.letter), bind(values.text),
            bind(values.blob), bind(none), tolvan::sql_fundamentals::now;
    }

    const auto expected = storedRow(m_session, 3);
    EXPECT_EQ(expected[0], "i32=integer:-2147483648");
    EXPECT_EQ(expected[2], "i64=integer:-9223372036854775808");
    EXPECT_EQ(expected[3], "u64=integer:-1");
    EXPECT_EQ(expected[8], "text=text:" + hexOf(values.text));
    EXPECT_EQ(expected[9], "blob=blob:00FF00017F80");
    EXPECT_EQ(expected[10], "missing=null:NULL");
    for (const int row : {1, 2, 4}) {
        EXPECT_EQ(storedRow(m_session, row), expected) << "row " << row;
    }
}

// A null C string is refused as Poco refuses it, and a text bound from a C string is a copy.
TEST_F(BoundValueTest, CStringsAreCopiedAndNullOnesRefused)
{
    const char* nothing = nullptr;
    EXPECT_THROW(bind(nothing), Poco::NullPointerException);
    char text[] = "first";
    {
        WriteStatement statement(m_database);
        statement << "INSERT INTO notes(id, text) VALUES(?, ?)", bind(1), bind(static_cast<const char*>(text));
        text[0] = 'F';
        statement, tolvan::sql_fundamentals::now;
    }
    EXPECT_EQ(countNotes("text = 'first'"), 1);
}

}  // namespace
