/*
 * Tests several small services that do not depend on each other: dialogs, coordinate scaling, jump
 * lists, path tags, native event filters and the file manager call. Failures are compared by their
 * text, which messageOf extracts from the thrown exception. Ownership is checked with counters
 * that live in the test and are raised by destructors. The current dialog displayer is shared by
 * the whole process, so the test that replaces it also puts the default back.
 */
#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/BadOptionalAccess.h"
#include "operating_system/DialogDisplayer.h"
#include "operating_system/FileManager.h"
#include "operating_system/Geometry.h"
#include "operating_system/JumpList.h"
#include "operating_system/NativeEventFilterRegistrar.h"
#include "operating_system/SuppressedDialogDisplayer.h"
#include "operating_system/SystemTags.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"

#include <QAbstractNativeEventFilter>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace tolvan::operating_system {
namespace {

using error_handling::TracedError;
using service_library::LogCapture;

// Runs the callable and returns the text of the exception it throws. Exceptions not derived from
// std::exception pass through.
template <typename F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        // A TracedError is asked for message(), so expectations can quote the bare message; other
        // exceptions give what().
        if (const auto* traced = dynamic_cast<const TracedError*>(&e)) {
            return traced->message();
        }
        return e.what();
    }
    // A distinct text, so that a call which wrongly succeeds fails the comparison and cannot be
    // taken for an empty message.
    return "<no error>";
}

// Remembers the title of the last plain dialog and counts its own destruction. The counter is a
// reference to the test's variable, because the object is gone when the count is read.
class RecordingDisplayer : public DialogDisplayer {
public:
    explicit RecordingDisplayer(int& destroyed) : m_destroyed(destroyed) {}
    ~RecordingDisplayer() override { ++m_destroyed; }
    void displayDialog(DialogSeverity, const std::string& title, const std::string&) override { shown = title; }
    fundamentals::Optional<std::int32_t> displayOkCancelDialog(DialogSeverity, const std::string&,
                                                               const std::string&) override
    {
        return 1;
    }
    std::string shown;

private:
    int& m_destroyed;
};

TEST(DialogDisplayerTest, SuppressedDialogsAreLoggedAtTheLevelOfTheirSeverity)
{
    LogCapture capture(8);
    DialogDisplayer& displayer = DialogDisplayer::current();
    // No displayer has been installed at this point, and the default is the one that logs and
    // shows nothing.
    ASSERT_NE(dynamic_cast<SuppressedDialogDisplayer*>(&displayer), nullptr);
    displayer.displayDialog(DialogSeverity::Warning, "T", "M");
    // With nobody to answer, the result is empty, which differs from either button having been
    // chosen.
    EXPECT_FALSE(displayer.displayOkCancelDialog(DialogSeverity::Error, "A", "B").hasValue());
    displayer.displayDialog(DialogSeverity::Information, "I", "N");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    // The levels follow the severity: Warning gives 4, Error 3 and Information 5.
    EXPECT_EQ(records[0].priority, 4);
    EXPECT_THAT(records[0].text, ::testing::EndsWith("Suppressed dialog 'T': M"));
    EXPECT_EQ(records[1].priority, 3);
    EXPECT_THAT(records[1].text, ::testing::EndsWith("Suppressed OK/Cancel dialog 'A': B"));
    EXPECT_EQ(records[2].priority, 5);
    // The value 3 lies past the known severities; it is rejected with an exception and not logged
    // at some default level.
    EXPECT_EQ(messageOf([&] { displayer.displayDialog(static_cast<DialogSeverity>(3), "x", "y"); }),
              "Unrecognized value of the strong enumeration type DialogSeverity (3).");
    EXPECT_EQ(fmt::format("{} {:r}", DialogSeverity::Error, DialogSeverity::Warning), "2 1");
}

TEST(DialogDisplayerTest, SetCurrentReplacesAndDestroysThePreviousDisplayer)
{
    int destroyed = 0;
    // Ownership passes to setCurrent, which keeps the displayer until another call replaces it.
    DialogDisplayer::setCurrent(std::make_unique<RecordingDisplayer>(destroyed));
    DialogDisplayer::current().displayDialog(DialogSeverity::Error, "shown", "");
    EXPECT_EQ(dynamic_cast<RecordingDisplayer&>(DialogDisplayer::current()).shown, "shown");
    // Null does not leave the process without a displayer: the recorder is destroyed and the
    // suppressing default returns.
    DialogDisplayer::setCurrent(nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_NE(dynamic_cast<SuppressedDialogDisplayer*>(&DialogDisplayer::current()), nullptr);
}

TEST(GeometryTest, ConversionsRoundTowardsMinusInfinity)
{
    // 3 / 2 is 1.5 and gives 1, while -3 / 2 is -1.5 and gives -2; plain truncation would give -1.
    // In the other direction 4.5 becomes 4 and -4.5 becomes -5.
    EXPECT_EQ(geometry::convertDeviceToLogicalCoordinate(3, 2.0F), 1);
    EXPECT_EQ(geometry::convertDeviceToLogicalCoordinate(-3, 2.0F), -2);
    EXPECT_EQ(geometry::convertLogicalToDeviceCoordinate(3, 1.5F), 4);
    EXPECT_EQ(geometry::convertLogicalToDeviceCoordinate(-3, 1.5F), -5);
    EXPECT_EQ(geometry::systemScaling(), geometry::ScaleFactors(1.0F, 1.0F));
    EXPECT_EQ(geometry::scalingOfCursorScreen(), geometry::ScaleFactors(1.0F, 1.0F));
}

TEST(JumpListTest, CategoriesCheckTitlesAndSeparators)
{
    JumpList list("app", {{JumpListCategory::Type::Tasks, "/icons"}});
    JumpListCategory& tasks = list.addCategory(JumpListCategory::Type::Tasks);
    tasks.addEntry("A", "/bin/a", {"--x"}, std::string("a.png"));
    // addSeparator returns the category, so calls can be chained, and separators may repeat
    // although titles must be unique.
    tasks.addSeparator().addSeparator();
    tasks.addEntry(JumpListEntry(JumpListEntry::Type::Regular, "B", "/bin/b", {}, {}));
    ASSERT_EQ(tasks.entries().size(), 4u);
    EXPECT_EQ(tasks.entries()[1].type(), JumpListEntry::Type::Separator);
    // The title alone decides what is a duplicate; the different program path does not help.
    EXPECT_EQ(messageOf([&] { tasks.addEntry("A", "/bin/other", {}, {}); }),
              "Entry with title 'A' already exists in category 'Tasks'.");
    // The separators added above carry an empty title, so a regular entry without a title collides
    // with them.
    EXPECT_EQ(messageOf([&] { tasks.addEntry("", "/bin/empty", {}, {}); }),
              "Entry with title '' already exists in category 'Tasks'.");
    // Even in the category that allows separators, they must go through addSeparator.
    EXPECT_EQ(messageOf([&] { tasks.addEntry(JumpListEntry(JumpListEntry::Type::Separator)); }),
              "Only regular tasks may be added using addEntry(JumpListEntry).");
    // The three rejected entries left nothing behind: "A", two separators and "B" remain.
    EXPECT_EQ(tasks.entries().size(), 4u);

    JumpListCategory& recent = list.addCategory(JumpListCategory::Type::Recent);
    EXPECT_EQ(messageOf([&] { recent.addSeparator(); }), "Separators are only allowed in 'Tasks' category.");
    EXPECT_EQ(messageOf([&] { list.addCategory(JumpListCategory::Type::Recent); }),
              "Category with type 'Recent' already exists in this jump list.");
    EXPECT_EQ(list.categories().size(), 2u);
    // There is nothing to compare here; both calls just have to return without throwing.
    list.create();
    list.remove();

    std::ostringstream stream;
    stream << JumpListCategory::Type::Tasks << ' ' << JumpListEntry::Type::Separator;
    EXPECT_EQ(stream.str(), "Tasks Separator");
    EXPECT_EQ(fmt::format("{:f} {:r}", JumpListCategory::Type::Tasks, JumpListEntry::Type::Separator), "1 (Tasks) 1");
    // The type is checked when the value is formatted, so an unknown value throws instead of
    // printing a bare number.
    EXPECT_EQ(messageOf([] { (void)fmt::format("{}", static_cast<JumpListEntry::Type>(5)); }),
              "Unrecognised conversion of the strong enumeration type JumpListEntry::Type(5) to its weak type "
              "mapping.");
}

TEST(SystemTagsTest, ExpandsKnownTagsAtTheStart)
{
    const std::string home = ApplicationEnvironment::homePath();
    const fundamentals::Optional<std::string> none;
    struct Row {
        std::string path;
        std::string expected;
    };
    // A known tag is replaced only at the very start and in exact case; the other paths come back
    // unchanged. In the last row "a/../b" is kept as written, since it stays inside the home
    // folder and expansion does not normalise.
    const Row rows[] = {
        {"<?HOME?>/Saves", home + "/Saves"},
        {"<?HOME?>", home},
        {"<?DOCUMENTS?>/a", ApplicationEnvironment::documentsPath() + "/a"},
        {"<?APPLICATION_SUPPORT?>/b", ApplicationEnvironment::libraryAppSupportPath() + "/b"},
        {"<?SAVES?>/x", "<?SAVES?>/x"},
        {"<?home?>/x", "<?home?>/x"},
        {"/a/<?HOME?>", "/a/<?HOME?>"},
        {"<?HOME?>/a/../b", home + "/a/../b"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(system_tags::expandSystemTagsInPath(row.path, none), row.expected) << row.path;
    }
    EXPECT_EQ(system_tags::expandSystemTagsInPath("<?INSTALL?>/x", std::string("/Games/A")), "/Games/A/x");
    // The install folder is needed only for its own tag. Without one the lookup throws, whereas
    // the rows above pass none and succeed.
    EXPECT_THROW(system_tags::expandSystemTagsInPath("<?INSTALL?>/x", none), fundamentals::BadOptionalAccess);
}

TEST(SystemTagsTest, RefusesPathsThatLeaveTheTagFolder)
{
    const fundamentals::Optional<std::string> none;
    EXPECT_EQ(messageOf([&] { system_tags::expandSystemTagsInPath("<?HOME?>/../../etc", none); }),
              "The path '<?HOME?>/../../etc' leaves the folder of its system tag.");
    // Depth is what counts: "a" goes one level down, the first ".." returns to the tag's folder
    // and the second leaves it. A path that dips and comes back, such as "a/../b", is accepted.
    EXPECT_EQ(messageOf([&] { system_tags::expandSystemTagsInPath("<?INSTALL?>/a/../../B", std::string("/G/A")); }),
              "The path '<?INSTALL?>/a/../../B' leaves the folder of its system tag.");
    // Joining the two directly would turn a home of "/home/u" into "/home/uSaves", a neighbour of
    // the folder and not something inside it.
    EXPECT_EQ(messageOf([&] { system_tags::expandSystemTagsInPath("<?HOME?>Saves", none); }),
              "The system tag of the path '<?HOME?>Saves' is not followed by a separator.");
}

TEST(SystemTagsTest, RefusesTagsWhoseFolderIsEmpty)
{
    // An install folder that is present but empty differs from a missing one. Replacing the tag
    // with nothing would turn the first path into "/etc/passwd", so even the bare tag is refused.
    for (const std::string path : {"<?INSTALL?>/etc/passwd", "<?INSTALL?>/../../etc/passwd", "<?INSTALL?>"}) {
        EXPECT_EQ(messageOf([&] { system_tags::expandSystemTagsInPath(path, std::string()); }),
                  "The path '" + path + "' leaves the folder of its system tag.");
    }
}

TEST(SystemTagsTest, RefusesPathsWithANulCharacter)
{
    using namespace std::string_literals;
    const fundamentals::Optional<std::string> install(std::string("/G/A"));
    // The s suffix keeps the NUL inside the string, where a plain literal would end at it. This
    // path also climbs out of its folder, yet the NUL is what gets reported, so that check comes
    // first. The message quotes only the text before it.
    EXPECT_EQ(messageOf([&] { system_tags::expandSystemTagsInPath("<?INSTALL?>/../../etc/passwd\0"s, install); }),
              "The path '<?INSTALL?>/../../etc/passwd' is followed by a NUL character.");
    EXPECT_EQ(messageOf([&] { system_tags::expandSystemTagsInPath("<?INSTALL?>/x\0/../../.."s, install); }),
              "The path '<?INSTALL?>/x' is followed by a NUL character.");
    // Paths without a tag are checked too. C file functions stop at the first NUL, so the path
    // opened would be shorter than the string that was examined.
    EXPECT_EQ(messageOf([&] { system_tags::expandSystemTagsInPath("/a\0b"s, install); }),
              "The path '/a' is followed by a NUL character.");
}

TEST(SystemTagsTest, LongPathsNeedNoDeepStack)
{
    // Matching that recursed once per character would use stack in proportion to this length.
    const std::string tail(50'000, 'a');
    const fundamentals::Optional<std::string> install(std::string("/G/A"));
    EXPECT_EQ(system_tags::expandSystemTagsInPath("<?INSTALL?>/" + tail, install), "/G/A/" + tail);
    // The tag is never closed, so the search runs to the end of the string and the path comes back
    // unchanged.
    const std::string untagged = "<?" + std::string(50'000, 'A');
    EXPECT_EQ(system_tags::expandSystemTagsInPath(untagged, install), untagged);
    // Here the tag is closed but unknown, which makes both the tag and the rest long.
    const std::string unknown = "<?" + std::string(50'000, 'A') + "?>/" + tail;
    EXPECT_EQ(system_tags::expandSystemTagsInPath(unknown, install), unknown);
}

class CountingFilter : public QAbstractNativeEventFilter {
public:
    explicit CountingFilter(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingFilter() override { ++m_destroyed; }
    // Returning false lets Qt go on handling the event.
    bool nativeEventFilter(const QByteArray&, void*, qintptr*) override { return false; }

private:
    int& m_destroyed;
};

TEST(NativeEventFilterRegistrarTest, OwnsAndDestroysItsFilters)
{
    int destroyed = 0;
    LogCapture capture(7);
    {
        std::vector<std::unique_ptr<QAbstractNativeEventFilter>> filters;
        filters.push_back(std::make_unique<CountingFilter>(destroyed));
        filters.push_back(std::make_unique<CountingFilter>(destroyed));
        // The registrar takes over the filters, and the vector they came from no longer owns them
        // when the scope ends.
        NativeEventFilterRegistrar registrar(std::move(filters));
        EXPECT_TRUE(capture.contains("Registering 2 native event filters."));
        EXPECT_EQ(destroyed, 0);
    }
    // Exactly two: each filter was destroyed once, together with the registrar.
    EXPECT_EQ(destroyed, 2);
}

TEST(FileManagerTest, IsNotOffered)
{
    // The refusal comes as an exception; a call that simply returned would yield "<no error>" and
    // fail the comparison.
    EXPECT_EQ(messageOf([] { openDirectoryInFileManager(file_system::Path("/tmp")); }),
              "openDirectoryInFileManager is not implemented on macOS.");
}

}  // namespace
}  // namespace tolvan::operating_system
