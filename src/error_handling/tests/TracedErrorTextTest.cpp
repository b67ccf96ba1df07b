/*
 * Pins the exact text that traced errors compose and the shorter text that people read. The first
 * tests compare what() with an expected head followed by the error's own stackTrace(), since frame
 * lines cannot be written down in advance. Others check that copies, assignments, throws and
 * concurrent calls give the same text. The last ones feed whole error texts back in as messages,
 * plain and escaped, and expect withoutTraces() and message() to reduce them while what() keeps
 * them complete.
 */
#include "error_handling/TracedError.h"
#include "fundamentals/EscapedText.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace tolvan::error_handling {
namespace {

using Types = std::vector<std::type_index>;

// A component error in the usual shape: nothing but a constructor that composes the message.
class ComponentError : public TracedError {
public:
    // The root is passed on as a reference, so TracedError still sees its dynamic type and records
    // that one.
    ComponentError(const std::string& name, const std::exception& root)
        : TracedError("Failed upon '" + name + "'.", root)
    {
    }
};

// Gives a std::string, so that the rows below can join it with literals.
std::string textOf(const std::exception& error)
{
    return error.what();
}

// The frame lines of a trace: each ends with a line break and none is indented.
void expectFrameLines(const std::string& trace)
{
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    // Each round takes one line. A missing final line break fails the ASSERT, which also ends the
    // loop before `end + 1` could wrap round to 0.
    std::size_t start = 0;
    while (start < trace.size()) {
        const std::size_t end = trace.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_GT(end, start) << "empty frame line";
        EXPECT_NE(trace[start], '\t') << "indented frame line";
        start = end + 1;
    }
}

TEST(TracedErrorTextTest, FullTextByKindOfRoot)
{
    struct Row {
        std::string name;
        TracedError error;
        std::string expectedHead;  // everything before the frame lines
        Types rootTypes;
    };
    // Named rather than temporary, because its what() is needed again to write the expected head
    // of the "traced root" row.
    const TracedError tracedRoot("middle", std::logic_error("inner"));
    // An empty expectedHead skips the comparison of the text, as for the derived root, whose trace
    // is not at hand once the temporary is gone. A standard root with empty text yields no root
    // line but still a type. A Poco root with an empty message does yield a line, because its text
    // is " (File not found)", and so two spaces follow the colon.
    const std::vector<Row> rows{
        {"no root", TracedError("x"), "Error Message: x\n\t\tStack Trace\n", {}},
        {"empty message", TracedError(""), "Error Message: \n\t\tStack Trace\n", {}},
        {"default", TracedError(), "Error Message: \n\t\tStack Trace\n", {}},
        {"multi-line message", TracedError("a\nb"), "Error Message: a\nb\n\t\tStack Trace\n", {}},
        {"standard root",
         TracedError("outer", std::runtime_error("inner")),
         "Error Message: outer\nRoot Exception: inner\n\t\tStack Trace\n",
         {typeid(std::runtime_error)}},
        {"root with empty text",
         TracedError("outer", std::runtime_error("")),
         "Error Message: outer\n\t\tStack Trace\n",
         {typeid(std::runtime_error)}},
        {"Poco root",
         TracedError("outer", Poco::FileNotFoundException("/missing")),
         "Error Message: outer\nRoot Exception: /missing (File not found)\n\t\tStack Trace\n",
         {typeid(Poco::FileNotFoundException)}},
        {"Poco root with empty message",
         TracedError("outer", Poco::FileNotFoundException("")),
         "Error Message: outer\nRoot Exception:  (File not found)\n\t\tStack Trace\n",
         {typeid(Poco::FileNotFoundException)}},
        {"traced root",
         TracedError("outer", tracedRoot),
         "Error Message: outer\nRoot Exception: " + textOf(tracedRoot) + "\n\t\tStack Trace\n",
         {typeid(TracedError), typeid(std::logic_error)}},
        {"derived traced root",
         TracedError("outer", ComponentError("/f", std::out_of_range("deep"))),
         "",
         {typeid(ComponentError), typeid(std::out_of_range)}},
    };
    for (const Row& row : rows) {
        const std::string text = row.error.what();
        if (!row.expectedHead.empty()) {
            ASSERT_EQ(text.substr(0, row.expectedHead.size()), row.expectedHead) << row.name;
            // Then the frame lines, then two tabs, the end marker and a line break: nothing else.
            EXPECT_EQ(text, row.expectedHead + row.error.stackTrace() + "\t\t-----\n") << row.name;
        }
        // Types are compared for all rows, also for the one without an expected head.
        EXPECT_EQ(row.error.rootTypes(), row.rootTypes) << row.name;
        expectFrameLines(row.error.stackTrace());
    }
}

TEST(TracedErrorTextTest, TracedRootKeepsItsOwnHeaderRootAndTrace)
{
    const TracedError inner("middle", std::logic_error("inner"));
    const TracedError outer("outer", inner);
    const std::string text = outer.what();
    // The root's own header follows directly after "Root Exception: ", because the root's complete
    // what() was stored as the root text.
    EXPECT_NE(text.find("\nRoot Exception: Error Message: middle\nRoot Exception: inner\n\t\tStack Trace\n"),
              std::string::npos)
        << text;
    // Two traces, each closed by its own marker.
    EXPECT_NE(text.find("\t\t-----\n"), text.rfind("\t\t-----\n"));
    // The outer error's marker closes the text, after the one that closes the root's trace.
    EXPECT_TRUE(text.ends_with("\t\t-----\n"));
    EXPECT_EQ(outer.message(), "outer");
}

TEST(TracedErrorTextTest, ThreeLevelsListRootTypesFromDirectToInnermost)
{
    const TracedError level1("1", std::invalid_argument("0"));
    const UndefinedBehaviorError level2("2", level1);
    const NonRecoverableErrorNotification level3("3", level2);
    // level3 records level2's type first and then appends level2's list, which already held
    // level1's type and level1's own root. The number of levels therefore does not matter.
    EXPECT_EQ(level3.rootTypes(),
              (Types{typeid(UndefinedBehaviorError), typeid(TracedError), typeid(std::invalid_argument)}));
}

TEST(TracedErrorTextTest, CopiesAndRepeatedCallsGiveTheSameText)
{
    const TracedError original("copied", std::runtime_error("root"));
    const std::string first = original.what();
    EXPECT_EQ(std::string(original.what()), first);
    EXPECT_EQ(original.what(), original.what());  // the composed text is kept with the error

    const TracedError copy(original);
    // The copy looks up its symbols itself. The texts agree because the frame addresses were
    // copied and not recorded anew at the place of the copy.
    EXPECT_EQ(copy.stackTrace(), original.stackTrace());
    EXPECT_EQ(std::string(copy.what()), first);
    EXPECT_EQ(copy.rootTypes(), original.rootTypes());

    TracedError assigned("other");
    // The stack recorded for "other" must be replaced together with the message, otherwise the
    // frame lines would differ.
    assigned = original;
    EXPECT_EQ(std::string(assigned.what()), first);

    // Moving does not carry the composed text along, so what() builds it again here from the moved
    // parts.
    TracedError moved(std::move(assigned));
    EXPECT_EQ(std::string(moved.what()), first);

    TracedError thrownCopy;
    try {
        throw original;
    } catch (const TracedError& caught) {
        // Throwing copies `original`, and the assignment copies it once more. The text must
        // survive both and still show the stack of the first construction.
        thrownCopy = caught;
    }
    EXPECT_EQ(std::string(thrownCopy.what()), first);
}

TEST(TracedErrorTextTest, WhatFromManyThreadsAtOnce)
{
    // what() is not called before the threads start, so the first composition of the text happens
    // among them.
    const TracedError error("shared", std::runtime_error("root"));
    // The size is fixed before the threads start, so each thread's reference to its string stays
    // valid, and no two threads write to the same one.
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (std::string& text : texts) {
        threads.emplace_back([&error, &text] { text = error.what(); });
    }
    for (std::thread& thread : threads) {
        // The texts may be read only after all threads have been joined.
        thread.join();
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(text, texts.front());
    }
    EXPECT_NE(texts.front().find("Root Exception: root"), std::string::npos);
}

TEST(TracedErrorTextTest, SubclassesForwardMessageAndRoot)
{
    const NonRecoverableErrorNotification fatal("Error during core initialization sequence.",
                                                std::runtime_error("step failed"));
    // message() holds the message alone, while the root's text appears only in what().
    EXPECT_EQ(fatal.message(), "Error during core initialization sequence.");
    EXPECT_EQ(fatal.rootTypes(), Types{typeid(std::runtime_error)});
    EXPECT_NE(std::string(fatal.what()).find("Root Exception: step failed"), std::string::npos);

    const NonRecoverableErrorNotification plain("plain");
    EXPECT_TRUE(plain.rootTypes().empty());

    const UndefinedBehaviorError contract;
    // The default constructor leaves the message empty, yet the error still has a header and a
    // trace in what().
    EXPECT_EQ(contract.message(), "");
    EXPECT_TRUE(contract.rootTypes().empty());
    const UndefinedBehaviorError wrongThread("wrong thread", std::logic_error("x"));
    EXPECT_EQ(wrongThread.message(), "wrong thread");
    EXPECT_EQ(wrongThread.rootTypes(), Types{typeid(std::logic_error)});
}

TEST(TracedErrorTextTest, ShortErrorMessage)
{
    // The root "r" must not show in the short text of a traced error.
    EXPECT_EQ(shortErrorMessage(ComponentError("/a/b", std::runtime_error("r"))), "Failed upon '/a/b'.");
    EXPECT_EQ(shortErrorMessage(std::runtime_error("standard")), "standard");
    EXPECT_EQ(shortErrorMessage(NonRecoverableErrorNotification("fatal", std::runtime_error("r"))), "fatal");
    EXPECT_EQ(shortErrorMessage(TracedError()), "");
    const Poco::FileNotFoundException poco("/p");
    // For a Poco exception the short text is its what(), not the "message (name)" form that is
    // used for roots.
    EXPECT_EQ(shortErrorMessage(poco), std::string(poco.what()));
}

// What a person reads of any text that holds whole error texts: the messages alone, however the
// text came to hold them (a message made of another's what(), a log line that escaped it, a root
// that is traced itself), and any other text as it is.
TEST(TracedErrorTextTest, WithoutTracesLeavesEachErrorsMessageAlone)
{
    const TracedError inner("The path 'a' cannot be joined below '/g': its step 'Contents' is a symbolic link");
    const TracedError nested("Installing failed", inner);
    const std::string innerText = inner.what();
    // The escaped form turns each line break and tab into a backslash and a letter, as a log line
    // does, and so exercises the second set of patterns in withoutTraces().
    const std::string escaped = fundamentals::string_algorithms::escapeControlCharacters(nested.what());
    // Each row pairs a text with what should remain. The "cut off" row has no end marker, so all
    // from its trace header on goes. The plain row has no header and keeps even its trailing space
    // and line break.
    const struct {
        std::string text;
        std::string said;
    } rows[] = {
        {innerText, inner.message()},
        {nested.what(), "Installing failed"},
        {"Tiny Lantern failed: " + innerText, "Tiny Lantern failed: " + inner.message()},
        {"Error in application start-up sequence. " + escaped,
         "Error in application start-up sequence. Installing failed"},
        {TracedError("Flushing failed: " + innerText).message(), "Flushing failed: " + inner.message()},
        {"Error Message: cut off\n\t\tStack Trace\nframe 1\n", "cut off"},
        {"plain text, kept as it is \n", "plain text, kept as it is \n"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(withoutTraces(row.text), row.said) << row.text;
    }
    // An exception that is not traced but carries a traced error's whole text is reduced as well.
    EXPECT_EQ(shortErrorMessage(std::runtime_error(innerText)), inner.message());
    // Passing the same error as message and as root must not bring its text into the message
    // twice.
    EXPECT_EQ(TracedError(innerText, inner).message(), inner.message());
}

// A message made of another error's whole text, as a failed step's handler makes one: a person
// reads the messages alone, while the log (what()) keeps the other error's root and trace, and
// those of an error nested in it, whatever the new error adds of its own. Copies keep the same.
TEST(TracedErrorTextTest, AMessageMadeOfAnotherErrorsTextKeepsItsRootAndTraceForTheLog)
{
    // The errors are nested two deep, so the log text must hold two inner traces besides that of
    // the new error.
    const TracedError innermost("The file 'a.bin' could not be flushed", std::runtime_error("EIO"));
    const TracedError inner("Writing the chunk failed", innermost);
    const std::string innerText = inner.what();
    // The second row's message begins with the header itself, the other two have a prefix before
    // it. Only the third has a root of its own, which must not push out the root inside the
    // message.
    const struct {
        const char* name;
        TracedError error;
        std::string said;
    } rows[] = {
        {"prefixed", TracedError("Flushing a verified chunk failed: " + innerText),
         "Flushing a verified chunk failed: Writing the chunk failed"},
        {"the whole text alone", TracedError(innerText), "Writing the chunk failed"},
        {"prefixed, with a root of its own", TracedError("Installing failed: " + innerText, std::logic_error("own")),
         "Installing failed: Writing the chunk failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string logged = row.error.what();
        EXPECT_EQ(row.error.message(), row.said);
        EXPECT_EQ(shortErrorMessage(row.error), row.said);
        // Cleaning the logged text must lead to the same words as message(), although it also
        // contains the new error's own root and trace.
        EXPECT_EQ(withoutTraces(logged), row.said) << logged;
        EXPECT_NE(logged.find(
                      "\nRoot Exception: Error Message: The file 'a.bin' could not be flushed\nRoot Exception: EIO\n"),
                  std::string::npos)
            << logged;
        // Three different stacks must be present: that of the error whose text was copied, that of
        // its root, and that of the new error.
        EXPECT_NE(logged.find(inner.stackTrace()), std::string::npos) << logged;
        EXPECT_NE(logged.find(innermost.stackTrace()), std::string::npos) << logged;
        EXPECT_NE(logged.find(row.error.stackTrace()), std::string::npos) << logged;
        EXPECT_TRUE(logged.starts_with("Error Message: ")) << logged;
        // what() adds no second header when the message already starts with one, which the second
        // row would show.
        EXPECT_EQ(logged.find("Error Message: Error Message: "), std::string::npos) << logged;
        const TracedError copy = row.error;
        // A copy that took only the cleaned message would lose the inner roots and traces here.
        EXPECT_EQ(std::string(copy.what()), logged);
        TracedError assigned("other");
        assigned = row.error;
        EXPECT_EQ(std::string(assigned.what()), logged);
        TracedError moved = TracedError(row.error);
        EXPECT_EQ(std::string(moved.what()), logged);
    }
    // A message that holds no other error's text is kept once, as it was.
    const TracedError plain("plain");
    // The trace header follows the message at once, so nothing of a second copy stands between
    // them.
    EXPECT_TRUE(std::string(plain.what()).starts_with("Error Message: plain\n\t\tStack Trace\n"));
}

}  // namespace
}  // namespace tolvan::error_handling
