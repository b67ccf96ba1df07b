#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The page-driving channel: a local stream socket through which a program of the same user
// evaluates scripts in the client's pages and takes pictures of them, as the project's own run
// command and its tests do. It is on only where the client's start names the socket's path in
// `pageDrivingSocketVariable`, in a folder that no other user can enter; every connection of
// another user is refused whatever the folder's mode. Unlike the engine's debugger it opens no
// network port.
//
// Each request is one line of JSON, each answer one line:
//   {"page": "/main.html", "action": "evaluate", "script": "<script>"}
//     -> {"found": true, "value": "<the script's value as JSON text>"} or {"found": true, "error": "<text>"}
//   {"page": "/main.html", "action": "screenshot"} -> {"found": true, "png": "<base64>"}
//   {"page": "/main.html", "action": "resize", "width": 800, "height": 600} -> {"found": true, "resized": true}
// "page" is the end of the page's address; {"found": false} when no page's address ends so. A line
// that is not such a request is answered {"refused": "<why>"} and ends the connection.
namespace tolvan::browser::internals::engine {

inline constexpr const char* pageDrivingSocketVariable = "TOLVAN_PAGE_DRIVING_SOCKET";
// No request of the project's own is near this: a longer line ends its connection.
inline constexpr std::size_t pageDrivingLineLimit = 1024 * 1024;

struct PageDrivingRequest {
    enum class Action { Evaluate, Screenshot, Resize };
    Action action = Action::Evaluate;
    std::string page;
    std::string script;
    int width = 0;
    int height = 0;
};

// The request of one line (without its line feed); empty with `why` set when it is none: not a
// JSON object, an unknown action, a page that is empty or longer than 4 KiB, a script missing or
// not a text, a size that is not a whole number from 1 to 16384.
std::optional<PageDrivingRequest> pageDrivingRequestFromLine(const std::string& line, std::string& why);

// The script the page runs for an evaluation: the request's script in the page's global scope,
// giving a JSON text {"value": "<its value as JSON>"} or {"error": "<what it threw>"}.
std::string pageDrivingEvaluation(const std::string& script);

// The answer lines.
std::string pageDrivingNotFound();
std::string pageDrivingRefusal(const std::string& why);
// What the page gave for an evaluation (the text of `pageDrivingEvaluation`), as the answer line;
// anything else (the page went away or navigated before the script ran) is an error answer.
std::string pageDrivingEvaluated(const std::optional<std::string>& pageResult);
std::string pageDrivingScreenshot(const std::string& pngBytes);
std::string pageDrivingResized(bool resized);

// Whether the folder is a real folder (not a link) of the current user that no one else may enter
// or read; `why` says what it is otherwise.
bool pageDrivingFolderPrivate(const std::string& folder, std::string& why);

}  // namespace tolvan::browser::internals::engine
