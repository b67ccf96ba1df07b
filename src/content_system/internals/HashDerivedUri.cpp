/*
 * Builds and takes apart paths in which a hash follows two folders cut from its own start, so that
 * the hash alone tells where its object lies. Parsing undoes the building: it checks the two
 * folders against the last segment and returns what stands above them together with the hash.
 */
#include "content_system/internals/HashDerivedUri.h"

#include "error_handling/TracedError.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <vector>

namespace tolvan::content_system::internals {

namespace {

void checkHashLength(const std::string& hash)
{
    // Each of the two folders takes two characters; "abc" would leave only "c" for the second.
    if (hash.size() < 4) {
        throw error_handling::TracedError("Hash " + hash + " is too short to create uri");
    }
}

template <typename Iterator>
std::string pathFromSegments(Iterator first, Iterator last)
{
    std::string path;
    // The slash follows each segment, so "store" and "ab" give "store/ab/", and an empty range
    // gives an empty path.
    for (; first != last; ++first) {
        path += *first;
        path += '/';
    }
    return path;
}

}  // namespace

std::string createHashDerivedUri(const std::string& hash)
{
    checkHashLength(hash);
    return hash.substr(0, 2) + "/" + hash.substr(2, 2) + "/" + hash;
}

std::string createHashDerivedUri(const std::string& base, const std::string& hash)
{
    checkHashLength(hash);
    try {
        Poco::URI uri(base);
        std::vector<std::string> segments;
        // Splitting drops the slashes, so a trailing slash on the base doesn't change the result.
        uri.getPathSegments(segments);
        segments.push_back(hash.substr(0, 2));
        segments.push_back(hash.substr(2, 2));
        uri.setPath(pathFromSegments(segments.begin(), segments.end()) + hash);
        uri.setRawQuery("");
        return uri.toString();
    } catch (const Poco::Exception& error) {
        throw error_handling::TracedError("Error while creating hash-derived uri from " + base + " and " + hash, error);
    }
}

std::pair<std::string, std::string> parseHashDerivedUri(const std::string& uri)
{
    try {
        Poco::URI parsed(uri);
        std::vector<std::string> segments;
        parsed.getPathSegments(segments);
        if (segments.size() < 3) {
            throw error_handling::TracedError("Too few segments in hash-derived uri " + uri);
        }
        const std::string hash = segments.back();
        const std::string& first = segments[segments.size() - 3];
        const std::string& second = segments[segments.size() - 2];
        // The length is tested first, as substr(2, 2) throws for a hash of fewer than two
        // characters.
        if (hash.size() < 4 || first != hash.substr(0, 2) || second != hash.substr(2, 2)) {
            throw error_handling::TracedError("Hash segments don't match hash " + hash + " in uri " + uri);
        }
        // For store/ab/cd/abcdef the path left is "store/".
        parsed.setPath(pathFromSegments(segments.begin(), segments.end() - 3));
        parsed.setRawQuery("");
        return {parsed.toString(), hash};
    } catch (const Poco::Exception& error) {
        throw error_handling::TracedError("Error while parsing hash-derived uri " + uri, error);
    }
}

}  // namespace tolvan::content_system::internals
