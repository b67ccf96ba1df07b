/*
 * Keeps the launches of this process in one mutex-guarded store and merges them with the lines of
 * an optional file. Adding a launch replaces the pid's entry in memory, merges in the file, drops
 * what has ended and rewrites the file; listing merges and drops in the same way but writes
 * nothing. Whether a record is still live is decided by comparing its start time with the one the
 * process table reports now. Parsing and formatting apply the same field checks, so a written line
 * reads back.
 */
#include "process_launching/internals/LaunchRecords.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "file_system/ReplacementFile.h"
#include "service_library/Logger.h"
#include "service_library/internals/ProcFileSystem.h"

namespace tolvan::process_launching::internals {
namespace {

namespace proc = service_library::internals::proc_file_system;
using service_library::Logger;

// More lines than this are no file the client wrote (it keeps one per game running): the rest is
// not read.
constexpr std::size_t mostLaunchRecords = 4096;

struct LaunchRecordStore {
    std::mutex mutex;
    std::function<std::string()> file;
    // This process's launches, whatever became of the file.
    std::vector<LaunchRecord> own;
};

LaunchRecordStore& store()
{
    static LaunchRecordStore records;
    return records;
}

// Succeeds only when the digits fill the whole text: "12x" stops at the x and fails, and an
// overflowing number fails through the error code. Signs are refused first because from_chars
// takes a minus for signed types.
template <typename Number>
bool readWholeNumber(std::string_view text, Number& value)
{
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
// count as below 0x20. Tab and newline, the format's separators, are caught too.
bool holdsControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool writable(const LaunchRecord& record)
{
    return record.pid.value() > 0 && record.folder.size() > 1 && record.folder.front() == '/' &&
           record.folder.back() == '/' && !holdsControlByte(record.folder);
}

// A file that cannot be opened gives an empty string, which parses to no records, so a first
// launch needs no special case.
std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The file's records and this process's, each once; the caller holds the lock.
std::vector<LaunchRecord> knownRecords(const LaunchRecordStore& records)
{
    std::vector<LaunchRecord> known = records.own;
    if (records.file) {
        if (const std::string path = records.file(); !path.empty()) {
            for (auto& record : parseLaunchRecords(readText(path))) {
                // Equality covers the folder too, so one process recorded with two folders keeps
                // both records.
                if (std::find(known.begin(), known.end(), record) == known.end()) {
                    known.push_back(std::move(record));
                }
            }
        }
    }
    return known;
}

// A record with start 5000 whose pid now shows 9200 belongs to an earlier process and goes. The
// test for 0 is needed since a record holding 0 would otherwise match an ended process.
void dropEnded(std::vector<LaunchRecord>& records)
{
    std::erase_if(records, [](const LaunchRecord& record) {
        const auto startTime = liveStartTime(record.pid);
        return startTime == 0 || startTime != record.startTime;
    });
}

}  // namespace

std::vector<LaunchRecord> parseLaunchRecords(std::string_view text)
{
    std::vector<LaunchRecord> records;
    // The limit counts accepted records; refused lines do not use it up.
    while (!text.empty() && records.size() < mostLaunchRecords) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break;  // a line without its end was cut short
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t first = line.find('\t');
        // A missing first tab carries npos over, so one check covers both. In
        // "812\t5000\t/games/a/" the tabs are at 3 and 8 and the folder starts at 9.
        const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        LaunchRecord record;
        Pid::ValueType pid = 0;
        // The folder takes the rest of the line, so a surplus field brings its tab along and fails
        // the check below.
        record.folder = std::string(line.substr(second + 1));
        if (!readWholeNumber(line.substr(0, first), pid) ||
            !readWholeNumber(line.substr(first + 1, second - first - 1), record.startTime) || record.startTime == 0) {
            continue;
        }
        record.pid = Pid(pid);
        if (writable(record) && record.folder.find('\t') == std::string::npos) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

std::string formatLaunchRecords(const std::vector<LaunchRecord>& records)
{
    std::string text;
    for (const auto& record : records) {
        if (writable(record) && record.startTime != 0 && record.folder.find('\t') == std::string::npos) {
            text += std::to_string(record.pid.value()) + '\t' + std::to_string(record.startTime) + '\t' +
                    record.folder + '\n';
        }
    }
    return text;
}

void keepLaunchRecordsIn(std::function<std::string()> file)
{
    auto& records = store();
    const std::lock_guard lock(records.mutex);
    // The function is later called with the lock held, so it must not call back into the functions
    // here that take the lock.
    records.file = std::move(file);
}

std::vector<LaunchRecord> liveLaunchRecords()
{
    auto& records = store();
    const std::lock_guard lock(records.mutex);
    dropEnded(records.own);
    auto known = knownRecords(records);
    dropEnded(known);
    return known;
}

bool addLaunchRecord(const LaunchRecord& record)
{
    auto& records = store();
    const std::lock_guard lock(records.mutex);
    std::erase_if(records.own, [&record](const LaunchRecord& known) { return known.pid == record.pid; });
    records.own.push_back(record);
    // This can drop the new record as well, when its process has already ended.
    dropEnded(records.own);
    const std::string path = records.file ? records.file() : std::string();
    if (path.empty()) {
        return true;
    }
    auto known = knownRecords(records);
    // The id now names this process alone: an earlier record of it was of another.
    std::erase_if(known,
                  [&record](const LaunchRecord& other) { return other.pid == record.pid && !(other == record); });
    dropEnded(known);
    file_system::ReplacementFile file(path);
    if (!file.isOpen() || !file.write(formatLaunchRecords(known)) || !file.commit(S_IRUSR | S_IWUSR)) {
        Logger::Error("The record of the games the client launched, '{}', could not be written: {}", path,
                      std::strerror(file.error()));
        return false;
    }
    return true;
}

// Takes no lock, so dropEnded can call it while the store is locked. A zombie keeps its table
// entry until it is reaped, hence the separate test; a failed read counts as ended.
std::uint64_t liveStartTime(Pid pid)
{
    try {
        const auto status = proc::readStatus(pid);
        if (!status.isZombie()) {
            return status.startTime;
        }
    } catch (const std::system_error&) {
    }
    return 0;
}

}  // namespace tolvan::process_launching::internals
