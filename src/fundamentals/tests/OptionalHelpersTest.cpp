#include "fundamentals/internals/ToVariant.h"
#include "fundamentals/internals/TryConstruct.h"
#include "fundamentals/poco/internals/ToVar.h"

#include "service_library/LogCapture.h"

#include <Poco/Dynamic/Var.h>

#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace tolvan::fundamentals::internals {
namespace {

struct Picky {
    explicit Picky(const std::string& text) : text(text)
    {
        if (text.empty()) {
            throw std::invalid_argument("The text cannot be empty.");
        }
        if (text == "odd") {
            throw 42;
        }
    }
    std::string text;
};

TEST(TryConstructTest, GivesTheObjectOrAnEmptyOptionalWithAWarning)
{
    struct Row {
        std::string text;
        bool constructed;
        std::string warning;
    };
    const Row rows[] = {
        {"fine", true, ""},
        {"", false, "Failed to construct requested object. The text cannot be empty."},
        {"odd", false, "Failed to construct requested object. An unknown error prevented construction."},
    };
    for (const Row& row : rows) {
        service_library::LogCapture capture;
        Optional<Picky> result;
        EXPECT_NO_THROW(result = TryConstruct<Picky>{}(row.text));
        EXPECT_EQ(result.hasValue(), row.constructed) << row.text;
        if (row.constructed) {
            EXPECT_EQ(result->text, row.text);
            EXPECT_EQ(capture.count("Failed to construct requested object."), 0u);
        } else {
            EXPECT_EQ(capture.count(row.warning), 1u) << row.text;
            ASSERT_EQ(capture.records().size(), 1u);
            EXPECT_EQ(capture.records()[0].priority, service_library::Logger::PriorityWarning);
        }
    }
}

TEST(ToVariantTest, EmptyValuesAreInvalidVariants)
{
    const ToVariant toVariant;
    EXPECT_FALSE(toVariant(nullOpt).isValid());
    EXPECT_FALSE(toVariant(Optional<std::string>()).isValid());
    const QVariant text = toVariant(Optional<std::string>("gr\xC3\xBC\xC3\x9F"));
    ASSERT_TRUE(text.isValid());
    EXPECT_EQ(text.typeId(), QMetaType::QString);
    EXPECT_EQ(text.toString(), QString::fromUtf8("gr\xC3\xBC\xC3\x9F"));
}

TEST(ToVarTest, MapsSecondsToASigned64BitCount)
{
    const Optional<std::chrono::seconds> interval(std::chrono::seconds(-90));
    const Optional<Poco::Dynamic::Var> var = interval.map(poco::internals::ToVar{});
    ASSERT_TRUE(var.hasValue());
    EXPECT_EQ(var->type(), typeid(Poco::Int64));
    EXPECT_EQ(var->extract<Poco::Int64>(), -90);
    EXPECT_FALSE(Optional<std::chrono::seconds>().map(poco::internals::ToVar{}).hasValue());
}

}  // namespace
}  // namespace tolvan::fundamentals::internals
