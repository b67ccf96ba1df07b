#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using tolvan::sql_fundamentals::DatabaseOperationResult;
using namespace tolvan::sql_fundamentals;

TEST(DatabaseOperationResultTest, EveryValueHasItsNameSuccessAndModification)
{
    struct Row {
        DatabaseOperationResult result;
        const char* name;
        bool success;
        bool modified;
    };
    const Row rows[] = {
        {DatabaseOperationResult::None, "None", true, false},
        {DatabaseOperationResult::AlreadyUpToDate, "AlreadyUpToDate", true, false},
        {DatabaseOperationResult::Inserted, "Inserted", true, true},
        {DatabaseOperationResult::Updated, "Updated", true, true},
        {DatabaseOperationResult::Removed, "Removed", true, true},
        {DatabaseOperationResult::Retrieved, "Retrieved", true, false},
        {DatabaseOperationResult::MissingEntity, "MissingEntity", false, false},
        {DatabaseOperationResult::NoRecordsModified, "NoRecordsModified", false, false},
        {DatabaseOperationResult::InvalidData, "InvalidData", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tolvan::fundamentals::string_algorithms::toString(row.result), row.name);
        EXPECT_EQ(isSuccess(row.result), row.success);
        EXPECT_EQ(isFailure(row.result), !row.success);
        EXPECT_EQ(isModified(row.result), row.modified);
        std::ostringstream stream;
        stream << row.result;
        EXPECT_EQ(stream.str(), row.name);
    }
}

TEST(DatabaseOperationResultTest, ValueOutsideTheEnumerationIsAProgrammingError)
{
    const auto invalid = static_cast<DatabaseOperationResult>(9);
    try {
        (void)tolvan::fundamentals::string_algorithms::toString(invalid);
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type DatabaseOperationResult(9) to its weak "
                     "type mapping.");
    }
    EXPECT_THROW((void)isSuccess(invalid), std::logic_error);
    EXPECT_THROW((void)isFailure(invalid), std::logic_error);
    EXPECT_THROW((void)isModified(invalid), std::logic_error);
    std::ostringstream stream;
    EXPECT_THROW(stream << invalid, std::logic_error);
}

TEST(DatabaseErrorsTest, MalformedImageIsFoundInTheMessageOrTheWhatText)
{
    // Poco's what() is the exception's name; a derived name can carry the text.
    class NamedMalformed : public Poco::Exception {
    public:
        NamedMalformed() : Poco::Exception("other") {}
        const char* what() const noexcept override { return "The database disk image is malformed (named)"; }
    };
    EXPECT_TRUE(
        isErrorImageMalformed(Poco::Data::SQLite::CorruptImageException("The database disk image is malformed")));
    // Poco 1.11 raises SQLite's own lower-case text as its corrupt-image exception.
    EXPECT_TRUE(isErrorImageMalformed(Poco::Data::SQLite::CorruptImageException("database disk image is malformed")));
    EXPECT_TRUE(isErrorImageMalformed(Poco::Exception("Error: The database disk image is malformed, sorry")));
    EXPECT_TRUE(isErrorImageMalformed(NamedMalformed()));
    EXPECT_FALSE(isErrorImageMalformed(Poco::Exception("the database disk image is malformed")));
    EXPECT_FALSE(isErrorImageMalformed(Poco::Data::SQLite::DBLockedException("database is locked")));
}

TEST(DatabaseErrorsTest, ErrorTypesDeriveFromTheGeneralErrorAndKeepTheirRoot)
{
    const Poco::Data::SQLite::DBLockedException root("database is locked");
    const MalformedImageError malformed("malformed", root);
    const DatabaseDataError data("data");
    const GeneralDatabaseError* general = &malformed;
    EXPECT_EQ(general->message(), "malformed");
    ASSERT_EQ(malformed.rootTypes().size(), 1U);
    EXPECT_EQ(malformed.rootTypes().front(), std::type_index(typeid(Poco::Data::SQLite::DBLockedException)));
    EXPECT_NE(dynamic_cast<const GeneralDatabaseError*>(&data), nullptr);
}

}  // namespace
