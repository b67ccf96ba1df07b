/*
 * Sends finished log texts to a Poco logger, to registered test captures and, ahead of Start, to a
 * short list of held-back warnings. The logging templates ask loggerTargets or channelTargets for
 * a set of target bits, format the text if the set is not zero, and pass both to write. Start
 * builds the Poco side as splitters that feed formatters, which feed the file, the recent-lines
 * buffer and the console. Two process-wide objects hold the state, each with its own mutex, and
 * atomic copies of their levels let a main-log message be rejected without a lock. Code that holds
 * the logger state's mutex must not log, because write takes the same mutex.
 */
#include "service_library/Logger.h"

#include "error_handling/TracedError.h"
#include "fundamentals/EscapedText.h"
#include "logging/ConsoleChannelStream.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/LogCapture.h"
#include "service_library/RecentMemoryBufferChannel.h"
#include "service_library/internals/LogFileChannel.h"

#include <Poco/AutoPtr.h>
#include <Poco/ConsoleChannel.h>
#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SplitterChannel.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <locale>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <utility>

namespace tolvan::service_library {
namespace {

// The captures that currently receive lines. Kept behind a function so that logging during static
// initialisation finds it constructed.
struct CaptureRegistry {
    // Guards the list and also keeps a listed capture alive while write uses it, since a capture's
    // destructor has to take this mutex first.
    std::mutex mutex;
    std::vector<LogCapture*> captures;
    // Highest level among the listed captures, readable without the mutex. With no captures it is
    // 0, which is below every priority (1 to 8), so nothing is sent to them.
    std::atomic<int> highestLevel{0};

    // The caller holds the mutex. The maximum is worked out afresh because a removal can lower it:
    // with captures at 4 and 8 it is 8, and once the second has gone it is 4.
    void recomputeLevel()
    {
        int level = 0;
        for (const auto* capture : captures) {
            level = std::max(level, capture->level());
        }
        highestLevel.store(level);
    }
};

CaptureRegistry& captureRegistry()
{
    // Never destroyed: code that logs while the process exits still finds it.
    static auto* registry = new CaptureRegistry;
    return *registry;
}

constexpr const char* linePattern = "%Y-%m-%d %H:%M:%S.%i [%p][%T (%I)] %t";
// The process umask can still take bits away from this when mkdir applies it.
constexpr mode_t logFolderMode = 0755;

// The logger's state: one per process, built on first use (also during static initialisation)
// and never destroyed, so that threads logging while the process exits find it intact.
struct LoggerState {
    // Held shared while a message is handed to Poco and while the configuration is read, and
    // exclusively while Start or ChangeLogFile rewires the outputs or replaces the configuration.
    std::shared_mutex mutex;
    // Belongs to the state and not to one Start, so the recent lines outlive a change of log file.
    Poco::AutoPtr<RecentMemoryBufferChannel> memoryChannel{new RecentMemoryBufferChannel};
    // Texts formatted before Start carry this default in their prefix, and keep it when Start
    // writes them to the log later.
    std::string name = "Default";
    std::string path;
    // Makes a second Start return at once and lets write reach Poco. ChangeLogFile clears it so
    // that Start can run again.
    bool started = false;
    // Filled near the end of Start, also when the channels have no files of their own.
    // channelTargets looks channels up here, not in Poco.
    std::vector<Logger::LoggerContext> contexts;
    // The level of the Poco logger named `name` once it has outputs; 0 before.
    std::atomic<int> level{0};
    // The console output of Start and the splitters that hold it, so that it can be dropped.
    Poco::AutoPtr<Poco::Channel> consoleOutput;
    std::vector<Poco::AutoPtr<Poco::SplitterChannel>> consoleSplitters;
    // Warnings and errors of the time before Start (the settings are read, and a damaged file put
    // aside, before the log can start): kept, a bounded number, and written after its first lines.
    std::atomic<bool> starting{false};
    // Separate from the state's mutex: it guards just the early lines and is held across a fork,
    // so that the child gets the list in a consistent state and can clear it.
    std::mutex earlyMutex;
    std::vector<std::pair<int, std::string>> earlyLines;
};

// Extends the target bits of Logger (toLog is 1, toCaptures is 2), so it has to stay a different
// power of two.
constexpr unsigned toEarlyLines = 4;
// The first 100 lines are kept and later ones dropped.
constexpr std::size_t earlyLinesLimit = 100;

LoggerState& loggerState()
{
    // The static initialiser runs once, even with several threads arriving together, so the fork
    // handlers are registered a single time.
    static auto* state = [] {
        auto* made = new LoggerState;
        // The early lines are this process's own: a forked child that starts a log of its own
        // begins without its parent's.
        ::pthread_atfork([] { loggerState().earlyMutex.lock(); }, [] { loggerState().earlyMutex.unlock(); },
                         [] {
                             loggerState().earlyLines.clear();
                             loggerState().earlyMutex.unlock();
                         });
        return made;
    }();
    return *state;
}

// Passes on the lines of Warning level and worse only, as a person reads them: an error's stack
// trace and root stay in the log file.
class WarningsOnlyChannel : public Poco::Channel {
public:
    explicit WarningsOnlyChannel(Poco::Channel::Ptr next) : m_next(std::move(next)) {}

    void log(const Poco::Message& message) override
    {
        // Smaller numbers are more severe: priorities 1 to 4 pass, 5 to 8 are dropped.
        if (message.getPriority() <= Poco::Message::PRIO_WARNING) {
            // Works on a copy, because the message is const and belongs to the caller.
            Poco::Message said(message);
            said.setText(error_handling::withoutTraces(message.getText()));
            m_next->log(said);
        }
    }

private:
    Poco::Channel::Ptr m_next;
};

Poco::AutoPtr<Poco::FormattingChannel> formatted(const Poco::Channel::Ptr& channel)
{
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter(linePattern));
    // Without this property Poco formats the time in UTC.
    formatter->setProperty(Poco::PatternFormatter::PROP_TIMES, "local");
    return new Poco::FormattingChannel(formatter, channel);
}

// The log path with its base name followed by "-" and the channel name: TolvanClient.log and the
// channel jsDebug give TolvanClient-jsDebug.log in the same folder.
std::string insertChannelName(const std::string& path, std::string_view channel)
{
    const auto slash = path.find_last_of('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.find_last_of('.');
    // A dot counts as the start of an extension only inside the file name and not as its first
    // character. "/var/app.d/client" with channel "js" becomes "/var/app.d/client-js", since the
    // dot at index 8 lies before the name at 11; ".client" becomes ".client-js".
    if (dot == std::string::npos || dot < nameStart || dot == nameStart) {
        dot = path.size();
    }
    return fmt::format("{}-{}{}", path.substr(0, dot), channel, path.substr(dot));
}

// "/a/b.log" gives "/a" and "/b.log" gives "/". A bare "b.log" gives an empty string, for which
// prepareLogFolder has nothing to create.
std::string parentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Takes the reason from errno, so it has to be called before anything else can overwrite that
// value.
[[noreturn]] void throwFileError(const std::string& path)
{
    throw Poco::CreateFileException(path, std::strerror(errno));
}

// Creates the path one level at a time, as mkdir makes a single level. For "/a/b" the prefixes are
// "/a" and then "/a/b", where the search returns npos and the loop ends.
void createFolders(const std::string& folder)
{
    std::size_t position = 0;
    while (position != std::string::npos) {
        // Searching from position + 1 skips a leading slash, which would otherwise give an empty
        // first prefix.
        position = folder.find('/', position + 1);
        const std::string prefix = folder.substr(0, position);
        if (::mkdir(prefix.c_str(), logFolderMode) == 0) {
            continue;
        }
        struct stat status {};
        // An existing entry is accepted if it is a folder or a link to one, because stat follows
        // links. This also covers a folder that another process has just created.
        if (errno != EEXIST || ::stat(prefix.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            throwFileError(prefix);
        }
    }
}

// Makes sure the folder of the log file exists: missing folders are created; a file or a link to
// something that is not a folder standing in its place is removed first.
void prepareLogFolder(const std::string& path)
{
    const std::string folder = parentFolder(path);
    if (folder.empty()) {
        return;
    }
    struct stat status {};
    // stat follows links, so a link to a folder is kept. If it fails, lstat looks at the entry
    // itself and finds a link whose target is missing, which would make mkdir fail. Removing a
    // link leaves its target alone.
    if (::stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return;
        }
        if (::unlink(folder.c_str()) != 0) {
            throwFileError(folder);
        }
    } else if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && ::unlink(folder.c_str()) != 0) {
        throwFileError(folder);
    }
    createFolders(folder);
}

// A folder that can't be made does not stop Start: the console and the recent lines can still
// work. The report goes to standard error because the new outputs are not wired yet.
void prepareLogFolderOrReport(const std::string& path) noexcept
{
    try {
        prepareLogFolder(path);
    } catch (const Poco::Exception& e) {
        std::cerr << "Could not create directory for log at " << path << ". " << e.what() << " " << e.message() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "Could not create directory for log at " << path << ". " << e.what() << "\n";
    } catch (...) {
        std::cerr << "Could not create directory for log at " << path << ".\n";
    }
}

// A configured 0 becomes 1, so fatal messages are still written; 20 becomes 8.
int clampedLevel(std::uint32_t level)
{
    return static_cast<int>(std::clamp<std::uint32_t>(level, Logger::PriorityFatal, Logger::PriorityTrace));
}

// Channel levels are applied as configured; Poco keeps levels as int.
int channelLevel(std::uint32_t level)
{
    // The cap keeps a large unsigned value from turning negative: 4294967295 becomes 2147483647
    // and not -1. A 0 stays 0 and silences the channel, unlike the main level.
    return static_cast<int>(std::min<std::uint32_t>(level, static_cast<std::uint32_t>(INT32_MAX)));
}

}  // namespace

std::string log_values::escapedLogText(std::string_view text)
{
    // Most values are plain ASCII text: they need no copy through the escaping.
    const bool plain = std::all_of(text.begin(), text.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        // Excludes DEL (0x7f) and every byte of a multi-byte UTF-8 character, so text with an
        // accented letter goes through the escaping function too.
        return byte >= 0x20 && byte < 0x7f;
    });
    if (plain) {
        return std::string(text);
    }
    return fundamentals::string_algorithms::escapeControlCharacters(text);
}

std::string Logger::formatMessagePrefix(std::string_view name)
{
    std::ostringstream thread;
    // A new stream takes the global locale; the classic one keeps the prefix the same whatever
    // locale the program sets.
    thread.imbue(std::locale::classic());
    // The cast prints the handle as an address whether the platform defines pthread_t as a pointer
    // or as an integer.
    thread << reinterpret_cast<const void*>(::pthread_self());
    std::string prefix = "[TID ";
    prefix += thread.str();
    prefix += "][";
    prefix += name;
    prefix += "]: ";
    return prefix;
}

// The texts of an exception may hold outside data, so they are escaped like other values. A
// Poco::FileNotFoundException for "/x" gives " Exception: File not found (/x), code=0".
std::string Logger::exceptionSuffix(const Poco::Exception& e)
{
    return fmt::format(" Exception: {} ({}), code={}", log_values::escapedLogText(e.what()),
                       log_values::escapedLogText(e.message()), e.code());
}

// Works in phases: claim the start, build the outputs, wire them, write the first lines, open the
// files, publish the channels and apply the levels. The lock is released between phases because
// the logging calls take it shared, and std::shared_mutex can't be taken again by the thread that
// holds it.
void Logger::Start(const std::string& name, const std::string& path, std::string_view version, std::string_view build,
                   const ChannelLevels& channels, std::uint32_t level, std::uint32_t maxLogFiles,
                   std::uint32_t maxLogFileSize, logging::ConsoleChannelStream console, bool splitLogs)
{
    auto& state = loggerState();
    {
        std::unique_lock lock(state.mutex);
        if (state.started) {
            return;
        }
        state.started = true;
        state.starting = true;
        state.name = name;
        state.path = path;
    }
    prepareLogFolderOrReport(path);

    // Every output, built before anything is wired.
    std::vector<Poco::AutoPtr<internals::LogFileChannel>> files;
    // The main file has to be the first entry, since files.front() is wired to the main splitter
    // below.
    files.emplace_back(new internals::LogFileChannel(path, maxLogFiles, maxLogFileSize));
    // One formatter and buffer shared by all the splitters, so main and channel lines end up in
    // the same recent-lines buffer.
    const auto memoryOutput = formatted(state.memoryChannel);
    std::map<std::string, Poco::AutoPtr<Poco::SplitterChannel>> channelSplitters;
    std::map<std::string, Poco::AutoPtr<internals::LogFileChannel>> channelFiles;
    if (splitLogs) {
        for (const auto& [channel, channelLevel] : channels) {
            files.emplace_back(
                new internals::LogFileChannel(insertChannelName(path, channel), maxLogFiles, maxLogFileSize));
            Poco::AutoPtr<Poco::SplitterChannel> splitter(new Poco::SplitterChannel);
            splitter->addChannel(memoryOutput);
            channelSplitters[channel] = splitter;
            channelFiles[channel] = files.back();
        }
    }
    Poco::AutoPtr<Poco::SplitterChannel> mainSplitter(new Poco::SplitterChannel);
    mainSplitter->addChannel(memoryOutput);
    Poco::AutoPtr<Poco::FormattingChannel> consoleOutput;
    if (console != logging::ConsoleChannelStream::None) {
        Poco::Channel::Ptr stream(
            new Poco::ConsoleChannel(console == logging::ConsoleChannelStream::StandardError ? std::cerr : std::clog));
        if (console == logging::ConsoleChannelStream::WarningsToStandardLog) {
            stream = new WarningsOnlyChannel(stream);
        }
        // The formatter stands in front of the warnings filter, so the filter receives the
        // complete line. Formatting leaves the priority unchanged, so the filter can still test
        // it.
        consoleOutput = formatted(stream);
        mainSplitter->addChannel(consoleOutput);
        for (auto& [channel, splitter] : channelSplitters) {
            splitter->addChannel(consoleOutput);
        }
    }
    // The files come last: one that cannot take a line fails the rest of its splitter, and the
    // console and the recent lines still have it.
    mainSplitter->addChannel(formatted(files.front()));
    for (auto& [channel, splitter] : channelSplitters) {
        splitter->addChannel(formatted(channelFiles[channel]));
    }

    {
        std::unique_lock lock(state.mutex);
        // After ChangeLogFile these still refer to the outputs of the previous start.
        state.consoleOutput = nullptr;
        state.consoleSplitters.clear();
        if (!consoleOutput.isNull()) {
            state.consoleOutput = consoleOutput;
            state.consoleSplitters.push_back(mainSplitter);
            for (const auto& [channel, splitter] : channelSplitters) {
                state.consoleSplitters.push_back(splitter);
            }
        }
        // The root and every logger that exists already take the main output.
        Poco::Logger::root().setChannel(mainSplitter);
        Poco::Logger::setChannel("", mainSplitter);
        for (const auto& [channel, splitter] : channelSplitters) {
            // Has to follow the call above, which gives the main output to every existing logger
            // and would overwrite the channels' own splitters.
            Poco::Logger::get(channel).setChannel(splitter);
        }
        // The logger is not configured yet and takes its level from the root. From here
        // loggerTargets can choose the log.
        state.level = Poco::Logger::get(name).getLevel();
    }

    writeStartLines(name, false, version, build);
    {
        std::vector<std::pair<int, std::string>> early;
        {
            const std::lock_guard guard(state.earlyMutex);
            // Empties the list, so a later Start through ChangeLogFile does not write these lines
            // again.
            early.swap(state.earlyLines);
        }
        for (const auto& [priority, text] : early) {
            // Goes to the log alone: captures that wanted these lines received them when they were
            // first logged.
            write(toLog, priority, name, false, text);
        }
    }

    // The files exist now that the first lines are written; the channel files are opened here.
    for (auto& file : files) {
        // Stays false when opening throws, so a file that can't be opened gets the same warning as
        // one with the wrong mode.
        bool hasMode = false;
        try {
            file->open();
            hasMode = file->hasLogFileMode();
        } catch (...) {
        }
        if (!hasMode) {
            Warning("Unable to set permissions for file {}", file->path());
        }
    }

    {
        std::unique_lock lock(state.mutex);
        // On a first start channelTargets finds no configured channel until this point, so channel
        // messages don't reach the log before the files have been opened.
        state.contexts.clear();
        for (const auto& [channel, channelLevel] : channels) {
            state.contexts.push_back(LoggerContext{channel, channelLevel, true});
        }
    }
    // Without split logs this map is empty, and the main log is spared a pair of start lines for
    // each channel.
    for (const auto& [channel, splitter] : channelSplitters) {
        writeStartLines(channel, true, version, build);
    }

    {
        std::unique_lock lock(state.mutex);
        // Applied last because the start lines have priority 6: a configured level of 3 would have
        // suppressed them.
        Poco::Logger::get(name).setLevel(clampedLevel(level));
        // Must match the Poco logger's level. loggerTargets tests this copy, and Poco tests its
        // own again when write hands over the message.
        state.level = clampedLevel(level);
        for (const auto& context : state.contexts) {
            Poco::Logger::get(context.name).setLevel(channelLevel(context.level));
        }
    }
}

void Logger::DropConsoleOutput()
{
    auto& state = loggerState();
    std::unique_lock lock(state.mutex);
    // True when Start was given no console or when the output has been dropped already.
    if (state.consoleOutput.isNull()) {
        return;
    }
    for (auto& splitter : state.consoleSplitters) {
        // The exclusive lock means no write is passing a line through the splitters while the
        // output is taken out.
        splitter->removeChannel(state.consoleOutput);
    }
    state.consoleSplitters.clear();
    state.consoleOutput = nullptr;
    std::clog.flush();
}

// The order matters: the switch is noted while the old outputs are still wired, then the Poco
// loggers are discarded and Start builds new ones, and the continuation goes to the new file. Both
// notes have information priority, so they appear only where the level is 6 or more.
void Logger::ChangeLogFile(const std::string& name, const std::string& path, std::string_view version,
                           std::string_view build, const ChannelLevels& channels, std::uint32_t level,
                           std::uint32_t maxLogFiles, std::uint32_t maxLogFileSize,
                           logging::ConsoleChannelStream console, bool splitLogs)
{
    auto& state = loggerState();
    std::string oldPath;
    {
        std::shared_lock lock(state.mutex);
        // Copied now because Start replaces the stored path, and the closing note still names the
        // old one.
        oldPath = state.path;
    }
    // Notes a step of the switch in the main log and, with split logs, in every channel's own file.
    const auto noteOnEveryLog = [&](auto&& onMain, auto&& onChannel) {
        onMain(oldPath, path);
        if (splitLogs) {
            for (const auto& [channel, channelLevel] : channels) {
                onChannel(channel, insertChannelName(oldPath, channel), insertChannelName(path, channel));
            }
        }
    };
    noteOnEveryLog([](const std::string& from,
                      const std::string& to) { Info("Switching logger from '{}' to log to '{}'.", from, to); },
                   [](const std::string& channel, const std::string& from, const std::string& to) {
                       ChannelInfo(channel, "Switching logger from '{}' to log to '{}'.", from, to);
                   });
    {
        std::unique_lock lock(state.mutex);
        // Loggers made afterwards pick up the new outputs and levels.
        std::vector<std::string> names;
        Poco::Logger::names(names);
        for (const auto& loggerName : names) {
            // The root logger has the empty name and is kept, as new loggers inherit from it.
            // Destroying the others can't pull one away from write, which holds the shared lock
            // while it uses a logger.
            if (!loggerName.empty()) {
                Poco::Logger::destroy(loggerName);
            }
        }
        // Without this, Start would take the log for running and return at once.
        state.started = false;
        state.level = 0;
    }
    Start(name, path, version, build, channels, level, maxLogFiles, maxLogFileSize, console, splitLogs);
    noteOnEveryLog(
        [](const std::string& from, const std::string& to) {
            Info("Continuing logging after switching log files from '{}' to log to '{}'.", from, to);
        },
        [](const std::string& channel, const std::string& from, const std::string& to) {
            ChannelInfo(channel, "Continuing logging after switching log files from '{}' to log to '{}'.", from, to);
        });
}

bool Logger::GetContext(std::string_view channel, LoggerContext& context)
{
    auto& state = loggerState();
    std::shared_lock lock(state.mutex);
    const auto found = std::find(state.contexts.begin(), state.contexts.end(), channel);
    if (found == state.contexts.end()) {
        return false;
    }
    // Copies the entry under the lock, because Start rebuilds the list.
    context = *found;
    return true;
}

std::string Logger::GetRecentLogs()
{
    return loggerState().memoryChannel->getContents();
}

std::string Logger::name()
{
    auto& state = loggerState();
    std::shared_lock lock(state.mutex);
    return state.name;
}

// Reads two atomics and takes no lock. With the log at 6 and a capture at 8, priority 7 is
// enabled. Early lines are not counted: before Start a warning can be held back although this
// returns false.
bool Logger::IsEnabled(int priority) noexcept
{
    return loggerState().level.load() >= priority || captureRegistry().highestLevel.load() >= priority;
}

bool Logger::IsChannelEnabled(std::string_view channel) noexcept
{
    // Priority 0 lies below the real ones, so a configured channel counts as enabled even at level
    // 0.
    return channelTargets(channel, 0) != 0;
}

// Before Start the level is 0: a warning (4) yields toEarlyLines and an information message (6)
// yields nothing, unless a capture adds its bit.
unsigned Logger::loggerTargets(int priority) noexcept
{
    unsigned targets = 0;
    if (loggerState().level.load() >= priority) {
        targets |= toLog;
    } else if (priority <= PriorityWarning && !loggerState().starting.load()) {
        targets |= toEarlyLines;
    }
    if (captureRegistry().highestLevel.load() >= priority) {
        targets |= toCaptures;
    }
    return targets;
}

unsigned Logger::channelTargets(std::string_view channel, int priority) noexcept
{
    unsigned targets = 0;
    {
        // The inner block releases the state's lock before the registry's mutex is taken, so the
        // two are not held together here.
        auto& state = loggerState();
        std::shared_lock lock(state.mutex);
        const auto found = std::find(state.contexts.begin(), state.contexts.end(), channel);
        // Widened to 64 bits, so that the unsigned level and the signed priority compare by value.
        if (found != state.contexts.end() && found->enabled && static_cast<std::int64_t>(found->level) >= priority) {
            targets |= toLog;
        }
    }
    auto& registry = captureRegistry();
    // Spares the mutex when no capture reaches the priority. The highest level may belong to a
    // capture that does not follow this channel, so the captures are then asked one by one.
    if (registry.highestLevel.load() >= priority) {
        std::lock_guard lock(registry.mutex);
        if (std::any_of(registry.captures.begin(), registry.captures.end(), [&](const LogCapture* capture) {
                return capture->enablesChannel(channel) && capture->level() >= priority;
            })) {
            targets |= toCaptures;
        }
    }
    return targets;
}

void Logger::write(unsigned targets, int priority, std::string_view source, bool isChannel,
                   const std::string& text) noexcept
{
    try {
        if ((targets & toCaptures) != 0) {
            auto& registry = captureRegistry();
            std::lock_guard lock(registry.mutex);
            for (auto* capture : registry.captures) {
                // Tested again per capture, since the target bit says only that at least one of
                // them may want the line.
                if (capture->level() >= priority && (!isChannel || capture->enablesChannel(source))) {
                    capture->add(LogRecord{priority, std::string(source), text});
                }
            }
        }
        if ((targets & toEarlyLines) != 0) {
            auto& state = loggerState();
            const std::lock_guard guard(state.earlyMutex);
            if (state.earlyLines.size() < earlyLinesLimit) {
                state.earlyLines.emplace_back(priority, text);
            }
        }
        if ((targets & toLog) != 0) {
            auto& state = loggerState();
            // Held until the line has been handed over, so that the outputs can't be rewired
            // midway. Being shared, it lets several threads write at once.
            std::shared_lock lock(state.mutex);
            // ChangeLogFile may have cleared this after the targets were worked out.
            if (state.started) {
                // Creates the logger if it does not exist yet, with the root's output and level.
                Poco::Logger& logger = Poco::Logger::get(std::string(source));
                try {
                    logger.log(Poco::Message(logger.name(), text, static_cast<Poco::Message::Priority>(priority)));
                } catch (...) {
                    // Caught here and not by the outer handler, because the console fallback below
                    // reads the state and needs the lock still held.
                    reportFailure();
                    // The line that names what failed reaches the person at the console whatever
                    // the file's trouble; a console output of the log has shown it already.
                    if (priority <= PriorityError && state.consoleOutput.isNull()) {
                        std::fprintf(stderr, "%s\n", text.c_str());
                    }
                }
            }
        }
    } catch (...) {
        reportFailure();
    }
}

void Logger::writeStartLines(std::string_view source, bool isChannel, std::string_view version,
                             std::string_view build) noexcept
{
    try {
        // Written before the configured levels apply, at the level new loggers take from the root.
        unsigned targets = toLog;
        // The log bit is set regardless of levels, so only the capture bit is worked out. For a
        // channel it is masked out of channelTargets, whose log bit is not wanted here.
        if (isChannel ? (channelTargets(source, PriorityInformation) & toCaptures) != 0
                      : captureRegistry().highestLevel.load() >= PriorityInformation) {
            targets |= toCaptures;
        }
        // The first question to the settings may read their file and log about it, which is
        // another reason to call this without holding the state's lock.
        const auto started =
            EnvironmentSettings::IsProduction()
                ? Format(source, "Log started. Application version: {} ({}).", version, build)
                : Format(source, "Log started. Application version: {} Development ({}).", version, build);
        write(targets, PriorityInformation, source, isChannel, started);
        write(targets, PriorityInformation, source, isChannel,
              Format(source, "Operating system: {} {} ({})", Poco::Environment::osDisplayName(),
                     Poco::Environment::osVersion(), Poco::Environment::osArchitecture()));
    } catch (...) {
        reportFailure();
    }
}

void Logger::reportFailure() noexcept
{
    try {
        // Rethrows the exception being handled to find its type, so this may be called only from a
        // catch block; elsewhere the throw would end the process. Poco::Exception comes before its
        // base std::exception, or its message and code would not be printed.
        throw;
    } catch (const Poco::Exception& e) {
        std::fprintf(stderr, "Logger Exception: %s(%s), code %d\n", e.what(), e.message().c_str(), e.code());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Logger Exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown error occurred in the logger.\n");
    }
}

// Registers the object by its address, once its members are built. From then on other threads may
// call add on it.
LogCapture::LogCapture(int level, std::vector<std::string> channels) : m_level(level), m_channels(std::move(channels))
{
    auto& registry = captureRegistry();
    std::lock_guard lock(registry.mutex);
    registry.captures.push_back(this);
    registry.recomputeLevel();
}

// Waits for a write that is using the captures, then leaves the list before the members are
// destroyed.
LogCapture::~LogCapture()
{
    auto& registry = captureRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.captures, this);
    registry.recomputeLevel();
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go through it while other threads keep logging.
    return m_records;
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    texts.reserve(m_records.size());
    for (const auto& record : m_records) {
        texts.push_back(record.text);
    }
    return texts;
}

bool LogCapture::contains(std::string_view fragment) const
{
    // Takes no lock of its own: count locks the same mutex, which is not recursive.
    return count(fragment) > 0;
}

// Counts records, not occurrences: a line that holds the fragment twice adds 1.
std::size_t LogCapture::count(std::string_view fragment) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_records.begin(), m_records.end(), [&](const LogRecord& record) {
        return record.text.find(fragment) != std::string::npos;
    }));
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

bool LogCapture::enablesChannel(std::string_view channel) const
{
    // Needs no lock, because the list is const after construction. Names have to match exactly.
    return std::find(m_channels.begin(), m_channels.end(), channel) != m_channels.end();
}

void LogCapture::add(LogRecord record)
{
    // write calls this while holding the registry's mutex, so the order is registry first, then
    // capture. Logging from here would ask for the registry's mutex again.
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(record));
}

}  // namespace tolvan::service_library
