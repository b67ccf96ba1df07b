#pragma once

#include <string_view>

// The readers of the settings files: each input is the content of one file, which the reader
// writes to the file's place in the isolated folders before reading it as the client does.
namespace tolvan::fuzzing {

// The per-user "config.json": every key of the file read as each value type it may have; a value
// read is written back and reads back equal.
void readUserSettings(std::string_view payload);
// The machine-wide "config.json", with its maps and the legacy settings store kept in it.
void readMachineSettings(std::string_view payload);
// "environment.json": the environment record and its settings.
void readEnvironmentSettings(std::string_view payload);
// "selfupdate.json": the records of every component it names, written back and read again.
void readSelfUpdateSettings(std::string_view payload);
// The legacy "ProductsSettings.json".
void readProductsSettings(std::string_view payload);

}  // namespace tolvan::fuzzing
