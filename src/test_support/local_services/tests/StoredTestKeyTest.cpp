/*
 * Checks when storedTestKey hands out a key pair again and when it makes a new one. The folder of
 * stored keys is named through an environment variable, which StoredKeysFolder sets or clears for
 * one case and then restores. Keys are compared by their PEM text, and signsForTheOther shows that
 * the two halves of a pair belong together.
 */
#include "security/Signing.h"
#include "test_support/SigningKeys.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tolvan::test_support {
namespace {

// Names the folder of stored keys for the case, and puts back what the run named.
class StoredKeysFolder {
public:
    explicit StoredKeysFolder(const std::optional<std::string>& folder)
    {
        // The value is copied at once, since the pointer from getenv may not survive the setenv
        // below. A variable set to an empty text stays distinct from one not set, so each is
        // restored as it was.
        if (const char* before = std::getenv(testKeysVariable)) {
            m_before = before;
        }
        if (folder) {
            ::setenv(testKeysVariable, folder->c_str(), 1);
        } else {
            ::unsetenv(testKeysVariable);
        }
    }
    ~StoredKeysFolder()
    {
        if (m_before) {
            ::setenv(testKeysVariable, m_before->c_str(), 1);
        } else {
            ::unsetenv(testKeysVariable);
        }
    }
    StoredKeysFolder(const StoredKeysFolder&) = delete;
    StoredKeysFolder& operator=(const StoredKeysFolder&) = delete;

private:
    std::optional<std::string> m_before;
};

bool signsForTheOther(const std::pair<security::RsaPrivateKey, security::RsaPublicKey>& keys)
{
    return security::verify(security::sign("build", keys.first), keys.second, "build");
}

TEST(StoredTestKeyTest, AStoredKeyIsMadeOnceAndWhatIsNotAWholePairIsMadeAgain)
{
    const TemporaryDirectory directory;
    // The case does not create this folder itself, so the first request for a key has to work
    // without it.
    const auto folder = directory / "keys";
    const StoredKeysFolder named(folder.string());

    const auto first = storedTestKey("signing-0");
    EXPECT_TRUE(signsForTheOther(first));
    struct stat status {};
    ASSERT_EQ(::stat((folder / "signing-0.pem").c_str(), &status), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone,
    // as the file holds a private key.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(storedTestKey("signing-0").first.pem(), first.first.pem());
    EXPECT_NE(storedTestKey("signing-1").first.pem(), first.first.pem());

    // | the stored file                       | the key                      |
    // | a whole pair                          | the stored one (above)       |
    // | empty, cut short, the private key only | made anew, stored in place   |
    const std::string whole = first.first.pem() + first.second.pem();
    // Each round damages the file with text from the first pair. Even the complete private key
    // without its public half must lead to a new key, not to a repair of the old one.
    for (const std::string& damaged : {std::string(), whole.substr(0, whole.size() / 2), first.first.pem()}) {
        // The unnamed stream closes at the end of this statement, so the damaged text is on file
        // before the next request reads it.
        std::ofstream(folder / "signing-0.pem", std::ios::trunc) << damaged;
        const auto made = storedTestKey("signing-0");
        EXPECT_NE(made.first.pem(), first.first.pem());
        EXPECT_TRUE(signsForTheOther(made));
        // A second request returns the same key, which shows that the new pair replaced the
        // damaged file.
        EXPECT_EQ(storedTestKey("signing-0").first.pem(), made.first.pem());
    }
}

TEST(StoredTestKeyTest, WithoutAFolderNamedEachKeyIsMadeAnew)
{
    const StoredKeysFolder unnamed(std::nullopt);
    const auto first = storedTestKey("signing-0");
    EXPECT_TRUE(signsForTheOther(first));
    EXPECT_NE(storedTestKey("signing-0").first.pem(), first.first.pem());
}

}  // namespace
}  // namespace tolvan::test_support
