#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::user_library::internals {

// The members of a short stored text that is one flat JSON object of strings, booleans and nulls,
// as the cache keeps titles and summaries: read in one pass over the text, without a document.
// Only what reads to the same values as the full JSON parser is taken; anything else (numbers,
// nested values, more than a few members, a repeated or escaped name, escapes of NUL or of
// surrogates, bytes that are not UTF-8, text after the object) gives no result, and the caller
// reads the text with the full parser. Views into the text: it must outlive the object.
class FlatJsonObject {
public:
    enum class Kind { String, True, False, Null };

    struct Member {
        std::string_view name;
        Kind kind = Kind::Null;
        // A string's text between its quotes, escapes still in it.
        std::string_view raw;
        bool escaped = false;
    };

    static std::optional<FlatJsonObject> read(std::string_view text);

    // The member of the name, or null.
    const Member* find(std::string_view name) const;
    // A string member's text with its escapes resolved.
    static std::string text(const Member& member);

private:
    static constexpr std::size_t maximumMembers = 4;

    std::array<Member, maximumMembers> m_members{};
    std::size_t m_count = 0;
};

}  // namespace tolvan::user_library::internals
