/*
 * Checks the conversions between standard and Qt types: string lists, times, byte arrays, JSON,
 * variants and stream output. Times that cannot be converted raise a traced error, while
 * unsuitable variants give an empty optional. The last test covers a deleter that leaves
 * destruction to the Qt event loop and therefore sets up its own application object.
 */
#include "fundamentals/QtConversions.h"
#include "test_support/Streamed.h"

#include "error_handling/TracedError.h"
#include "fundamentals/internals/QtDeleteLater.h"

#include <Poco/JSON/Object.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
namespace {

using test_support::streamed;

TEST(QtConversionsTest, StringListsRoundTripUtf8InOrder)
{
    const std::vector<std::string> texts{"Wiedźmin", "", "ゲーム", "plain"};
    const QStringList list = toStringList(texts);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], QString::fromUtf8("Wiedźmin"));
    // QString counts UTF-16 units, so three kana give 3 although they take nine bytes in UTF-8.
    EXPECT_EQ(list[2].size(), 3);
    EXPECT_EQ(toVectorString(list), texts);
    EXPECT_TRUE(toStringList({}).isEmpty());
}

TEST(QtConversionsTest, TimesInTextDateFormat)
{
    EXPECT_EQ(toQTime("09:00:00"), QTime(9, 0, 0));
    EXPECT_EQ(toQTime("23:59:30"), QTime(23, 59, 30));
    // An empty text, an hour or minute out of range, and a word must throw instead of giving an
    // invalid QTime.
    for (const std::string text : {"", "25:00:00", "nine", "09:61:00"}) {
        try {
            (void)toQTime(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "The supplied time string '" + text + "' is not valid.");
        }
    }
}

TEST(QtConversionsTest, ByteArraysKeepEveryByteAndJsonIsCompact)
{
    // The explicit length keeps the null byte and what follows it. The last byte is not valid
    // UTF-8, so a detour through QString would change it.
    const std::string bytes("a\0b\xff", 4);
    const QByteArray array = toQByteArray(bytes);
    ASSERT_EQ(array.size(), 4);
    EXPECT_EQ(std::string(array.constData(), 4), bytes);

    Poco::JSON::Object object;
    object.set("name", "tolvan");
    object.set("count", 2);
    const QByteArray json = toQByteArray(object);
    EXPECT_FALSE(json.contains('\n'));
    // No name or value holds a blank, so a blank found here could come from the layout alone.
    EXPECT_FALSE(json.contains(' '));
    EXPECT_TRUE(json.contains("\"name\":\"tolvan\""));
    EXPECT_TRUE(json.contains("\"count\":2"));
}

TEST(QtConversionsTest, OptionalUint64OfVariants)
{
    struct Case {
        QVariant variant;
        Optional<std::uint64_t> expected;
    };
    // Numbers and numeric texts up to the 64-bit maximum convert. The null variant of type int
    // must come out empty, not as 0.
    const std::vector<Case> cases{
        {QVariant(QStringLiteral("42")), std::uint64_t{42}},
        {QVariant(QStringLiteral("18446744073709551615")), std::numeric_limits<std::uint64_t>::max()},
        {QVariant(7), std::uint64_t{7}},
        {QVariant(qulonglong{18446744073709551615ull}), std::numeric_limits<std::uint64_t>::max()},
        {QVariant(QStringLiteral("abc")), nullOpt},
        {QVariant(), nullOpt},
        {QVariant(QMetaType::fromType<int>()), nullOpt},
        // Qt would wrap negative numbers around and report success.
        {QVariant(-1), nullOpt},
        {QVariant(qlonglong{-5}), nullOpt},
        {QVariant(QStringLiteral("-1")), nullOpt},
        {QVariant(-2.0), nullOpt},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(toOptionalUint64(entry.variant), entry.expected) << entry.variant.toString().toStdString();
    }
}

TEST(QtConversionsTest, QtStringsInStreams)
{
    EXPECT_EQ(streamed(QString::fromUtf8("Gwint – Wiedźmin")), "Gwint – Wiedźmin");
    EXPECT_EQ(streamed(QStringList{"a", "b"}), "'a', 'b'");
    EXPECT_EQ(streamed(QStringList{"only"}), "'only'");
    EXPECT_EQ(streamed(QStringList{}), "''");
}

TEST(QtConversionsTest, DeleteLaterHandsTheObjectToItsEventLoop)
{
    int argc = 0;
    // Keeps a reference to argc, which must therefore outlive it. Posted events need this object
    // to exist.
    QCoreApplication application(argc, nullptr);
    using Owned = std::unique_ptr<QObject, decltype(&internals::qtDeleteLater<QObject>)>;
    // The deleter type is a function pointer, so the function has to be passed along with the
    // object.
    Owned owned(new QObject, &internals::qtDeleteLater<QObject>);
    QPointer<QObject> watch(owned.get());
    owned.reset();
    // QPointer turns null when its object is destroyed, so this shows that reset() merely
    // scheduled the deletion.
    EXPECT_FALSE(watch.isNull());
    // No event loop runs in the test, so the pending deletion is delivered by hand. The null
    // receiver means objects in general.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());

    Owned empty(nullptr, &internals::qtDeleteLater<QObject>);
    // unique_ptr does not call its deleter for a null pointer, so nothing is posted here.
    empty.reset();
}

}  // namespace
}  // namespace tolvan::fundamentals
