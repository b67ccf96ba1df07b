/*
 * Runs readRefreshTokenFrom against a table of file system sources and against a pipe that takes
 * the place of standard input. For a table row, the row's make function builds one object in a
 * fresh temporary folder and returns its path; the shared test body then reads it and compares the
 * token and the refusal. The pipe test feeds text straight to the descriptor argument, which the
 * table test sets to -1. The row that gives a file away needs root.
 */
#include "commandline_tolvan/RefreshTokenSource.h"

#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tolvan::commandline_tolvan {
namespace {

namespace fs = std::filesystem;

// Another local user (the tests run as root, which may give files away).
constexpr uid_t tokenSourceOtherUser = 1001;

// Writes the file before narrowing its mode, since a mode without the write bit could stop an
// ordinary user from filling it.
fs::path tokenFile(const fs::path& path, const std::string& text, fs::perms mode)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file.
    std::ofstream(path) << text;
    // Replacing sets exactly these bits whatever the umask left, so a refusal can be expected to
    // quote the mode.
    fs::permissions(path, mode, fs::perm_options::replace);
    return path;
}

// In each row just one of token and refusal is filled: an empty token expects none to be read, an
// empty refusal expects success.
struct TokenSourceRow {
    // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    // Makes what the option names in the case's own folder; the name.
    std::function<std::string(const fs::path&)> make;
    // The token read, or a part of the refusal.
    std::string token;
    std::string refusal;
};

class RefreshTokenSourceTest : public testing::TestWithParam<TokenSourceRow> {};

TEST_P(RefreshTokenSourceTest, OnlyAFileOfTheUsersOwnThatNobodyElseCanReadGivesTheToken)
{
    const test_support::TemporaryDirectory folder;
    const std::string source = GetParam().make(folder.path());
    const auto read = readRefreshTokenFrom(source, -1);
    // The "(none)" text tells a missing token from one that is present but empty, so the
    // whitespace-only file must give no token at all.
    EXPECT_EQ(read.token.valueOr("(none)"), GetParam().token.empty() ? "(none)" : GetParam().token) << read.refusal;
    EXPECT_EQ(read.refusal.empty(), GetParam().refusal.empty()) << read.refusal;
    // Searching for an empty text succeeds at position 0, so for the successful row the comparison
    // above is the one that counts.
    EXPECT_NE(read.refusal.find(GetParam().refusal), std::string::npos) << read.refusal;
    // A refusal never shows what the file holds.
    EXPECT_EQ(read.refusal.find("secret-token"), std::string::npos) << read.refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RefreshTokenSourceTest,
    testing::Values(
        TokenSourceRow{"APrivateFile",
                       [](const fs::path& folder) {
                           // The space and the newline around the text must be gone from the token
                           // that is read.
                           return tokenFile(folder / "token", " secret-token\n", fs::perms::owner_read).string();
                       },
                       "secret-token", ""},
        TokenSourceRow{"AFileOthersMayRead",
                       [](const fs::path& folder) {
                           // The bits add up to 0400 + 0200 + 0004 = 0604, the mode quoted in the
                           // expected refusal.
                           return tokenFile(folder / "token", "secret-token",
                                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read)
                               .string();
                       },
                       "", "can be read or written by other users (mode 0604)"},
        TokenSourceRow{"AFileOfAnotherUser",
                       [](const fs::path& folder) {
                           // Mode 0400 shuts out other users, which leaves the owner as the only
                           // ground for refusal.
                           const fs::path path = tokenFile(folder / "token", "secret-token", fs::perms::owner_read);
                           EXPECT_EQ(::chown(path.c_str(), tokenSourceOtherUser, tokenSourceOtherUser), 0)
                               << "the test runs as root";
                           return path.string();
                       },
                       "", "belongs to another user (uid 1001)"},
        // A link is its owner's to turn, wherever it points now: even to a private file.
        TokenSourceRow{"ALinkToAPrivateFile",
                       [](const fs::path& folder) {
                           tokenFile(folder / "token", "secret-token", fs::perms::owner_read);
                           fs::create_symlink(folder / "token", folder / "link");
                           return (folder / "link").string();
                       },
                       "", "is a link"},
        TokenSourceRow{"AFolder",
                       [](const fs::path& folder) {
                           fs::create_directory(folder / "token");
                           // Mode 0700 keeps the folder private, so the refusal must come from its
                           // type.
                           fs::permissions(folder / "token", fs::perms::owner_all, fs::perm_options::replace);
                           return (folder / "token").string();
                       },
                       "", "is not a regular file"},
        TokenSourceRow{"AFifo",
                       [](const fs::path& folder) {
                           // A plain blocking open for reading would wait here for a writer that
                           // never comes, so this row also needs the reader to return without one.
                           EXPECT_EQ(::mkfifo((folder / "token").c_str(), 0600), 0);
                           return (folder / "token").string();
                       },
                       "", "is not a regular file"},
        TokenSourceRow{"AMissingFile", [](const fs::path& folder) { return (folder / "missing").string(); }, "",
                       "cannot be opened: No such file or directory"},
        TokenSourceRow{
            "AnEmptyFile",
            [](const fs::path& folder) { return tokenFile(folder / "token", " \n", fs::perms::owner_read).string(); },
            "", "holds no refresh token"},
        TokenSourceRow{
            "AFileLargerThanAnyToken",
            [](const fs::path& folder) {
                // 70 * 1024 is 71680 bytes, above the limit of 65536.
                return tokenFile(folder / "token", std::string(70 * 1024, 'a'), fs::perms::owner_read).string();
            },
            "", "holds more than 65536 bytes"}),
    [](const testing::TestParamInfo<TokenSourceRow>& info) { return std::string(info.param.name); });

TEST(RefreshTokenSourceTest, TheStandardInputGivesTheTokenToItsEnd)
{
    for (const auto& [written, token] :
         {std::pair<std::string, std::string>{"secret-token\n", "secret-token"}, {"", ""}, {"\n\n", ""}}) {
        std::array<int, 2> pipe{};
        ASSERT_EQ(::pipe(pipe.data()), 0);
        // The whole text is written before anything reads it, which works because a pipe's buffer
        // holds these few bytes. The write end is closed next, as a reader that goes on to the end
        // would otherwise wait forever.
        ASSERT_EQ(::write(pipe[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
        ::close(pipe[1]);
        const auto read = readRefreshTokenFrom(refreshTokenFromStandardInput, pipe[0]);
        ::close(pipe[0]);
        EXPECT_EQ(read.token.valueOr(""), token) << written;
        // An absent and an empty token look alike in the line above; here the inputs without a
        // token must also bring a refusal.
        EXPECT_EQ(read.refusal.empty(), !token.empty()) << read.refusal;
    }
}

}  // namespace
}  // namespace tolvan::commandline_tolvan
