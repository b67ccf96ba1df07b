#pragma once

#include <string>

namespace tolvan::browser::internals {

// Whether a frame of that name is one of the frames in which the client's own pages show web
// content ("webContent", "externalWindow", "tolvanAccounts" and the two changelog frames), compared
// ignoring case. A frame without a name is not.
bool isQovFrame(const std::string& frameName);

}  // namespace tolvan::browser::internals
