#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::operating_system {

// What keeps the folder from being this user's alone, or nothing: it is a folder (not a link),
// belongs to this user and none else may enter, read or write it. The text names the owner:
// "belongs to user mallory (1001)", "can be entered by other users (mode 0755)", "is a link to …".
fundamentals::Optional<std::string> privateFolderProblem(const std::string& folder);

// What lets another user take away or swap what is made in the folder, or nothing: walked from "/"
// one step at a time as the kernel resolves the path, each step judged by lstat, every folder and
// every link on the way (a link by its own owner, wherever it points: its owner can turn it)
// belongs to this user or to root, and no folder that others may write into lacks the sticky bit,
// which keeps them off entries that are not theirs. The text names the step: "the folder /tmp/x is
// user mallory (1001)'s", "the link /tmp/l is user mallory (1001)'s", "the folder /srv/open is open
// to others' writes", "the folder /a cannot be inspected: …".
fundamentals::Optional<std::string> replaceableFolderProblem(const std::string& folder);

}  // namespace tolvan::operating_system
