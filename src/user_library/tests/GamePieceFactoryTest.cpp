/*
 * Checks how game pieces come into being: empty ones made by name or from a pull request, filled
 * ones read from text, ones added on behalf of a puller type, and the pass that gives chosen kinds
 * an absent value. Serial numbers run on through the whole process, so the expectations compare
 * distances between numbers and not fixed values. Where log messages are counted, the capture is
 * created before the calls that write them. The last test holds the real table of pullers against
 * the factory's constructor table and against the synthesizer's own check for double claims.
 */
#include "user_library/internals/GamePieceFactory.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "service_library/LogCapture.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/NullifyGamePiecesVisitor.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/QueryPieceFactory.h"
#include "user_library/pullers/LegacyProductDetailsPuller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using data_pieces::DataPieceQuerySource;
using fundamentals::GameReleaseKey;
using ::testing::HasSubstr;

// Empty tags of which only the typeid is used, as table key or as the puller asked for.
// FactoryTestPullerC appears in no table, which makes it the case of a puller without pieces.
struct FactoryTestPullerA {};
struct FactoryTestPullerB {};
struct FactoryTestPullerC {};

// Equal to a GameReleaseKey written out as "qov_1", so the log texts and map lookups below may
// spell the key as text.
const GameReleaseKey factoryTestKey("qov_1");

// Gathers plain pointers in the order in which the collection walks its pieces. The collection
// stays the owner, so the pointers may be used only while it lives and still holds those pieces.
std::vector<const GamePiece*> factoryTestPieces(const GamePiecesCollection& collection)
{
    std::vector<const GamePiece*> pieces;
    // The signal is newly made and nobody raises it, so it cannot cut the walk short.
    collection.foreachPiece(fundamentals::AbortSignal(),
                            [&pieces](const std::unique_ptr<GamePiece>& piece) { pieces.push_back(piece.get()); });
    return pieces;
}

TEST(GamePieceFactory, NumbersPiecesConsecutivelyAcrossFactoriesAndMakesUnknownPiecesForUnlistedNames)
{
    // Has to exist before the first createEmpty, because the messages for unlisted names are
    // written during creation.
    const service_library::LogCapture capture(7);
    GamePieceFactory factory;
    const auto rank = factory.createEmpty("achievementsRank", factoryTestKey);
    const auto title = factory.createEmpty("title", factoryTestKey);
    const auto cloud = factory.createEmpty("cloudSaves", factoryTestKey);
    // Other tests in the same process may have used up numbers already, so the first is only
    // bounded from below. The other two are fixed by distance: with rank at 41, title has to be 42
    // and cloud 43.
    EXPECT_GE(rank->serialNumber(), 1u);
    EXPECT_EQ(title->serialNumber(), rank->serialNumber() + 1);
    EXPECT_EQ(cloud->serialNumber(), rank->serialNumber() + 2);
    EXPECT_NE(dynamic_cast<UnknownGamePiece*>(rank.get()), nullptr);
    EXPECT_NE(dynamic_cast<TitleGamePiece*>(title.get()), nullptr);
    EXPECT_NE(dynamic_cast<UnknownGamePiece*>(cloud.get()), nullptr);
    // An unknown piece still carries the name it was asked for, so callers can tell two unknown
    // pieces apart.
    EXPECT_EQ(rank->identifier(), "achievementsRank");
    EXPECT_EQ(cloud->identifier(), "cloudSaves");
    EXPECT_EQ(capture.count("Unrecognized name 'achievementsRank' of piece. Will create UnknownGamePiece."), 1u);
    EXPECT_EQ(capture.count("Unrecognized name 'cloudSaves' of piece. Will create UnknownGamePiece."), 1u);
    // Three pieces were made but only two messages are expected, which shows that the listed name
    // "title" was not reported.
    EXPECT_EQ(capture.count("Unrecognized name"), 2u);
    EXPECT_EQ(title->value(), nullptr);

    // One counter for the whole process: a second factory goes on where the first one stopped, so
    // the cache and the pages can tell the younger of two pieces whichever factory made them.
    GamePieceFactory second;
    // This title takes the number after cloud, so the query piece below gets the second one after
    // it. Swapping the two checks, or making another piece between them, would break the
    // distances.
    EXPECT_EQ(second.createEmpty("title", factoryTestKey)->serialNumber(), cloud->serialNumber() + 1);
    QueryPieceFactory queries;
    EXPECT_EQ(queries.createEmpty("friends", 1, {})->serialNumber(), cloud->serialNumber() + 2);
}

TEST(GamePieceFactory, TableHoldsEveryKnownKindMadeUnfilledForTheEmptyUserAndUnknownLanguage)
{
    const auto& table = GamePieceFactory::constructorTable();
    // The number agrees with the 54 identifiers of the model test less "achievementsRank" and the
    // made-up "somethingNew". A kind added to the table needs this count changed too.
    EXPECT_EQ(table.size(), 52u);
    EXPECT_EQ(table.count("achievementsRank"), 0u);
    EXPECT_EQ(table.count("cloudSaves"), 0u);
    GamePieceFactory factory;
    // Walks the table itself and not a list of names, so a new entry is checked without further
    // work. The trace puts the name of the entry into the failure message.
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.first);
        const auto piece = factory.createEmpty(entry.first, factoryTestKey);
        EXPECT_EQ(piece->identifier(), entry.first);
        EXPECT_EQ(piece->key(), factoryTestKey);
        EXPECT_FALSE(piece->hasValue());
        // The two casts sort the pieces by kind: a per-user piece has to start with user 0, a
        // localized one with the unknown language, and a piece that is neither skips both checks.
        if (const auto* user = dynamic_cast<const UserGamePiece*>(piece.get())) {
            EXPECT_EQ(user->userId(), 0u);
        }
        if (const auto* localized = dynamic_cast<const addons::WithLocalization*>(piece.get())) {
            EXPECT_EQ(localized->language, unknownPieceLanguage());
        }
    }
    // A per-user piece does not count as filled until its user is set.
    auto title = factory.createEmpty("title", factoryTestKey);
    // A cast to a reference throws std::bad_cast on a wrong class, so no null check is needed
    // here, unlike with the pointer casts above.
    dynamic_cast<TitleGamePiece&>(*title).setValue(std::string("t"));
    EXPECT_FALSE(title->hasValue());
    dynamic_cast<TitleGamePiece&>(*title).setUserId(3);
    EXPECT_TRUE(title->hasValue());
}

TEST(GamePieceFactory, SerialNumbersStayUniqueAcrossThreads)
{
    GamePieceFactory factory;
    // One list per thread, all made before the first thread starts. No two threads write to the
    // same list, and the outer vector never grows while a thread holds a reference into it.
    std::vector<std::vector<std::uint64_t>> numbers(4);
    std::vector<std::thread> threads;
    for (auto& list : numbers) {
        // The reference names an element of numbers, not the loop variable's own storage, so it
        // stays valid after the loop has moved on. The factory is the one object that all four
        // threads use together.
        threads.emplace_back([&factory, &list] {
            for (int index = 0; index < 200; ++index) {
                list.push_back(factory.createEmpty("title", factoryTestKey)->serialNumber());
            }
        });
    }
    // Joining comes before the lists are read, since reading them while a thread still appends
    // would be a data race. Destroying a thread that was not joined would also end the process.
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::uint64_t> all;
    for (const auto& list : numbers) {
        all.insert(list.begin(), list.end());
    }
    // Four threads with 200 pieces each give 800 numbers. The set drops duplicates, so any number
    // given out twice would make it smaller.
    EXPECT_EQ(all.size(), 800u);
    // 800 different numbers with a distance of 799 between smallest and largest leave no gap, as
    // in 101 to 900. This needs the threads above to be the only ones making pieces meanwhile.
    EXPECT_EQ(*all.rbegin() - *all.begin(), 799u);
}

TEST(GamePieceFactory, PullRequestGivesOnePiecePerKeyAndIdentifierInOrder)
{
    // The messages for requested pieces go to this channel, so the capture names it.
    const service_library::LogCapture capture(6, {std::string(gamePiecesOptChannel)});
    GamePieceFactory factory;
    // Keys and identifiers are written out of alphabetical order on purpose: the numbers expected
    // below follow the sorted order. Two keys times three identifiers make six pieces.
    const GamesPiecesPullRequest request{{GameReleaseKey("qov_2"), GameReleaseKey("qov_1")},
                                         {"title", "isDlc", "dlcs"},
                                         DataPieceQuerySource::FrontendRefresh};
    const auto collection = factory.createEmpty(request);
    EXPECT_EQ(collection.size(), 6u);
    // Counted from the first piece of the request: the process's data ids go on across cases.
    std::map<std::pair<std::string, std::string>, std::uint64_t> serials;
    std::uint64_t first = 0;
    for (const auto* piece : factoryTestPieces(collection)) {
        EXPECT_EQ(piece->querySource(), DataPieceQuerySource::FrontendRefresh);
        EXPECT_FALSE(piece->isSynthesized());
        // Zero stands for no piece seen yet. It cannot be mistaken for a real number as long as
        // the numbers start at 1.
        first = first == 0 ? piece->serialNumber() : std::min(first, piece->serialNumber());
    }
    // A second walk is needed because the smallest number is known only once the first has ended.
    // With a smallest number of 41, the piece numbered 43 is entered as 43 - 41 + 1 = 3.
    for (const auto* piece : factoryTestPieces(collection)) {
        serials[{piece->key().str(), piece->identifier()}] = piece->serialNumber() - first + 1;
    }
    const std::map<std::pair<std::string, std::string>, std::uint64_t> expected = {
        {{"qov_1", "dlcs"}, 1}, {{"qov_1", "isDlc"}, 2}, {{"qov_1", "title"}, 3},
        {{"qov_2", "dlcs"}, 4}, {{"qov_2", "isDlc"}, 5}, {{"qov_2", "title"}, 6}};
    EXPECT_EQ(serials, expected);
    EXPECT_EQ(capture.count("GamePiecesOptimization: Piece with GRK 'qov_1' and type 'isDlc' requested."), 1u);
    // The text stops before the key, so it matches the messages of all six pieces and not just
    // one.
    EXPECT_EQ(capture.count("GamePiecesOptimization: Piece with GRK"), 6u);

    // The pieces are the product of both lists, so an empty list on either side gives an empty
    // collection and no error.
    EXPECT_EQ(factory.createEmpty(GamesPiecesPullRequest{{factoryTestKey}, {}, DataPieceQuerySource::Unknown}).size(),
              0u);
    EXPECT_EQ(factory.createEmpty(GamesPiecesPullRequest{{}, {"title"}, DataPieceQuerySource::Unknown}).size(), 0u);
}

TEST(GamePieceFactory, FilledPiecesReadTheirTextOrThrow)
{
    GamePieceFactory factory;
    const auto changelog = factory.createFilled("changelog", factoryTestKey, "x");
    ASSERT_NE(changelog->value(), nullptr);
    // The changelog takes "x" as it stands, while "myIsHidden" below throws on the same text:
    // whether a text is accepted depends on the kind of piece.
    EXPECT_EQ(changelog->value()->serialized(), "x");
    EXPECT_THROW((void)factory.createFilled("myIsHidden", factoryTestKey, "x"), error_handling::TracedError);

    // Texts are grouped by key and then by identifier: two for qov_1 and one for qov_2 make three
    // pieces. The last text holds a null title, which still has to give a value object.
    const GamePiecesPushRequest push{{{factoryTestKey, {{"title", R"({"title":"T"})"}, {"isDlc", R"({"isDlc":true})"}}},
                                      {GameReleaseKey("qov_2"), {{"title", R"({"title":null})"}}}},
                                     {},
                                     {}};
    const auto collection = factory.create(push);
    EXPECT_EQ(collection.size(), 3u);
    for (const auto* piece : factoryTestPieces(collection)) {
        ASSERT_NE(piece->value(), nullptr);
        // Looking up with at throws if a piece has a key or identifier that was not pushed, so a
        // surplus piece fails the test as well as a changed text.
        EXPECT_EQ(piece->value()->serialized(), push.valuesToSet.at(piece->key()).at(piece->identifier()));
    }
    // The title is readable and only the second text is not, yet the whole request throws: one bad
    // text is enough, and the caller gets no collection.
    const GamePiecesPushRequest broken{
        {{factoryTestKey, {{"title", R"({"title":"T"})"}, {"myIsHidden", "x"}}}}, {}, {}};
    EXPECT_THROW((void)factory.create(broken), error_handling::TracedError);
}

TEST(GamePieceSynthesizer, RefusesATableInWhichTwoPullersClaimOneIdentifier)
{
    GamePieceFactory factory;
    const service_library::LogCapture capture(3);
    const GamePieceSynthesizer::Table table = {{typeid(FactoryTestPullerA), {"images", "title"}},
                                               {typeid(FactoryTestPullerB), {"images"}}};
    // Written as try and catch because the message is compared too. ADD_FAILURE is reached only if
    // the constructor accepted the table.
    try {
        GamePieceSynthesizer synthesizer(table, factory);
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "GamePieceSynthesizer failed verification.");
    }
    // Stops the test if there is no record, since the next line reads the first one.
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_THAT(capture.records()[0].text, HasSubstr("synthesizes 'images' which is already synthesized by"));
}

TEST(GamePieceSynthesizer, AddsThePullersPiecesSkippingThoseAlreadyRequested)
{
    GamePieceFactory factory;
    GamePieceSynthesizer synthesizer(
        {{typeid(FactoryTestPullerA), {"images", "title", "meta"}}, {typeid(FactoryTestPullerB), {"changelog"}}},
        factory);
    const service_library::LogCapture capture(7, {std::string(gamePiecesChannel)});
    // The title is requested for qov_9 while the synthesis below runs for qov_1, and it is skipped
    // all the same: what counts is the identifier, not the key. One requested piece plus "images"
    // and "meta" make three.
    auto collection = factory.createEmpty(
        GamesPiecesPullRequest{{GameReleaseKey("qov_9")}, {"title"}, DataPieceQuerySource::FrontendQuery});
    // This call goes through the interface and the later ones through the class itself, so both
    // ways are exercised.
    GamePieceSynthesizerInterface& interface = synthesizer;
    interface.synthesizeGamePieces(typeid(FactoryTestPullerA), factoryTestKey, DataPieceQuerySource::InternalQuery,
                                   collection);
    EXPECT_EQ(collection.size(), 3u);
    for (const auto* piece : factoryTestPieces(collection)) {
        // The title keeps the key and the unsynthesized state of the request. Only the added
        // pieces carry the key and the source of the synthesis.
        if (piece->identifier() == "title") {
            EXPECT_EQ(piece->key(), GameReleaseKey("qov_9"));
            EXPECT_FALSE(piece->isSynthesized());
            continue;
        }
        EXPECT_EQ(piece->key(), factoryTestKey);
        EXPECT_TRUE(piece->isSynthesized());
        EXPECT_EQ(piece->querySource(), DataPieceQuerySource::InternalQuery);
    }
    EXPECT_EQ(capture.count("Skipping synthesizing 'title' for 'qov_1' because it has already been requested. Source: "
                            "InternalQuery."),
              1u);
    // Two pieces were added but one such message is expected, so it is not written once per piece.
    EXPECT_EQ(capture.count("Synthesizing '"), 1u);

    // Taken before the refused call, to show that it adds nothing before it throws.
    const std::size_t before = collection.size();
    try {
        synthesizer.synthesizeGamePieces(typeid(FactoryTestPullerC), factoryTestKey, DataPieceQuerySource::Unknown,
                                         collection);
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        // The name of a type_index differs between compilers, so the expected text is put together
        // at run time.
        EXPECT_EQ(error.message(), "Trying to synthesize pieces for puller '" +
                                       std::string(std::type_index(typeid(FactoryTestPullerC)).name()) +
                                       "' but it has no pieces to synthesize.");
    }
    EXPECT_EQ(collection.size(), before);

    // A single piece can be made by identifier alone, with no puller type and no collection. It is
    // marked as synthesized but has no value yet.
    const auto one = synthesizer.synthesize("changelog", factoryTestKey, DataPieceQuerySource::CacheInvalidation);
    EXPECT_TRUE(one->isSynthesized());
    EXPECT_EQ(one->querySource(), DataPieceQuerySource::CacheInvalidation);
    EXPECT_EQ(one->value(), nullptr);
}

TEST(NullifyGamePiecesVisitor, FillsTheSixKindsWithAbsentValuesKeepingWhatSourcesGave)
{
    GamePiecesCollection collection;
    auto played = std::make_unique<MyPlayTimeGamePiece>(GameReleaseKey("qov_1"));
    played->setValue(MyPlayTimeGamePieceValue(std::chrono::minutes(120)));
    collection.add(std::move(played));
    // The same kind as the piece before but for another release, and without a value: the pass has
    // to fill this one and leave the 120 minutes of the other alone.
    collection.add(std::make_unique<MyPlayTimeGamePiece>(GameReleaseKey("qov_2")));
    collection.add(std::make_unique<MyAchievementsCountGamePiece>(factoryTestKey));
    collection.add(std::make_unique<MyAchievementsGamePiece>(factoryTestKey));
    collection.add(std::make_unique<MyFriendsActivityGamePiece>(factoryTestKey));
    collection.add(std::make_unique<MyLastPlayedDateGamePiece>(factoryTestKey));
    collection.add(std::make_unique<PriceGamePiece>(factoryTestKey));
    collection.add(std::make_unique<TitleGamePiece>(factoryTestKey));

    // The pieces above were made without a user. The 5 given here has to show up as the user of
    // the per-user pieces that get filled.
    NullifyGamePiecesVisitor(5).process(fundamentals::AbortSignal(), collection);

    std::map<std::string, std::string> texts;
    for (const auto* piece : factoryTestPieces(collection)) {
        // The key is part of the name because there are two "myPlayTime" pieces, and the second
        // would otherwise replace the first in the map.
        const std::string name = piece->identifier() + " " + piece->key().str();
        // The title is not among the six kinds and has to stay without a value.
        if (piece->identifier() == "title") {
            EXPECT_EQ(piece->value(), nullptr);
            continue;
        }
        if (const auto* user = dynamic_cast<const UserGamePiece*>(piece)) {
            EXPECT_EQ(user->userId(), 5u) << name;
        }
        EXPECT_TRUE(piece->hasValue()) << name;
        // A failed EXPECT_TRUE does not end the test, so the null case needs its own text here to
        // avoid following a null pointer.
        texts[name] = piece->value() == nullptr ? "<none>" : piece->value()->serialized();
    }
    EXPECT_EQ(texts.at("myAchievementsCount qov_1"), R"({"all":null,"unlocked":null})");
    EXPECT_EQ(texts.at("myAchievements qov_1"), R"({"achievements":[]})");
    EXPECT_EQ(texts.at("myFriendsActivity qov_1"), "");
    EXPECT_EQ(texts.at("price qov_1"),
              R"({"country":null,"currency":null,"discount":null,"lowestPrice":null,"price":null})");
    const auto heldText = texts.at("myPlayTime qov_1");
    const auto emptyText = texts.at("myPlayTime qov_2");
    // The full texts of the play times are left open. It is enough that the 120 minutes appear in
    // the held one and not in the filled one.
    EXPECT_NE(heldText, emptyText);
    EXPECT_THAT(heldText, HasSubstr("120"));
    EXPECT_THAT(emptyText, ::testing::Not(HasSubstr("120")));

    // A raised signal leaves the collection as it is.
    GamePiecesCollection untouched;
    untouched.add(std::make_unique<PriceGamePiece>(factoryTestKey));
    fundamentals::AbortSignal aborted;
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    NullifyGamePiecesVisitor(5).process(aborted, untouched);
    EXPECT_EQ(factoryTestPieces(untouched).front()->value(), nullptr);
}

}  // namespace
}  // namespace tolvan::user_library::internals

namespace tolvan::user_library::internals {
namespace {

TEST(GamePieceSynthesizer, TheSchedulersTableNamesSevenPullersAndKnownIdentifiersOnce)
{
    const auto& table = synthesizedPiecesByPullerType();
    EXPECT_EQ(table.size(), 7u);
    std::size_t identifiers = 0;
    for (const auto& entry : table) {
        for (const auto& identifier : entry.second) {
            // A name missing from the constructor table would make the factory create an
            // UnknownGamePiece, so each synthesized name has to be listed there.
            EXPECT_EQ(GamePieceFactory::constructorTable().count(identifier), 1u) << identifier;
            ++identifiers;
        }
    }
    // This adds up the entries of all pullers and would not notice a name claimed twice. The
    // constructor call at the end of the test covers that, as it throws on such a table.
    EXPECT_EQ(identifiers, 32u);
    EXPECT_EQ(table.at(typeid(LegacyProductDetailsPuller)), (std::unordered_set<std::string>{"changelog", "goodies"}));
    GamePieceFactory factory;
    EXPECT_NO_THROW(GamePieceSynthesizer(table, factory));
}

}  // namespace
}  // namespace tolvan::user_library::internals
