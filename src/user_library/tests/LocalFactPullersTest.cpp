/*
 * Checks two pullers that fill pieces from what is already at hand: one works from the game key
 * alone, the other from the user database and serves generic games. Each test builds a collection
 * of empty pieces, hands it to a puller and reads the outcome back from a recording listener. Keys
 * of another platform go into the same request, to show that they are reported as not filled.
 */
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/pullers/GameReleaseKeyPiecesPuller.h"
#include "user_library/pullers/GenericGamesPiecesPuller.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gmock/gmock.h>

#include <string>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using local_sources_test::RecordingLocalSourceListener;

// The play task is stored under this id and the services are built with it, so the puller finds
// the task, and the id comes back from the user pieces.
constexpr unsigned long long localFactUser = 31;

// A piece without a value gives "<unset>", which no serialized JSON equals, so a missing value
// fails a comparison with readable text.
std::string localFactText(RecordingLocalSourceListener& listener, const std::string& type, const std::string& key)
{
    const GamePiece& piece = listener.piece(type, key);
    return piece.hasValue() ? piece.value()->serialized() : "<unset>";
}

// Two platform pieces get their value from the key's prefix: "generic_8" gives "generic", and the
// key made from product 12 is "qov_12" and gives "qov". The title piece shows that other types are
// handed back not filled.
TEST(GameReleaseKeyPiecesPullerTest, ThePlatformComesFromTheKey)
{
    GamePieceFactory factory;
    GamePiecesCollection collection;
    collection.add(factory.createEmpty("platform", GameReleaseKey("generic_8")));
    collection.add(factory.createEmpty("platform", GameReleaseKey(fundamentals::ProductId("12"))));
    collection.add(factory.createEmpty("title", GameReleaseKey("steam_4")));
    RecordingLocalSourceListener listener;
    fundamentals::AbortSignal abort;
    GameReleaseKeyPiecesPuller(abort).getDataFor(collection, listener);
    EXPECT_EQ(localFactText(listener, "platform", "generic_8"), R"({"platformId":"generic"})");
    EXPECT_EQ(localFactText(listener, "platform", "qov_12"), R"({"platformId":"qov"})");
    EXPECT_FALSE(listener.wasFilled("title", "steam_4"));
    // The expected list takes its length from the recorded one, so this checks who reported and
    // leaves the number of reports free.
    EXPECT_EQ(listener.pullers,
              std::vector<std::type_index>(listener.pullers.size(), typeid(GameReleaseKeyPiecesPuller)));
}

class GenericGamesPiecesPullerTest : public testing_support::UserDataDatabaseTest {
protected:
    void pull(const std::vector<std::string>& keys)
    {
        // Every key is combined with all four types, so three keys make twelve pieces.
        GamePiecesCollection collection = local_sources_test::localSourceRequest(
            m_services.factory, keys, {"availableFeatures", "diskSize", "featureSettings", "localState"});
        GenericGamesPiecesPuller(m_abort, session(), m_services.environment).getDataFor(collection, m_listener);
    }

    environment_test::FakePullerEnvironmentServices<> m_services{localFactUser};
    fundamentals::AbortSignal m_abort;
    RecordingLocalSourceListener m_listener;
};

// generic_8 has a play task and generic_9 has none; that difference alone turns the local state
// from "none" to "installed".
TEST_F(GenericGamesPiecesPullerTest, AGameAddedByHandCanOnlyBeLinkedAndIsInstalledOnceItHasAPlayTask)
{
    const GameReleaseKey eight("generic_8");
    // The task has to be stored before the pull, because the puller reads it through the same
    // session.
    session() << sql_fundamentals::UserPlayTasks(
        eight, localFactUser,
        {sql_fundamentals::PlayTask(eight, localFactUser, 0, "/games/eight/run", "", "Run",
                                    sql_fundamentals::PlayTaskType::Custom, true)});
    pull({"generic_8", "generic_9", "steam_4"});

    for (const char* type : {"availableFeatures", "diskSize", "featureSettings", "localState"}) {
        EXPECT_TRUE(m_listener.wasFilled(type, "generic_8")) << type;
        EXPECT_TRUE(m_listener.wasFilled(type, "generic_9")) << type;
        EXPECT_FALSE(m_listener.wasFilled(type, "steam_4")) << type;
        EXPECT_EQ(m_listener.piece(type, "generic_8").responsePriority(), data_pieces::PieceResponsePriority::High);
    }
    const auto& features =
        dynamic_cast<AvailableFeaturesGamePiece&>(m_listener.piece("availableFeatures", "generic_8"));
    // Equality, not a bit test: any further feature on a generic game fails here.
    EXPECT_EQ(features.value()->features(), AvailableFeatures::LinkExecutable);
    EXPECT_TRUE(features.value()->isSealed());
    EXPECT_THAT(localFactText(m_listener, "diskSize", "generic_8"), testing::HasSubstr("NotSupported"));
    EXPECT_THAT(localFactText(m_listener, "localState", "generic_8"), testing::HasSubstr("\"installed\""));
    EXPECT_THAT(localFactText(m_listener, "localState", "generic_9"), testing::HasSubstr("\"none\""));
    const std::string settings = localFactText(m_listener, "featureSettings", "generic_8");
    EXPECT_THAT(settings, testing::HasSubstr("/games/eight/run"));
    EXPECT_THAT(settings, testing::HasSubstr(R"("playTasksEnabled":true)"));
    EXPECT_THAT(settings, testing::HasSubstr(R"("autoUpdateEnabled":false)"));
    // The settings piece carries the user id even for the game without a play task.
    EXPECT_EQ(dynamic_cast<UserGamePiece&>(m_listener.piece("featureSettings", "generic_9")).userId(), localFactUser);
}

}  // namespace
}  // namespace tolvan::user_library::internals
