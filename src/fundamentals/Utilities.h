#pragma once

#include <cstdint>
#include <string>

class QString;

namespace tolvan::fundamentals::utilities {

// base joined with path into a web address; "http://" is put in front when base has no scheme.
std::string AppendUrlString(const std::string& base, const std::string& path);

// A fixed 64-bit hash of the text: the same in every process and on every run.
std::uint64_t Hash64bit(const char* text);

// The file URL of the path ("file:///..."), backslashes read as separators.
std::string ConvertFilePathToUrl(const std::string& path);

// No separate updater process runs beside the client on this platform.
bool CheckIfOtherUpdaterIsRunning();

// True when a process of the current user runs the client executable (this process included
// when it is the client).
bool CheckIfTolvanClientIsRunning();

// Hands an http or https address to the desktop's default handler; true when the handler was
// started. Any other text, or an address that does not parse, gives false.
bool LoadExternalUrl(const std::string& url);

}  // namespace tolvan::fundamentals::utilities

namespace tolvan::fundamentals {

// A new random UUID: 36 lower-case characters in the groups 8-4-4-4-12, without braces.
QString generateUuid();

// Copies for interfaces that take ownership of C strings; the caller releases them with delete[].
void copyString(const char* source, char*& destination);
void copyStringArray(int count, const char* const* source, int size, char**& destination);

}  // namespace tolvan::fundamentals
