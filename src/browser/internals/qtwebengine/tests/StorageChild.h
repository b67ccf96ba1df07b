#pragma once

#include <string>

namespace tolvan::browser::internals::qtwebengine::testing_support {

// One run of the storage case's child: "write" stores a value in a page's local storage of a
// common profile of the children's own (the test process holds its own profile's folder locked), "read" prints what the
// page finds ("stored=<value>") on standard output.
int runStorageChild(const std::string& mode);

}  // namespace tolvan::browser::internals::qtwebengine::testing_support
