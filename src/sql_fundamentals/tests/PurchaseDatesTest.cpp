/*
 * Covers the purchase and added dates kept for a pair of user and release key, first one record at
 * a time and then as a whole list per user. A single store also creates the user and key rows it
 * refers to. Replacing the list needs the key rows to exist already, and it either takes effect
 * completely or leaves the old dates in place. The write lock is checked after both a successful
 * and a failed replacement.
 */
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "sql_fundamentals/tests/LibraryTablesFixture.h"

#include <Poco/Exception.h>
#include <gmock/gmock.h>

namespace tolvan::sql_fundamentals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using testing_support::LibraryTablesTest;
using Date = ProductPurchaseDate::Date;
using Result = DatabaseOperationResult;

// Takes seconds since the Unix epoch, so at(0) is the start of 1970.
Date at(long long seconds)
{
    return Date(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

const GameReleaseKey purchasedGame("steam_7");

using PurchaseDatesTest = LibraryTablesTest;

TEST_F(PurchaseDatesTest, StoreInsertsThenUpdates)
{
    const ProductPurchaseDate dates(purchasedGame, 5, at(0), nullOpt);
    EXPECT_EQ(dates.store(m_session).first, Result::Inserted);
    EXPECT_EQ(rows("Users", "id = 5"), 1);
    EXPECT_EQ(rows("ReleaseKeys", "[key] = 'steam_7'"), 1);
    // 0 seconds is a date, not an empty one.
    EXPECT_EQ(text("SELECT purchaseDate FROM ProductPurchaseDates"), "1970-01-01 00:00:00");
    EXPECT_EQ(text("SELECT addedDate FROM ProductPurchaseDates"), "<NULL>");
    // Storing the same values again still reports an update, unlike products, which report that
    // they are up to date.
    EXPECT_EQ(dates.store(m_session).first, Result::Updated);

    // Both dates begin at 99, so equality with `dates` shows that the purchase date was
    // overwritten and the added date was emptied.
    ProductPurchaseDate read(purchasedGame, 5, at(99), at(99));
    EXPECT_EQ(read.retrieve(m_session).first, Result::Retrieved);
    EXPECT_EQ(read, dates);

    m_session << ProductPurchaseDate(purchasedGame, 5, at(1700000000), at(1700000001));
    m_session >> read;
    EXPECT_EQ(read.purchaseDate(), at(1700000000));
    EXPECT_EQ(read.addedDate(), at(1700000001));

    // Both dates empty clears both columns.
    m_session << ProductPurchaseDate(purchasedGame, 5);
    m_session >> read;
    EXPECT_FALSE(read.purchaseDate());
    EXPECT_FALSE(read.addedDate());

    read.remove(m_session);
    EXPECT_FALSE(read.exists(m_session));
}

TEST_F(PurchaseDatesTest, Refusals)
{
    // User 0 is refused with the same message for both keys, so the user id is checked before the
    // key.
    for (const GameReleaseKey& key : {purchasedGame, GameReleaseKey("unknown_7")}) {
        EXPECT_EQ(ProductPurchaseDate(key, 0, at(1), at(2)).store(m_session),
                  DatabaseOperationOutcome(Result::InvalidData, "Failed to store product ownership dates for GRK '" +
                                                                    key.str() + "' due to invalid user ID."));
    }
    // The user is valid here, so it is the key that is refused; the stream form throws. The counts
    // below show that nothing was left behind.
    EXPECT_THROW(m_session << ProductPurchaseDate(GameReleaseKey("unknown_7"), 5), GeneralDatabaseError);
    EXPECT_EQ(rows("ProductPurchaseDates"), 0);
    EXPECT_EQ(rows("ReleaseKeys"), 0);

    ProductPurchaseDate missing(purchasedGame, 5, at(3), nullOpt);
    EXPECT_EQ(missing.retrieve(m_session),
              DatabaseOperationOutcome(Result::MissingEntity,
                                       "Product purchase date for user '5' and GRK 'steam_7' was not found"));
    // A failed retrieve leaves the object's dates as they were.
    EXPECT_EQ(missing.purchaseDate(), at(3));
    // An update does not fall back to inserting: without a row it changes nothing and says so.
    EXPECT_EQ(missing.update(m_session),
              DatabaseOperationOutcome(Result::NoRecordsModified,
                                       "No records modified when updating game purchase date "
                                       "for user '5' and game 'steam_7'."));
}

TEST_F(PurchaseDatesTest, StoreProductPurchaseDatesReplacesTheUsersDates)
{
    const GameReleaseKey other("qov_8");
    // The key rows are written first because the replacement does not add them.
    m_session << GameReleaseKeySerialisation(purchasedGame) << GameReleaseKeySerialisation(other);
    // User 6 has a date for the same game, which must survive whatever happens to user 5.
    m_session << ProductPurchaseDate(purchasedGame, 5, at(10), at(11))
              << ProductPurchaseDate(purchasedGame, 6, at(12), nullOpt);

    // An empty list changes nothing; it does not clear the user's dates.
    storeProductPurchaseDates(m_session, 5, {});
    EXPECT_EQ(rows("ProductPurchaseDates", "userId = 5"), 1);

    // Written for the given user whatever the elements say; of a key given twice the first counts.
    storeProductPurchaseDates(m_session, 5,
                              {ProductPurchaseDate(other, 9, at(20), nullOpt),
                               ProductPurchaseDate(other, 5, at(30), at(31)),
                               ProductPurchaseDate(GameReleaseKey("unknown_1"), 5)});
    // Of the three elements one remains. The first is stored under user 5 instead of 9, the second
    // repeats the key qov_8 and is dropped, and the unknown key is skipped without an error. The
    // earlier steam_7 date is gone.
    const auto dates = allProductPurchaseDatesFor(m_session, 5);
    ASSERT_EQ(dates.size(), 1U);
    EXPECT_EQ(dates[0], ProductPurchaseDate(other, 5, at(20), nullOpt));
    EXPECT_EQ(rows("ProductPurchaseDates", "userId = 6"), 1);
    EXPECT_TRUE(allProductPurchaseDatesFor(m_session, 7).empty());
    EXPECT_FALSE(m_session.isWriteLocked());
}

TEST_F(PurchaseDatesTest, AFailedReplacementKeepsTheOldDates)
{
    // This also creates the key row for steam_7, so the first element below is valid and the
    // failure comes after work has been done.
    m_session << ProductPurchaseDate(purchasedGame, 5, at(10), at(11));
    // The key of the second element has no row, so its insert breaks the foreign key.
    EXPECT_THROW(storeProductPurchaseDates(m_session, 5,
                                           {ProductPurchaseDate(purchasedGame, 5, at(1), nullOpt),
                                            ProductPurchaseDate(GameReleaseKey("qov_404"), 5, at(2), nullOpt)}),
                 Poco::Exception);
    EXPECT_FALSE(m_session.isWriteLocked());
    const auto dates = allProductPurchaseDatesFor(m_session, 5);
    // The old row is back with both its dates, so the removal and the first insert were undone
    // together.
    ASSERT_EQ(dates.size(), 1U);
    EXPECT_EQ(dates[0], ProductPurchaseDate(purchasedGame, 5, at(10), at(11)));
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
