#include "data_pieces/DataPiece.h"
#include "data_pieces/DataPieceValue.h"
#include "data_pieces/DataPiecesCollection.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::data_pieces {
namespace {

// A piece keyed by a text, named by its identifier.
class NamedTestPiece : public DataPiece<std::string> {
public:
    NamedTestPiece(std::string identifier, std::string key)
        : DataPiece(std::move(key)), m_identifier(std::move(identifier))
    {
    }
    const std::string& identifier() const override { return m_identifier; }

private:
    std::string m_identifier;
};

class NamedTestCollection : public DataPiecesCollection<NamedTestCollection, NamedTestPiece> {};

class ValueOfTest : public DataPieceValue {
public:
    std::string serialized() const override { return "{}"; }
};

std::vector<std::string> visitedNames(const NamedTestCollection& collection, const fundamentals::AbortSignal& signal)
{
    std::vector<std::string> names;
    collection.foreachPiece(signal, [&](const std::unique_ptr<NamedTestPiece>& piece) {
        names.push_back(fmt::format("{}/{}", piece->identifier(), piece->key()));
    });
    return names;
}

TEST(DataPieceValue, OnlyTheUniversalValueIsOne)
{
    const ValueOfTest typed;
    try {
        (void)typed.asUniversalValue();
        FAIL() << "a typed value passed for a universal one";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "This DataPieceValue is not an UniversalValue.");
    }
    ValueOfTest changeable;
    EXPECT_THROW((void)changeable.asUniversalValue(), error_handling::TracedError);

    UniversalPieceValue universal("not json at all");
    EXPECT_EQ(universal.serialized(), "not json at all");
    EXPECT_EQ(&universal.asUniversalValue(), &universal);
    EXPECT_EQ(&static_cast<const UniversalPieceValue&>(universal).asUniversalValue(), &universal);
}

TEST(DataPiece, StartsUnfilledWithItsDefaultsAndStoresValues)
{
    NamedTestPiece piece("title", "qov_1");
    EXPECT_FALSE(piece.hasValue());
    EXPECT_EQ(piece.value(), nullptr);
    EXPECT_EQ(piece.responsePriority(), PieceResponsePriority::Normal);
    EXPECT_EQ(piece.querySource(), DataPieceQuerySource::Unknown);
    EXPECT_FALSE(piece.isSynthesized());
    EXPECT_EQ(piece.serialNumber(), 0u);
    EXPECT_GT(piece.creationTime().time_since_epoch().count(), 0);

    piece.storeValue(std::make_unique<UniversalPieceValue>("a"));
    piece.storeValue(std::make_unique<UniversalPieceValue>("b"));
    ASSERT_TRUE(piece.hasValue());
    EXPECT_EQ(piece.value()->serialized(), "b");
    EXPECT_EQ(fmt::format("{}", DataPieceQuerySource::CacheInvalidation), "CacheInvalidation");
}

TEST(DataPiecesCollection, OrdersByIdentifierThenKeyAndRefusesASecondPieceInOnePlace)
{
    NamedTestCollection collection;
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_2"));
    collection.add(std::make_unique<NamedTestPiece>("media", "qov_9"));
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_1"));
    auto second = std::make_unique<NamedTestPiece>("title", "qov_1");
    second->storeValue(std::make_unique<UniversalPieceValue>("second"));
    try {
        collection.add(std::move(second));
        FAIL() << "the place was taken";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Attempted to add same game piece to the same collection twice.");
    }
    EXPECT_EQ(collection.size(), 3u);
    EXPECT_THAT(visitedNames(collection, fundamentals::AbortSignal::nonAbortable_),
                ::testing::ElementsAre("media/qov_9", "title/qov_1", "title/qov_2"));
    // The first piece stays.
    EXPECT_FALSE(collection.anyPiece([](const std::unique_ptr<NamedTestPiece>& piece) { return piece->hasValue(); }));
    EXPECT_TRUE(
        collection.anyPiece([](const std::unique_ptr<NamedTestPiece>& piece) { return piece->key() == "qov_9"; }));
}

TEST(DataPiecesCollection, ARaisedSignalStopsTheWalk)
{
    NamedTestCollection collection;
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_1"));
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_2"));
    collection.add(std::make_unique<NamedTestPiece>("zzz", "qov_1"));

    fundamentals::AbortSignal raised;
    raised.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_TRUE(visitedNames(collection, raised).empty());

    // Raised during the walk: the remaining pieces are not visited.
    fundamentals::AbortSignal midway;
    std::vector<std::string> names;
    collection.foreachPiece(midway, [&](std::unique_ptr<NamedTestPiece>& piece) {
        names.push_back(piece->key());
        midway.signal(fundamentals::AbortReason::ClientShutdown);
    });
    EXPECT_THAT(names, ::testing::ElementsAre("qov_1"));
}

}  // namespace
}  // namespace tolvan::data_pieces
