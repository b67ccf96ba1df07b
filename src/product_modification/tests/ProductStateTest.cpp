#include "product_modification/ProductState.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/Streamed.h"

#include <fmt/format.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace tolvan::product_modification {
namespace {

using fundamentals::ProductId;
using I = ProductInstallationState;
using O = ProductOperationState;
using sql_fundamentals::DatabaseOperationResult;

class ProductStateTest : public test_support::MainDatabaseTest {
protected:
    std::size_t pushedChanges()
    {
        std::size_t count = 0;
        while (m_gameData.queue()->tryPop()) {
            ++count;
        }
        return count;
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST_F(ProductStateTest, StoresOnlyChangesAndCreatesTheProduct)
{
    service_library::LogCapture capture;
    const ProductState state(ProductId("1207"), I::Installed, O::Nothing);
    EXPECT_EQ(storeLocked(state), DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT id FROM Products"), std::vector<std::string>{"1207"});
    EXPECT_EQ(rows("SELECT productId, installation, operation FROM ProductStates"),
              std::vector<std::string>{"1207|3|0"});
    EXPECT_EQ(
        capture.count("Storing new ProductState for product 1207 => operation state: nothing, installation state: "
                      "installed."),
        1U);

    capture.clear();
    const long long before = totalChanges();
    EXPECT_EQ(storeLocked(state), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);
    EXPECT_FALSE(capture.contains("Storing new ProductState"));

    ProductState changed = state;
    changed.setOperationState(O::Updating);
    EXPECT_TRUE(capture.contains("Changing operation state of product 1207 from nothing to updating"));
    session() << changed;
    EXPECT_EQ(pushedChanges(), 1U);
    session() << changed;
    EXPECT_EQ(pushedChanges(), 0U);
    ProductState read(ProductId("1207"));
    session() >> read;
    EXPECT_EQ(read, changed);
    EXPECT_EQ(allProductStatesByProductId(session()).at(ProductId("1207")), changed);

    changed.remove(session());
    try {
        changed.remove(session());
        ADD_FAILURE() << "a missing state was removed";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Failed to remove '1207'.");
    }
    ProductState missing(ProductId("1207"));
    EXPECT_EQ(missing.retrieve(session()).second, "The product state was not found for '1207'.");
    ProductState empty;
    EXPECT_EQ(empty.retrieve(session()).first, DatabaseOperationResult::InvalidData);
    EXPECT_EQ(empty.store(session()).second, "Empty product id used for accessing product state.");
    EXPECT_THROW((void)empty.exists(session()), sql_fundamentals::GeneralDatabaseError);

    execute("INSERT INTO ProductStates (productId, installation, operation) VALUES (1207, 7, 0)");
    try {
        session() >> missing;
        ADD_FAILURE() << "a state number outside the table was read";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognised ProductInstallationState, 7, to enumeration mapping.");
    }
}

// The states of the whole library are read in place from the query's rows: the same states as the
// entity reader makes of every row, and the same refusals of a row it cannot read.
TEST_F(ProductStateTest, AllStatesByProductIdAreTheEntityReadersStates)
{
    EXPECT_TRUE(allProductStatesByProductId(session()).empty());
    const std::vector<ProductState> stored = {
        ProductState(ProductId("1207"), I::Installed, O::Nothing),
        ProductState(ProductId("5"), I::Broken, O::Repairing),
        ProductState(ProductId("1400000000"), I::MissingMinimanifest, O::Uninstalling),
        ProductState(ProductId("42"), I::None, O::InstallPending),
    };
    for (const auto& state : stored) {
        EXPECT_EQ(storeLocked(state), DatabaseOperationResult::Inserted);
    }
    const auto states = allProductStatesByProductId(session());
    const auto entities = sql_fundamentals::allEntries<ProductState>(session());
    ASSERT_EQ(states.size(), stored.size());
    ASSERT_EQ(entities.size(), stored.size());
    for (const auto& entity : entities) {
        SCOPED_TRACE(entity.productId().str());
        ASSERT_EQ(states.count(entity.productId()), 1U);
        EXPECT_EQ(states.at(entity.productId()), entity);
        EXPECT_EQ(states.at(entity.productId()).productId().str(), entity.productId().str());
    }
    for (const auto& state : stored) {
        EXPECT_EQ(states.at(state.productId()), state);
    }

    execute("UPDATE ProductStates SET operation = 12 WHERE productId = 42");
    for (const auto& read :
         {std::function<void()>([this] { (void)allProductStatesByProductId(session()); }),
          std::function<void()>([this] { (void)sql_fundamentals::allEntries<ProductState>(session()); })}) {
        try {
            read();
            ADD_FAILURE() << "a state number outside the table was read";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unrecognised ProductOperationState, 12, to enumeration mapping.");
        }
    }
    execute("UPDATE ProductStates SET operation = 300 WHERE productId = 42");
    EXPECT_THROW((void)allProductStatesByProductId(session()), sql_fundamentals::GeneralDatabaseError);
    EXPECT_THROW((void)sql_fundamentals::allEntries<ProductState>(session()), sql_fundamentals::GeneralDatabaseError);
}

TEST(ProductStateValueTest, PredicatesAndTexts)
{
    EXPECT_EQ(fmt::format("{}", ProductState(ProductId("1207"), I::Installed, O::Nothing)), "1207 (installed, 0)");
    EXPECT_EQ(test_support::streamed(ProductState(ProductId("5"), I::Broken, O::Repairing)), "5 (broken, 6)");
    EXPECT_TRUE(isExpectedInstalled(ProductState(ProductId("1"), I::None, O::InstallPending)));
    EXPECT_FALSE(isExpectedInstalled(ProductState(ProductId("1"), I::None, O::Uninstalling)));
    EXPECT_TRUE(isSyncable(I::Offline));
    EXPECT_FALSE(isSyncable(I::OfflineUnplayable));
    for (const I state : {I::Broken, I::MissingMinimanifest}) {
        EXPECT_TRUE(isInstalled(state));
        EXPECT_FALSE(isPlayable(state));
    }
    EXPECT_TRUE(isPlayable(I::InstalledUpdatedOutsideClient));
    EXPECT_TRUE(isUpdating(O::LanguageChange));
    EXPECT_TRUE(isInstallingOrRepairing(O::Repairing));
    EXPECT_FALSE(isInstallingOrUpdating(O::Uninstalling));
    EXPECT_TRUE(isBeingModified(O::InstallPending));
    EXPECT_THROW(toProductOperationState(9), std::logic_error);
    EXPECT_EQ(toProductInstallationState(9), I::RequestInstall);
    EXPECT_THROW(toWeak(static_cast<I>(7)), std::logic_error);
    EXPECT_EQ(fmt::format("{:f}", I::Offline), "2 (offline)");
}

}  // namespace
}  // namespace tolvan::product_modification
