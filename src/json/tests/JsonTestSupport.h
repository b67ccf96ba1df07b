#pragma once

#include <gtest/gtest.h>

#include <string>

#include "json/Object.h"

namespace tolvan::json::testing_support {

// The object that `text` parses to; a text that does not parse fails the test and gives an empty
// object.
inline Object parsed(const std::string& text)
{
    auto object = Object::parse(text);
    EXPECT_TRUE(object.hasValue()) << text;
    return object.hasValue() ? *object : Object();
}

}  // namespace tolvan::json::testing_support
