#include "product_management_legacy/index/IndexAccessError.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/legacy/VersionTable.h"

#include <Poco/Data/Session.h>

#include <array>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::product_management_legacy::index {

using service_library::Logger;

namespace {

// Whether the file begins with SQLite's header: a file without it cannot be emptied in place.
bool holdsSqliteHeader(const std::string& path)
{
    static constexpr char header[] = "SQLite format 3";
    std::array<char, sizeof(header)> start{};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(start.data(), start.size())) {
        return false;
    }
    return std::string(start.data(), sizeof(header) - 1) == header && start.back() == '\0';
}

std::vector<ProductIndexEntry> readIndexOfFormat(Poco::Data::Session& session, unsigned format)
{
    switch (format) {
    case 4:
        return internals::deserializeV4Index(session);
    case 5:
        return internals::deserializeV5Index(session);
    case 6:
        return internals::deserializeV6Index(session);
    case 7:
        return internals::deserializeV7Index(session);
    case 8:
    case 9:
        return internals::deserializeV8Index(session);
    default:
        throw IndexAccessError("Unrecognised index format " + std::to_string(format));
    }
}

void createEmptyIndex(Poco::Data::Session& session)
{
    internals::dropCreate(session);
    internals::stampIndexFormat(session, currentIndexFormat);
}

// Empties the index and stamps the current format. A file that is not an SQLite database cannot
// be emptied in place; it is replaced by a new, empty one, so that the next start reads it
// instead of failing on it again.
void wipeIndex(ProductIndexSession& index)
{
    try {
        createEmptyIndex(index.session());
    } catch (const IndexAccessError& error) {
        const std::string path = indexDatabasePathFileName();
        if (holdsSqliteHeader(path)) {
            throw;
        }
        Logger::Warning("The index is not an SQLite database ({}); replacing it with an empty one", error.message());
        index.replaceWithEmptyFile();
        createEmptyIndex(index.session());
    }
}

}  // namespace

void createOrUpgradeIndexDbIfNeeded()
{
    const bool existed = indexDataBaseExists();
    ProductIndexSession index;
    Poco::Data::Session& session = index.session();
    if (!existed) {
        Logger::Info("Creating empty index in format {}", currentIndexFormat);
        createEmptyIndex(session);
        return;
    }
    try {
        const fundamentals::Optional<unsigned> format = sql_fundamentals::legacy::fetchVersionPoco(session);
        if (!format) {
            throw IndexAccessError("Index format is not specified!");
        }
        if (*format == currentIndexFormat) {
            return;
        }
        Logger::Info("Initializing index conversion from {} to {}", *format, currentIndexFormat);
        const std::vector<ProductIndexEntry> entries = readIndexOfFormat(session, *format);
        internals::serializeIndexDuringInitialization(session, entries);
        internals::stampIndexFormat(session, currentIndexFormat);
        Logger::Info("Index conversion from {} to {} complete", *format, currentIndexFormat);
    } catch (const std::exception& error) {
        Logger::Error("Index integrity check failed with exception {}; wiping and creating empty index in format {}",
                      error.what(), currentIndexFormat);
        wipeIndex(index);
    }
}

}  // namespace tolvan::product_management_legacy::index
