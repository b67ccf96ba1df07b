#pragma once

namespace tolvan::fundamentals {

// Whether the process is in the stop it ends with. Work that the stop finds still running past its
// bound may use anything of its owner (threads capture their owner), so while the process goes on
// after a stop (a download paused, a core replaced, a test's teardown) it is waited for; only in the
// process's own last stop is it not, and the process then ends at once instead of destroying what
// that work uses. A program whose process ends with its stop says so once (letTheStopEndTheProcess,
// the client's main); the stop notes its beginning wherever it begins (noteTheStopBegins, from a
// signal handler too). A test's process never lets its stops end it. Nothing clears either; all
// three calls are async-signal-safe.
void letTheStopEndTheProcess() noexcept;
void noteTheStopBegins() noexcept;
bool theProcessEnds() noexcept;

// Ends the process at once, without destroying anything: what the client stores is written in
// transactions or in files replaced whole, so what was written stays and what was under way is
// taken up by the next start. `line` goes to the standard output first.
[[noreturn]] void endTheProcessAtOnce(const char* line) noexcept;

}  // namespace tolvan::fundamentals
