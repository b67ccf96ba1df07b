/*
 * Checks the pieces, their values, the collection that holds them, the text forms of the two
 * enumerations and the comparison of a puller's types with its child's. A small piece class with a
 * free identifier and key lets each collection test choose the exact place a piece takes. The
 * collection tests mostly flatten the result into "identifier/key" texts in walk order, so the
 * order they expect is part of what they check. Where two pieces compete for one place, only one
 * of them is filled, and the value tells which one stayed.
 */
#include "data_pieces/DataPiece.h"
#include "data_pieces/DataPieceValue.h"
#include "data_pieces/DataPiecesCollection.h"
#include "data_pieces/internals/SupportedTypesValidation.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/TypeName.h"
#include "service_library/LogCapture.h"
#include "test_support/LogicErrorOf.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeindex>
#include <typeinfo>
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
    // Held by each object, not fixed by the class, so one piece type can fill several groups of a
    // collection. identifier() returns a reference to it, good only while the piece lives.
    std::string m_identifier;
};

class NamedTestCollection : public DataPiecesCollection<NamedTestCollection, NamedTestPiece> {};

// The smallest typed value: it overrides serialized() alone and leaves asUniversalValue() as
// inherited, which is the behaviour under test.
class ValueOfTest : public DataPieceValue {
public:
    std::string serialized() const override { return "{}"; }
};

// Lists the pieces in walk order, for example "title/qov_1". A signal raised beforehand gives an
// empty list. ElementsAre on the result checks order as well as content.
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
    // The const object here and the changeable one below cover the call through both const and
    // non-const access.
    const ValueOfTest typed;
    try {
        (void)typed.asUniversalValue();
        FAIL() << "a typed value passed for a universal one";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "This DataPieceValue is not an UniversalValue.");
    }
    ValueOfTest changeable;
    EXPECT_THROW((void)changeable.asUniversalValue(), error_handling::TracedError);

    // The text is deliberately not JSON: a universal value gives back what it was given, without
    // parsing it.
    UniversalPieceValue universal("not json at all");
    EXPECT_EQ(universal.serialized(), "not json at all");
    // Addresses are compared, so returning an equal copy would fail: a universal value must return
    // itself.
    EXPECT_EQ(&universal.asUniversalValue(), &universal);
    EXPECT_EQ(&static_cast<const UniversalPieceValue&>(universal).asUniversalValue(), &universal);
}

TEST(DataPiece, StartsUnfilledWithItsDefaultsAndStoresValues)
{
    NamedTestPiece piece("title", "qov_1");
    EXPECT_FALSE(piece.hasValue());
    // Until a value is stored, value() is a null pointer, so callers must check before they
    // dereference it.
    EXPECT_EQ(piece.value(), nullptr);
    EXPECT_EQ(piece.responsePriority(), PieceResponsePriority::Normal);
    EXPECT_EQ(piece.querySource(), DataPieceQuerySource::Unknown);
    EXPECT_FALSE(piece.isSynthesized());
    EXPECT_EQ(piece.serialNumber(), 0u);
    // Checks only that a time was set: a default time point would count 0.
    EXPECT_GT(piece.creationTime().time_since_epoch().count(), 0);

    piece.storeValue(std::make_unique<UniversalPieceValue>("a"));
    // Storing into a filled piece is no error; the later value replaces the earlier, hence "b"
    // below.
    piece.storeValue(std::make_unique<UniversalPieceValue>("b"));
    // ASSERT, because value() is dereferenced next and a null pointer would crash the test
    // program.
    ASSERT_TRUE(piece.hasValue());
    EXPECT_EQ(piece.value()->serialized(), "b");
    EXPECT_EQ(fmt::format("{}", DataPieceQuerySource::CacheInvalidation), "CacheInvalidation");
}

TEST(DataPiecesCollection, OrdersByIdentifierThenKeyAndRefusesASecondPieceInOnePlace)
{
    NamedTestCollection collection;
    // Added out of order on purpose: the walk must put "media" before "title" and, within "title",
    // qov_1 before qov_2.
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_2"));
    collection.add(std::make_unique<NamedTestPiece>("media", "qov_9"));
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_1"));
    auto second = std::make_unique<NamedTestPiece>("title", "qov_1");
    // The refused piece is filled and the one already in place is not, so hasValue() shows which
    // of them the collection holds after the throw.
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
    // Shows that anyPiece does reach the pieces, so the false result above doesn't come from a
    // walk over nothing.
    EXPECT_TRUE(
        collection.anyPiece([](const std::unique_ptr<NamedTestPiece>& piece) { return piece->key() == "qov_9"; }));
}

TEST(DataPiecesCollection, ARaisedSignalStopsTheWalk)
{
    NamedTestCollection collection;
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_1"));
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_2"));
    // Sits in a later group than the other two. If a raised signal ended only the walk of the
    // "title" group, this piece would still be visited and the names would be qov_1 twice.
    collection.add(std::make_unique<NamedTestPiece>("zzz", "qov_1"));

    fundamentals::AbortSignal raised;
    raised.signal(fundamentals::AbortReason::ClientShutdown);
    // A signal raised before the walk stops even the first visit.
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

TEST(DataPieceQuerySource, OnlyRefreshesAndCacheInvalidationsDistrustCachedValues)
{
    const std::vector<std::pair<DataPieceQuerySource, bool>> cases = {
        {DataPieceQuerySource::FrontendQuery, false},    {DataPieceQuerySource::FrontendRefresh, true},
        {DataPieceQuerySource::InternalQuery, false},    {DataPieceQuerySource::InternalRefresh, true},
        {DataPieceQuerySource::CacheInvalidation, true}, {DataPieceQuerySource::ExternalCacheUpdate, false},
        {DataPieceQuerySource::Unknown, false},
    };
    for (const auto& [source, invalidating] : cases) {
        // The loop shares one assertion, so the source is added to the message to tell which row
        // failed.
        EXPECT_EQ(isInvalidateSource(source), invalidating) << fmt::format("{}", source);
    }
}

TEST(DataPieceQuerySource, BothEnumerationsFormatByTheSharedSpecifiersAndStream)
{
    // "f" gives the number and the name, "n" the name alone and "r" the number alone; an empty
    // specifier gives the name.
    EXPECT_EQ(fmt::format("{:f}", DataPieceQuerySource::FrontendRefresh), "1 (FrontendRefresh)");
    EXPECT_EQ(fmt::format("{:n}", DataPieceQuerySource::ExternalCacheUpdate), "ExternalCacheUpdate");
    EXPECT_EQ(fmt::format("{:r}", PieceResponsePriority::High), "3");
    EXPECT_EQ(fmt::format("{}", PieceResponsePriority::None), "None");
    EXPECT_EQ(fmt::format("{:f}", PieceResponsePriority::Low), "1 (Low)");
    // fmt::runtime leaves the parsing of the specifier to run time, where the refusal is an
    // exception the test can catch.
    try {
        (void)fmt::format(fmt::runtime("{:x}"), PieceResponsePriority::Normal);
        ADD_FAILURE() << "an unknown specifier was accepted";
    } catch (const fmt::format_error& error) {
        EXPECT_STREQ(error.what(), "Unknown enum format specifier");
    }
    std::ostringstream stream;
    stream << DataPieceQuerySource::InternalQuery << "/" << PieceResponsePriority::Normal;
    EXPECT_EQ(stream.str(), "InternalQuery/Normal");

    EXPECT_EQ(test_support::logicErrorOf([] { (void)fmt::format("{}", static_cast<DataPieceQuerySource>(7)); }),
              "Unrecognised conversion of the strong enumeration type DataPieceQuerySource(7) to its weak type "
              "mapping.");
    // High is 3, as the "r" case above shows, so 4 lies outside the enumeration. Such a value
    // throws; its number appears only in the error text.
    EXPECT_EQ(test_support::logicErrorOf([] { (void)fmt::format("{}", static_cast<PieceResponsePriority>(4)); }),
              "Unrecognised conversion of the strong enumeration type PieceResponsePriority(4) to its weak type "
              "mapping.");
}

// Three pieces in two groups. The key qov_7 occurs in both, so taking by type and taking by key
// give different results.
NamedTestCollection namedSummaryAndTitles()
{
    NamedTestCollection collection;
    collection.add(std::make_unique<NamedTestPiece>("summary", "qov_7"));
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_7"));
    collection.add(std::make_unique<NamedTestPiece>("title", "qov_8"));
    return collection;
}

TEST(DataPiecesCollection, ExtractsByPredicateAndByTypeLeavingNoEmptyGroups)
{
    NamedTestCollection collection = namedSummaryAndTitles();
    // "price" has no pieces here: a type that is not found is passed over.
    NamedTestCollection summaries = collection.extractTypes({"summary", "price"});
    EXPECT_THAT(visitedNames(summaries, fundamentals::AbortSignal::nonAbortable_),
                ::testing::ElementsAre("summary/qov_7"));
    EXPECT_THAT(visitedNames(collection, fundamentals::AbortSignal::nonAbortable_),
                ::testing::ElementsAre("title/qov_7", "title/qov_8"));
    EXPECT_TRUE(collection.extractTypes({"price", "images"}).empty());

    // Puts the summary back, so the steps below start from three pieces again.
    collection.mergeIntoSelf(std::move(summaries));
    EXPECT_TRUE(collection.extract([](const std::unique_ptr<NamedTestPiece>&) { return false; }).empty());
    // Still three: an extraction that matches nothing must leave the source as it was.
    EXPECT_EQ(collection.size(), 3U);
    EXPECT_TRUE(collection.extractFilled().empty()) << "nothing holds a value";

    NamedTestCollection qov8 =
        collection.extract([](const std::unique_ptr<NamedTestPiece>& piece) { return piece->key() == "qov_8"; });
    EXPECT_THAT(visitedNames(qov8, fundamentals::AbortSignal::nonAbortable_), ::testing::ElementsAre("title/qov_8"));
    // title/qov_7 keeps the "title" group alive after qov_8 has left, so two groups remain.
    EXPECT_EQ(collection.groups().size(), 2U);

    NamedTestCollection all = collection.extract([](const std::unique_ptr<NamedTestPiece>&) { return true; });
    EXPECT_EQ(all.size(), 2U);
    EXPECT_TRUE(collection.empty());
    // A group must go with its last piece; one left behind empty would show up here.
    EXPECT_TRUE(collection.groups().empty());
}

TEST(DataPiecesCollection, MergingReplacesAPieceOfTheSamePlaceAndExtractFilledTakesTheFilledOnes)
{
    NamedTestCollection collection = namedSummaryAndTitles();
    NamedTestCollection newer;
    auto replacement = std::make_unique<NamedTestPiece>("title", "qov_8");
    replacement->storeValue(std::make_unique<UniversalPieceValue>("\"newer\""));
    newer.add(std::move(replacement));
    newer.add(std::make_unique<NamedTestPiece>("media", "qov_9"));
    // Unlike add(), which throws when a place is taken, merging lets the incoming piece win.
    // media/qov_9 meets no rival and is simply added.
    collection.mergeIntoSelf(std::move(newer));

    // Four pieces but three keys, since qov_7 is held under both "summary" and "title".
    EXPECT_EQ(collection.allKeys(), (std::set<std::string>{"qov_7", "qov_8", "qov_9"}));
    NamedTestCollection filled = collection.extractFilled();
    // Checked before the walk: on an empty collection the expectations inside the callback would
    // never run.
    ASSERT_EQ(filled.size(), 1U);
    filled.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [](const std::unique_ptr<NamedTestPiece>& piece) {
        EXPECT_EQ(piece->key(), "qov_8");
        EXPECT_EQ(piece->value()->serialized(), "\"newer\"");
    });
    EXPECT_THAT(visitedNames(collection, fundamentals::AbortSignal::nonAbortable_),
                ::testing::ElementsAre("media/qov_9", "summary/qov_7", "title/qov_7"));
    EXPECT_THROW((void)collection.allKeyProcessors(), std::bad_cast) << "only game pieces have key views";
}

class ValidationTestParent {};
class ValidationTestChild {};

TEST(SupportedTypesValidation, APullerMustSupportEveryTypeOfItsChild)
{
    const service_library::LogCapture capture;
    // The parent may support more than the child: the extra "b" is no error and logs nothing.
    EXPECT_TRUE(internals::areSupportedTypesValid(typeid(ValidationTestParent), {"a", "b"}, typeid(ValidationTestChild),
                                                  {"a"}));
    EXPECT_TRUE(capture.lines().empty());

    // The child's types are given as a, c, b, yet the message lists 'b', 'c', because a std::set
    // keeps them sorted.
    EXPECT_FALSE(internals::areSupportedTypesValid(typeid(ValidationTestParent), {"a"}, typeid(ValidationTestChild),
                                                   {"a", "c", "b"}));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    // Only the end of the line is compared, which leaves room for whatever the logger puts before
    // the message.
    EXPECT_THAT(lines.front(),
                ::testing::EndsWith(fmt::format("Puller '{}' is missing the following data piece types supported by "
                                                "its child '{}': 'b', 'c'",
                                                fundamentals::typeName(typeid(ValidationTestParent)),
                                                fundamentals::typeName(typeid(ValidationTestChild)))));
    EXPECT_EQ(capture.records().front().priority, 3) << "an error";
    // The expected message above is built with typeName() itself, so a change in its format would
    // go unnoticed there; the full text is fixed here.
    EXPECT_EQ(fundamentals::typeName(typeid(ValidationTestParent)),
              "tolvan::data_pieces::(anonymous namespace)::ValidationTestParent");
}

}  // namespace
}  // namespace tolvan::data_pieces
