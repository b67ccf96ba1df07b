#pragma once

// Header only: JSON texts from outside that cost far more as a document than as text, for the
// tables of tests that hold every reader of outside text to its bounds.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::test_support {

// One hostile text: a name for the row, what makes the text (made when a case runs, so that the
// rows hold no text), and the words of the bound a reader with the answer bounds or the manifest
// bounds of the client refuses it at.
struct HostileJson {
    std::string name;
    std::function<std::string()> text;
    std::string answerBound;
    std::string manifestBound;
};

// `{"version":2,"depot":{"items":[` + the elements + `]}}`: the shape of a depot manifest, so
// that a reader that counts only objects sees three.
inline std::string depotShapedList(std::size_t count, const std::string& element)
{
    std::string text = R"({"version":2,"depot":{"items":[)";
    text.reserve(text.size() + count * (element.size() + 1) + 4);
    for (std::size_t index = 0; index < count; ++index) {
        if (index != 0) {
            text += ',';
        }
        text += element;
    }
    return text + "]}}";
}

inline std::string manyMembers(std::size_t count)
{
    std::string members = R"({"version":2,"depot":{"items":{)";
    members.reserve(members.size() + count * 6 + 4);
    for (std::size_t index = 0; index < count; ++index) {
        members += index == 0 ? R"("":0)" : R"(,"":0)";
    }
    return members + "}}}";
}

inline std::vector<HostileJson> hostileJsonTexts()
{
    return {
        {"millions_of_values", [] { return depotShapedList(5'000'000, "0"); }, "2000000 values", "4000000 values"},
        {"millions_of_lists", [] { return depotShapedList(5'000'000, "[]"); }, "268435456 bytes its document may take",
         "4000000 values"},
        {"millions_of_members", [] { return manyMembers(5'000'000); }, "2000000 values", "4000000 values"},
        {"objects_within_the_value_bound", [] { return depotShapedList(1'500'000, "{}"); },
         "268435456 bytes its document may take", "1000000 entries"},
        {"deep_nesting", [] { return std::string(200'000, '[') + std::string(200'000, ']'); }, "64 levels of nesting",
         "64 levels of nesting"},
        {"long_string",
         [] { return R"({"version":2,"depot":{"name":")" + std::string(8 * 1024 * 1024, 's') + R"("}})"; },
         "4194304 bytes in one string", "1048576 bytes in one string"},
    };
}

}  // namespace tolvan::test_support
