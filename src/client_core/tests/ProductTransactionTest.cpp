#include "client_core/internals/ProductTransaction.h"

#include "fundamentals/ProductId.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using tolvan::fundamentals::ProductId;
using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::sql_fundamentals::Product;
using TolvanClient::internals::ProductTransaction;

constexpr const char* uncommittedWarning = "ends with changes it did not commit; they are rolled back.";

class ProductTransactionTest : public tolvan::test_support::MainDatabaseTest {
protected:
    // Read on a connection of its own, as the next unit of work would.
    static bool storedElsewhere(const std::string& id)
    {
        TolvanDb reader("product transaction reader");
        return tolvan::sql_fundamentals::hasEntry(reader.session(), Product(ProductId(id)));
    }
};

// How a product's unit of work ends on the shared connection, and what reaches the file. A store
// commits when its write lock goes; a change made outside one is what an ending without commit
// rolls back.
TEST_F(ProductTransactionTest, OnlyCommittedWorkStaysAndTheNextProductFindsTheConnectionClean)
{
    enum class Write { None, Store, Unlocked };
    enum class Ending { Commit, Throw, Return };
    struct Case {
        const char* name;
        Write write;
        Ending ending;
        bool kept;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"stored and committed", Write::Store, Ending::Commit, true, 0},
        {"stored, then a failure", Write::Store, Ending::Throw, true, 0},
        {"changed without the lock, then a failure", Write::Unlocked, Ending::Throw, false, 1},
        {"changed without the lock, then an early return", Write::Unlocked, Ending::Return, false, 1},
        {"only read, then an early return", Write::None, Ending::Return, false, 0},
    };
    int number = 700;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string id = std::to_string(++number);
        TolvanDb database("ClientCore::shared for the set");
        database.release();
        const tolvan::service_library::LogCapture capture;
        try {
            ProductTransaction transaction(database);
            auto& session = database.session();
            // A missing row read without throwing leaves its failure on the session.
            Product missing(ProductId("999999"));
            session >> tolvan::sql_fundamentals::noThrowMissingEntity >> missing;
            if (test.write == Write::Store) {
                session << Product(ProductId(id), std::string("Game ") + id, tolvan::fundamentals::nullOpt);
            } else if (test.write == Write::Unlocked) {
                using namespace Poco::Data::Keywords;
                static_cast<Poco::Data::Session&>(session) << "INSERT INTO Products (id, name) VALUES (?, ?);",
                    bind(static_cast<Poco::UInt64>(std::stoull(id))), bind("Game " + id), now;
            }
            if (test.ending == Ending::Throw) {
                throw std::runtime_error("the mini-manifest cannot be read");
            }
            if (test.ending == Ending::Commit) {
                session.reset();
                transaction.commit();
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(storedElsewhere(id), test.kept);
        EXPECT_EQ(capture.count(uncommittedWarning), test.warnings);
        EXPECT_EQ(database.session().errorType(), tolvan::sql_fundamentals::DatabaseOperationResult::None);

        // The next product on the same connection starts clean and keeps what it commits.
        const std::string next = std::to_string(++number);
        {
            ProductTransaction transaction(database);
            database.session() << Product(ProductId(next), std::string("Game ") + next, tolvan::fundamentals::nullOpt);
            transaction.commit();
        }
        EXPECT_TRUE(storedElsewhere(next));
    }
}

}  // namespace
