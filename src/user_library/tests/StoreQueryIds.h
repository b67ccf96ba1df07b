#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::environment_test {

// The product ids a store request names in its query member ("productIds=1,2" or
// "offerIds=in:1,2"), with the separators decoded as the stand-in receives them raw.
inline std::vector<std::string> storeQueryIds(const std::string& rawQuery, const std::string& member)
{
    std::string query = rawQuery;
    for (const auto& [encoded, plain] : {std::pair<std::string, std::string>{"%3A", ":"}, {"%2C", ","}}) {
        for (auto at = query.find(encoded); at != std::string::npos; at = query.find(encoded, at)) {
            query.replace(at, encoded.size(), plain);
        }
    }
    const auto at = query.find(member + "=");
    if (at == std::string::npos) {
        return {};
    }
    const auto begin = at + member.size() + 1;
    const auto end = query.find('&', begin);
    std::string ids = query.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (ids.rfind("in:", 0) == 0) {
        ids = ids.substr(3);
    }
    std::vector<std::string> parts;
    for (std::string::size_type from = 0; from < ids.size();) {
        const auto comma = ids.find(',', from);
        parts.push_back(ids.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        from = comma == std::string::npos ? ids.size() : comma + 1;
    }
    return parts;
}

// The ids joined by commas, as a request lists them.
inline std::string joinedStoreIds(const std::vector<std::string>& ids)
{
    std::string text;
    for (const auto& id : ids) {
        text += (text.empty() ? "" : ",") + id;
    }
    return text;
}

}  // namespace tolvan::user_library::environment_test
