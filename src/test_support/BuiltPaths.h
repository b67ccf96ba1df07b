#pragma once

#include <string>

namespace tolvan::test_support {

// The path of a built program or a source folder a test uses, given relative to the folder of
// the running test program (as tolvan_built_paths in cmake/Layers.cmake defines it): the same text
// in every clone, so that the compiler cache serves one clone's test sources to another.
std::string builtPath(const char* relativeToTheProgram);

}  // namespace tolvan::test_support
