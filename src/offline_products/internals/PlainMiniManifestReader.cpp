/*
 * Reads a mini-manifest in one pass and gives up at the first thing outside a narrow JSON form.
 * The cursor keeps the position in the text, the functions for manifest, tasks and members choose
 * by member name what to read next, and the Plain structs collect the results as views into the
 * input. Only when the whole text has been accepted does readPlainMiniManifest copy the views into
 * strings and build the launch actions. A false from any step ends the reading: nothing rewinds
 * the cursor, and what was collected so far is dropped.
 */
#include "offline_products/internals/PlainMiniManifestReader.h"

#include "offline_products/LaunchAction.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tolvan::offline_products::internals {
namespace {

// Deeper values are left to the document reader.
constexpr int plainManifestMaximumDepth = 16;
// At most 18 digits always fit the 64-bit integers the document reader makes of them.
constexpr std::size_t plainManifestMaximumDigits = 18;

// A text member, a flag member and whether it was met, of one play task.
struct PlainTaskText {
    // Points into the text given to readPlainMiniManifest and is valid only as long as that text.
    std::string_view value;
    // Kept apart from the value because an empty text is a legal value and could not show that the
    // member was met.
    bool seen = false;
};
struct PlainTaskFlag {
    bool value = false;
    bool seen = false;
};

// Members that do not occur keep their defaults, an empty text or false, which is also what a null
// gives.
struct PlainTask {
    PlainTaskText type;
    PlainTaskText category;
    PlainTaskText name;
    PlainTaskText path;
    PlainTaskText arguments;
    PlainTaskText workingDir;
    PlainTaskFlag isPrimary;
    PlainTaskFlag isHidden;
    PlainTaskFlag runAsAdmin;
};

// The flag tells a missing number from a written 0; the optional ids are copied to the record only
// when it is set.
struct PlainNumber {
    std::uint64_t value = 0;
    bool seen = false;
};

struct PlainManifest {
    PlainNumber gameId;
    PlainNumber rootGameId;
    PlainNumber buildId;
    PlainTaskText language;
    PlainTaskText name;
    PlainTaskText workingDir;
    PlainTaskText clientId;
    PlainTaskText clientSecret;
    std::vector<PlainTask> playTasks;
    std::vector<PlainTask> supportTasks;
    // An empty array leaves its vector empty too, so only this flag shows that the member was met.
    bool playTasksSeen = false;
    bool supportTasksSeen = false;
};

// A strict JSON cursor that refuses (answers false) whatever falls outside the plain form.
class PlainJsonCursor {
public:
    explicit PlainJsonCursor(std::string_view text) : m_text(text) {}

    void skipSpace()
    {
        while (m_position < m_text.size() && (m_text[m_position] == ' ' || m_text[m_position] == '\t' ||
                                              m_text[m_position] == '\n' || m_text[m_position] == '\r')) {
            ++m_position;
        }
    }

    bool atEnd()
    {
        skipSpace();
        return m_position == m_text.size();
    }

    // Moves past white space even when the answer is false, which does no harm because white space
    // between tokens has no meaning.
    bool peek(char wanted)
    {
        skipSpace();
        return m_position < m_text.size() && m_text[m_position] == wanted;
    }

    bool consume(char wanted)
    {
        if (!peek(wanted)) {
            return false;
        }
        ++m_position;
        return true;
    }

    // A text of printable ASCII characters without escapes.
    bool text(std::string_view& value)
    {
        if (!consume('"')) {
            return false;
        }
        const std::size_t start = m_position;
        while (m_position < m_text.size()) {
            // The cast makes the bounds below compare byte values from 0 to 255, whether or not
            // char is signed.
            const auto character = static_cast<unsigned char>(m_text[m_position]);
            if (character == '"') {
                value = m_text.substr(start, m_position - start);
                ++m_position;
                return true;
            }
            if (character == '\\' || character < 0x20 || character >= 0x7F) {
                return false;
            }
            ++m_position;
        }
        // The input ended before the closing quote.
        return false;
    }

    // A non-negative integer without fraction or exponent.
    bool unsignedInteger(std::uint64_t& value)
    {
        skipSpace();
        return integerDigits(value);
    }

    bool literal(std::string_view word)
    {
        skipSpace();
        // Near the end substr gives a shorter piece, which compares unequal. What follows the word
        // is not checked here: in "truex" the word matches, and the x is then refused where a
        // caller expects a comma or a closing bracket.
        if (m_text.substr(m_position, word.size()) != word) {
            return false;
        }
        m_position += word.size();
        return true;
    }

    // true, false, or null (read as false, as the document reader reads an absent flag).
    bool flag(bool& value, bool& isNull)
    {
        isNull = false;
        if (literal("true")) {
            value = true;
            return true;
        }
        if (literal("false")) {
            value = false;
            return true;
        }
        if (literal("null")) {
            value = false;
            isNull = true;
            return true;
        }
        return false;
    }

    // Any JSON value of the plain form, read only to be passed over.
    bool skipValue(int depth)
    {
        // Each nested object or array adds one, which bounds the recursion for any input: a value
        // at depth 16 is still read, one at 17 is refused.
        if (depth > plainManifestMaximumDepth) {
            return false;
        }
        skipSpace();
        if (m_position == m_text.size()) {
            return false;
        }
        const char first = m_text[m_position];
        if (first == '"') {
            std::string_view ignored;
            return text(ignored);
        }
        if (first == '{') {
            ++m_position;
            // The empty object is handled apart because the loop below needs at least one member.
            // For the same reason a trailing comma is refused: after the comma in {"a":1,} the
            // loop asks for a name and finds the brace.
            if (consume('}')) {
                return true;
            }
            do {
                std::string_view ignored;
                if (!text(ignored) || !consume(':') || !skipValue(depth + 1)) {
                    return false;
                }
            } while (consume(','));
            return consume('}');
        }
        if (first == '[') {
            ++m_position;
            if (consume(']')) {
                return true;
            }
            do {
                if (!skipValue(depth + 1)) {
                    return false;
                }
            } while (consume(','));
            return consume(']');
        }
        if (first == '-' || (first >= '0' && first <= '9')) {
            return number();
        }
        // literal leaves the cursor in place when the word differs, so the three can be tried in
        // turn.
        return literal("true") || literal("false") || literal("null");
    }

private:
    // An integer of at most 18 digits: larger ones, fractions and exponents are converted by the
    // document reader, which may refuse them, so they are left to it.
    bool number()
    {
        // The sign is passed over and no white space is skipped after it, so "-" alone and "- 5"
        // both end with zero digits and are refused.
        if (m_text[m_position] == '-') {
            ++m_position;
        }
        std::uint64_t ignored = 0;
        return integerDigits(ignored);
    }

    // Digits of a non-negative integer without fraction or exponent, where the cursor stands.
    bool integerDigits(std::uint64_t& value)
    {
        const std::size_t start = m_position;
        value = 0;
        while (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9') {
            // A long run of digits can wrap around here, which is well defined for unsigned
            // values. The result is then unused, since the digit count is checked below.
            value = value * 10 + static_cast<std::uint64_t>(m_text[m_position] - '0');
            ++m_position;
        }
        const std::size_t digits = m_position - start;
        // "0" passes, while "007" is refused for its leading zero, as JSON demands. The largest
        // value accepted is 999999999999999999, below the signed 64-bit maximum of about 9.2 *
        // 10^18.
        if (digits == 0 || digits > plainManifestMaximumDigits || (digits > 1 && m_text[start] == '0')) {
            return false;
        }
        // In "12.5" the digits stop at the point, and without this test 12 would be taken for the
        // value. Other characters that cannot follow a number are left for the callers to refuse.
        return m_position == m_text.size() ||
               (m_text[m_position] != '.' && m_text[m_position] != 'e' && m_text[m_position] != 'E');
    }

    std::string_view m_text;
    // Never exceeds the size of the text: it moves only past characters that have been seen.
    // substr relies on this, as it throws for a start beyond the end.
    std::size_t m_position = 0;
};

// A member met twice is left to the document reader, which keeps the last one.
bool plainTaskText(PlainJsonCursor& cursor, PlainTaskText& member, bool nullIsEmpty)
{
    if (member.seen) {
        return false;
    }
    member.seen = true;
    // A null must be tried before the text, which would refuse it for lacking a quote. With
    // nullIsEmpty false that refusal is what is wanted.
    if (nullIsEmpty && cursor.literal("null")) {
        member.value = std::string_view();
        return true;
    }
    return cursor.text(member.value);
}

bool plainTaskFlag(PlainJsonCursor& cursor, PlainTaskFlag& member)
{
    if (member.seen) {
        return false;
    }
    member.seen = true;
    bool isNull = false;
    return cursor.flag(member.value, isNull);
}

bool plainNumber(PlainJsonCursor& cursor, PlainNumber& member)
{
    if (member.seen) {
        return false;
    }
    member.seen = true;
    return cursor.unsignedInteger(member.value);
}

bool plainTaskMember(PlainJsonCursor& cursor, std::string_view key, PlainTask& task)
{
    if (key == "type") {
        return plainTaskText(cursor, task.type, true);
    }
    if (key == "category") {
        return plainTaskText(cursor, task.category, true);
    }
    if (key == "name") {
        return plainTaskText(cursor, task.name, true);
    }
    if (key == "path") {
        return plainTaskText(cursor, task.path, true);
    }
    if (key == "arguments") {
        return plainTaskText(cursor, task.arguments, true);
    }
    if (key == "workingDir") {
        return plainTaskText(cursor, task.workingDir, true);
    }
    if (key == "isPrimary") {
        return plainTaskFlag(cursor, task.isPrimary);
    }
    if (key == "isHidden") {
        return plainTaskFlag(cursor, task.isHidden);
    }
    if (key == "runAsAdmin") {
        return plainTaskFlag(cursor, task.runAsAdmin);
    }
    // Additional paths are expanded against the system's folders: the document reader's work.
    if (key == "additionalPaths") {
        return false;
    }
    // Unknown members are not recorded, so they may repeat. Counting starts at 2 here, which
    // leaves room for 14 further levels.
    return cursor.skipValue(2);
}

bool plainTasks(PlainJsonCursor& cursor, std::vector<PlainTask>& tasks, bool& seen)
{
    if (seen || !cursor.consume('[')) {
        return false;
    }
    // Set before the test for an empty array, so that a second list is refused even after an empty
    // first one.
    seen = true;
    if (cursor.consume(']')) {
        return true;
    }
    do {
        // A new task for each element, so that the flags for members already met start out false.
        PlainTask task;
        if (!cursor.consume('{')) {
            return false;
        }
        // An empty task object is accepted here, but it has no path, so plainLaunchAction refuses
        // it later.
        if (!cursor.consume('}')) {
            do {
                std::string_view key;
                if (!cursor.text(key) || !cursor.consume(':') || !plainTaskMember(cursor, key, task)) {
                    return false;
                }
            } while (cursor.consume(','));
            if (!cursor.consume('}')) {
                return false;
            }
        }
        tasks.push_back(task);
    } while (cursor.consume(','));
    return cursor.consume(']');
}

bool plainManifestMember(PlainJsonCursor& cursor, std::string_view key, PlainManifest& manifest)
{
    if (key == "gameId") {
        return plainNumber(cursor, manifest.gameId);
    }
    if (key == "rootGameId") {
        return plainNumber(cursor, manifest.rootGameId);
    }
    if (key == "buildId") {
        return plainNumber(cursor, manifest.buildId);
    }
    // The document reader cannot turn a null into a text here, so it fails the file.
    if (key == "language") {
        return plainTaskText(cursor, manifest.language, false);
    }
    if (key == "name") {
        return plainTaskText(cursor, manifest.name, false);
    }
    if (key == "workingDir") {
        return plainTaskText(cursor, manifest.workingDir, false);
    }
    if (key == "clientId") {
        return plainTaskText(cursor, manifest.clientId, false);
    }
    if (key == "clientSecret") {
        return plainTaskText(cursor, manifest.clientSecret, false);
    }
    if (key == "playTasks") {
        return plainTasks(cursor, manifest.playTasks, manifest.playTasksSeen);
    }
    if (key == "supportTasks") {
        return plainTasks(cursor, manifest.supportTasks, manifest.supportTasksSeen);
    }
    return cursor.skipValue(1);
}

bool readPlainManifest(std::string_view text, PlainManifest& manifest)
{
    PlainJsonCursor cursor(text);
    if (!cursor.consume('{')) {
        return false;
    }
    if (!cursor.consume('}')) {
        do {
            std::string_view key;
            if (!cursor.text(key) || !cursor.consume(':') || !plainManifestMember(cursor, key, manifest)) {
                return false;
            }
        } while (cursor.consume(','));
        if (!cursor.consume('}')) {
            return false;
        }
    }
    // Only white space may follow the closing brace; a second value after it refuses the whole
    // text.
    return cursor.atEnd();
}

// The file action the document reader makes of the task; false for URL tasks (their support links
// are filtered by a pattern), and for tasks the reader would refuse or warn about.
bool plainLaunchAction(const PlainTask& task, const std::string& productName, std::vector<LaunchAction>& actions)
{
    LaunchType type = LaunchType::Undefined;
    // A type text that makes the conversion throw becomes a refusal, so the exception does not
    // reach the caller.
    try {
        type = launchTypeOfText(std::string(task.type.value));
    } catch (const std::exception&) {
        return false;
    }
    // A task without a name passes only if it is primary: path "a" with an empty name is kept when
    // isPrimary is true and refused otherwise.
    if (type != LaunchType::File || task.path.value.empty() || (task.name.value.empty() && !task.isPrimary.value)) {
        return false;
    }
    actions.emplace_back(type, launchCategoryOfText(std::string(task.category.value)), productName,
                         std::string(task.name.value), std::string(task.path.value), std::string(task.arguments.value),
                         std::string(task.workingDir.value), std::string(), task.isPrimary.value, task.isHidden.value,
                         task.runAsAdmin.value, std::vector<AdditionalPath>());
    return true;
}

}  // namespace

std::optional<MiniManifestLoader::RawMiniManifest> readPlainMiniManifest(std::string_view text)
{
    PlainManifest manifest;
    // gameId is the one member that must be present, so {} is well formed and still gives nothing.
    if (!readPlainManifest(text, manifest) || !manifest.gameId.seen) {
        return std::nullopt;
    }
    MiniManifestLoader::RawMiniManifest raw;
    raw.gameId = fundamentals::ProductId(manifest.gameId.value);
    // Without a root id the field keeps its default and is not set to 0.
    if (manifest.rootGameId.seen) {
        raw.rootGameId = fundamentals::ProductId(manifest.rootGameId.value);
    }
    raw.language = std::string(manifest.language.value);
    // Must be set before the loop below, which passes it to each launch action as the product
    // name.
    raw.name = std::string(manifest.name.value);
    raw.workingDir = std::string(manifest.workingDir.value);
    raw.clientId = std::string(manifest.clientId.value);
    raw.clientSecret = std::string(manifest.clientSecret.value);
    if (manifest.buildId.seen) {
        raw.buildId = manifest.buildId.value;
    }
    // Play tasks go first, and this sets the order of the launch actions. The list holds pointers
    // so that the vectors are not copied.
    for (const auto* tasks : {&manifest.playTasks, &manifest.supportTasks}) {
        for (const PlainTask& task : *tasks) {
            // One refused task drops the whole record, because a record without it would differ
            // from what the document reader makes of the text.
            if (!plainLaunchAction(task, raw.name, raw.launchActions)) {
                return std::nullopt;
            }
        }
    }
    return raw;
}

}  // namespace tolvan::offline_products::internals
