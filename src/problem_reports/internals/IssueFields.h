#pragma once

#include "fundamentals/Optional.h"

#include <Poco/JSON/Object.h>

#include <string>

namespace tolvan::problem_reports::internals {

// Sets the record's own object under the key when the record is present.
template <typename Issue>
void addIssueWhenPresent(Poco::JSON::Object& data, const std::string& key, const fundamentals::Optional<Issue>& issue)
{
    if (issue.hasValue()) {
        Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
        issue->fillReportData(*object);
        data.set(key, object);
    }
}

// The text of a present value or record (through its toString), nothing for an absent one.
template <typename Value>
fundamentals::Optional<std::string> optionalText(const fundamentals::Optional<Value>& value)
{
    if (!value.hasValue()) {
        return fundamentals::nullOpt;
    }
    if constexpr (requires { value->str(); }) {
        return value->str();
    } else {
        return toString(*value);
    }
}

}  // namespace tolvan::problem_reports::internals
