/*
 * Makes real changes in a temporary directory and checks what the notifier and the file monitor
 * built on the same service report. Callbacks arrive while the Qt event loop runs, so a test makes
 * its change, pumps the loop with runUntil until enough has been recorded, then calls drain so
 * that surplus events can still show up before the exact comparison. The recorded events live in
 * locals that the callbacks capture by reference, so they are declared ahead of the notifier that
 * fills them.
 */
#include "operating_system/FileSystemNotifier.h"
#include "error_handling/TracedError.h"
#include "operating_system/FileChangeMonitor.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tolvan::operating_system {
namespace {

using service_library::LogCapture;
using Events = std::vector<std::pair<std::string, std::string>>;

// Runs the event loop until the condition holds or ten seconds have passed.
template <typename Condition>
bool runUntil(Condition condition)
{
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
    deadline.start(10000);
    // The condition is tested first, so one that already holds returns without processing any
    // event.
    while (!condition() && !expired) {
        // This call blocks until something happens. The deadline timer is itself an event, so the
        // wait ends even when no file event arrives.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Evaluated again because the last batch of events may have met the condition just as the
    // deadline fired.
    return condition();
}

// Delivers whatever is already queued.
void drain()
{
    QCoreApplication::processEvents();
}

class FileSystemNotifierTest : public ::testing::Test {
protected:
    std::string makeFolder(const std::string& name)
    {
        const auto path = folder.path() / name;
        std::filesystem::create_directory(path);
        return path.string();
    }

    FileSystemNotifier::Callback recorder(Events& events)
    {
        // The lambda keeps a reference to the vector, which must outlive the notifier holding the
        // callback.
        return [&events](const std::string& path, const std::string& kind) { events.emplace_back(path, kind); };
    }

    // A fixture member outlives the locals of a test body, so the notifiers are destroyed before
    // the folder object.
    test_support::TemporaryDirectory folder;
};

TEST_F(FileSystemNotifierTest, AddingAPathStartsTheStreamAndFileEventsArrive)
{
    Events events;
    FileSystemNotifier notifier({}, true, recorder(events));
    // With no paths there is nothing to watch: the start reports false and leaves no stream
    // behind.
    EXPECT_FALSE(notifier.startStream());
    EXPECT_FALSE(notifier.hasStream());
    const std::string watched = makeFolder("watched");
    EXPECT_TRUE(notifier.addPathToObserving(watched));
    EXPECT_TRUE(notifier.hasStream());

    const std::string created = watched + "/new.txt";
    // The unnamed stream creates the file and closes it at once without writing, so no content
    // change is mixed into the expected events.
    std::ofstream{created};
    // One creation is reported as two callbacks for the same path, "Created" and then "File",
    // hence the wait for two.
    ASSERT_TRUE(runUntil([&] { return events.size() >= 2; }));
    drain();
    EXPECT_EQ(events, (Events{{created, "Created"}, {created, "File"}}));
}

TEST_F(FileSystemNotifierTest, PathsAreStandardisedAndAddedOnce)
{
    LogCapture capture(4);
    const std::string watched = makeFolder("once");
    FileSystemNotifier notifier({watched + "/"}, false, {});
    EXPECT_TRUE(notifier.startStream());
    EXPECT_FALSE(notifier.addPathToObserving(watched + "/./"));
    // No folder "x" is created here, so the ".." has to be resolved from the text of the path
    // alone.
    EXPECT_FALSE(notifier.addPathToObserving(folder.path().string() + "/x/../once"));
    EXPECT_EQ(notifier.paths(), std::vector<std::string>{watched});
    EXPECT_EQ(capture.count("Path '" + watched + "' already observed and cannot be added."), 2u);

    EXPECT_EQ(FileSystemNotifier::standardizedPath("~/Games/"), ApplicationEnvironment::homePath() + "/Games");
    // The doubled slash and "." add nothing, and ".." takes back "c", which leaves "/a/b".
    EXPECT_EQ(FileSystemNotifier::standardizedPath("/a//b/./c/.."), "/a/b");
}

TEST_F(FileSystemNotifierTest, RemovingPaths)
{
    LogCapture capture(4);
    FileSystemNotifier idle({makeFolder("idle")}, false, {});
    try {
        // The path is in the notifier's list, but startStream was not called, and removal without
        // a stream throws.
        idle.removePathFromObserving(folder.path().string() + "/idle");
        FAIL() << "removed a path without a stream";
    } catch (const error_handling::TracedError& e) {
        EXPECT_EQ(e.message(),
                  "FileSystemNotifier stream not created: Stream needs to be created first before a path can be "
                  "removed.");
    }

    const std::string first = makeFolder("first");
    const std::string second = makeFolder("second");
    FileSystemNotifier notifier({first, second}, false, {});
    ASSERT_TRUE(notifier.startStream());
    // Once a stream exists, an unknown path is no error: the call logs it and returns false.
    EXPECT_FALSE(notifier.removePathFromObserving(folder.path().string() + "/third"));
    EXPECT_TRUE(capture.contains("Path '" + folder.path().string() + "/third' was not observed and cannot be remove."));
    EXPECT_TRUE(notifier.removePathFromObserving(first));
    EXPECT_EQ(notifier.paths(), std::vector<std::string>{second});
    EXPECT_TRUE(notifier.hasStream());
    // Removing the last path also closes the stream, whereas it stayed open above while one path
    // was left.
    EXPECT_TRUE(notifier.removePathFromObserving(second));
    EXPECT_FALSE(notifier.hasStream());
}

TEST_F(FileSystemNotifierTest, DeletedWatchedFolderIsReportedAsRootToItsOwnNotifierOnly)
{
    const std::string gone = makeFolder("gone");
    const std::string kept = makeFolder("kept");
    const std::string other = makeFolder("other");
    Events events;
    Events otherEvents;
    std::vector<bool> removals;
    FileSystemNotifier notifier({gone, kept}, false, {});
    // The block needs the notifier itself, so it is set after construction, and before the stream
    // starts.
    notifier.setBlock([&](const std::string& path, const std::string& kind) {
        events.emplace_back(path, kind);
        if (kind == "Root") {
            // Removal happens inside the callback, while an event is being delivered. The first
            // call succeeds and the second finds the path already gone, giving {true, false}.
            removals.push_back(notifier.removePathFromObserving(path));
            removals.push_back(notifier.removePathFromObserving(path));
        }
    });
    FileSystemNotifier otherNotifier({other}, true, recorder(otherEvents));
    ASSERT_TRUE(notifier.startStream());
    ASSERT_TRUE(otherNotifier.startStream());

    std::filesystem::remove(gone);
    ASSERT_TRUE(runUntil([&] { return !removals.empty(); }));
    drain();
    EXPECT_EQ(events, (Events{{gone, "Root"}}));
    EXPECT_EQ(removals, (std::vector<bool>{true, false}));
    EXPECT_EQ(notifier.paths(), std::vector<std::string>{kept});
    EXPECT_TRUE(otherEvents.empty());
}

TEST_F(FileSystemNotifierTest, FileChangeMonitorCallsBackForItsFileOnly)
{
    LogCapture capture(6);
    const std::string watched = makeFolder("monitored");
    const std::string file = watched + "/settings.json";
    const std::string sibling = watched + "/other.json";
    std::ofstream(file) << "{}";
    int calls = 0;
    FileChangeMonitor monitor(file, [&] { ++calls; });
    EXPECT_EQ(monitor.filePath(), file);

    // The sibling changes first, so its event has had its chance by the time the callback for the
    // monitored file is seen.
    std::ofstream(sibling) << "{}";
    std::ofstream(file, std::ios::app) << " ";
    ASSERT_TRUE(runUntil([&] { return calls >= 1; }));
    drain();
    EXPECT_EQ(capture.count("Monitored file at path " + sibling), 0u);
    // One write may be reported more than once, so the log is compared with the number of calls
    // and not with 1.
    EXPECT_EQ(capture.count("Monitored file at path " + file + " was modified, running callback."),
              static_cast<std::size_t>(calls));
}

}  // namespace
}  // namespace tolvan::operating_system
