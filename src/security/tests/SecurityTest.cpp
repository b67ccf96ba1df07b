#include "error_handling/TracedError.h"
#include "security/ObfuscatedString.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "security/internals/OwnedKey.h"
#include "service_library/ApplicationEnvironment.h"
#include "test_support/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <fstream>

namespace tolvan::security {
namespace {

using error_handling::TracedError;
using ::testing::HasSubstr;

template <typename F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const TracedError& e) {
        return e.message();
    }
    return "<no error>";
}

const std::pair<RsaPrivateKey, RsaPublicKey>& firstPair()
{
    static const auto pair = makeRsaKey(2048);
    return pair;
}

const std::pair<RsaPrivateKey, RsaPublicKey>& secondPair()
{
    static const auto pair = makeRsaKey(2048);
    return pair;
}

TEST(SignatureTest, EncodesInLinesOfSixtyFourCharactersAndDecodesBack)
{
    std::vector<std::uint8_t> bytes(512);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const Signature signature(bytes);
    const std::string& text = signature.encoded();
    ASSERT_EQ(text.size(), 684u + 11u);
    for (std::size_t line = 0; line < 10; ++line) {
        EXPECT_EQ(text[line * 65 + 64], '\n') << "line " << line;
    }
    EXPECT_EQ(text.substr(650, 45).back(), '\n');
    EXPECT_EQ(text.find('\n', 650), 694u);
    EXPECT_EQ(signature.decoded(), bytes);
    EXPECT_NO_THROW(Signature{text});
    EXPECT_EQ(Signature(std::vector<std::uint8_t>{0x41}).encoded(), "QQ==\n");
}

TEST(SignatureTest, TextConstructorChecksTheBase64Form)
{
    struct Row {
        std::string text;
        bool accepted;
    };
    const Row rows[] = {{"a", false},    {"ab==", true},  {"ab==\n", true},  {"ab==\n\n", false},
                        {"ab?c", false}, {"ab=c", false}, {"abc===", false}, {"", false}};
    for (const Row& row : rows) {
        if (row.accepted) {
            EXPECT_NO_THROW(Signature{row.text}) << row.text;
        } else {
            EXPECT_EQ(messageOf([&] { Signature{row.text}; }),
                      "The supplied message '" + row.text + "' contains non-Base-64 encoded characters.")
                << row.text;
        }
    }
}

TEST(SignatureTest, LongTextsAreCheckedWithoutDeepStack)
{
    const std::string body(50'000, 'A');
    EXPECT_NO_THROW(Signature{body + "==\n"});
    const std::string bad = body + "?";
    EXPECT_EQ(messageOf([&] { Signature{bad}; }),
              "The supplied message '" + bad + "' contains non-Base-64 encoded characters.");
}

TEST(SignatureTest, EqualityComparesTheTexts)
{
    const Signature encoded(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(encoded, Signature(std::string("AQID\n")));
    EXPECT_FALSE(encoded == Signature(std::string("AQID")));
    EXPECT_EQ(fmt::format("{}", encoded), "AQID\n");
    EXPECT_EQ(messageOf([] { Signature(std::vector<std::uint8_t>{}); }),
              "The length of a byte buffer cannot be zero for base-64 encoding.");
}

TEST(SigningTest, SignsAndVerifiesWithMatchingKeysOnly)
{
    const auto& [privateKey, publicKey] = firstPair();
    const Signature signature = sign("the message", privateKey);
    EXPECT_EQ(signature.decoded().size(), 256u);
    EXPECT_TRUE(verify(signature, publicKey, "the message"));
    EXPECT_FALSE(verify(signature, publicKey, "another message"));
    EXPECT_FALSE(verify(signature, secondPair().second, "the message"));
    EXPECT_FALSE(verify(sign("another message", privateKey), publicKey, "the message"));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(SigningTest, SignatureThatDecodesToNothingFailsVerification)
{
    EXPECT_THAT(messageOf([] { verify(Signature(std::string("--\n")), firstPair().second, "x"); }),
                HasSubstr("Failed to read BIO data from Base-64 encoded message"));
}

TEST(RsaKeyTest, KeysOfTheWrongKindAreRefused)
{
    const auto& pair = firstPair();
    const auto& privateKey = pair.first;
    const auto& publicKey = pair.second;
    EXPECT_THAT(privateKey.pem(), HasSubstr("-----BEGIN RSA PRIVATE KEY-----"));
    EXPECT_THAT(publicKey.pem(), HasSubstr("-----BEGIN PUBLIC KEY-----"));
    const std::string expected = "Failed to read the key BIO into the RSA object.";
    EXPECT_EQ(messageOf([&] { RsaPublicKey{privateKey.pem()}; }), expected);
    EXPECT_EQ(messageOf([&] { RsaPrivateKey{publicKey.pem()}; }), expected);
    EXPECT_EQ(messageOf([] { RsaPrivateKey{"not a key"}; }), expected);
    const RsaPrivateKey copy = privateKey;
    EXPECT_EQ(copy.pem(), privateKey.pem());
    EXPECT_TRUE(copy.rsa());
}

TEST(RsaKeyTest, WipeKeepsTheLengthWithoutNulCharacters)
{
    std::string empty;
    wipe(empty);
    EXPECT_TRUE(empty.empty());
    std::string secret(300, '\0');
    wipe(secret);
    ASSERT_EQ(secret.size(), 300u);
    for (char c : secret) {
        EXPECT_GE(c, 1);
        EXPECT_LE(c, 127);
    }
}

TEST(RsaKeyTest, AllOpenSslErrorsDrainsTheQueueOldestFirst)
{
    ERR_clear_error();
    ERR_raise(ERR_LIB_PEM, 101);
    ERR_raise(ERR_LIB_RSA, 102);
    const std::string text = internals::allOpenSslErrors();
    const auto separator = text.find(", ");
    ASSERT_NE(separator, std::string::npos);
    EXPECT_EQ(text.find(", ", separator + 2), std::string::npos);
    EXPECT_THAT(text.substr(0, separator), HasSubstr(fmt::format("{:08X}", ERR_PACK(ERR_LIB_PEM, 0, 101))));
    EXPECT_THAT(text.substr(separator + 2), HasSubstr(fmt::format("{:08X}", ERR_PACK(ERR_LIB_RSA, 0, 102))));
    EXPECT_FALSE(text.ends_with(", "));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(ObfuscatedStringTest, DeobfuscatesByKeyPositionAndValue)
{
    const std::uint8_t k0 = 0x5A, k1 = 0x33;
    const ObfuscatedString two({k0, k1}, {{1, 0x141}, {0, 0x22}});
    const std::string text = two.deobfuscate();
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(text[0]), k0 ^ 0 ^ 0x22);
    EXPECT_EQ(static_cast<std::uint8_t>(text[1]), k1 ^ 1 ^ 0x41);
    const ObfuscatedString three({k0, k1}, {{0, 1}, {1, 2}, {2, 3}});
    EXPECT_EQ(static_cast<std::uint8_t>(three.deobfuscate()[2]), k0 ^ 2 ^ 3);
}

TEST(ObfuscatedStringTest, RefusesAnEmptyKeyAndPositionsOutsideTheText)
{
    EXPECT_EQ(messageOf([] { ObfuscatedString({}, {{0, 1}}); }), "The string key cannot be empty.");
    EXPECT_THAT(messageOf([] {
                    ObfuscatedString({1}, {{0, 1}, {2, 1}}).deobfuscate();
                }),
                HasSubstr("position 2 outside its length 2"));
}

TEST(ObfuscatedStringTest, ReadsTheConfigurationForm)
{
    test_support::TemporaryDirectory folder;
    const std::string path = (folder.path() / "key.json").string();
    std::ofstream(path) << R"({"key": "WjM=", "obfuscated": [[1, 321], [0, 34]]})";
    const ObfuscatedString read = ObfuscatedString::readFrom(path);
    EXPECT_EQ(read.key(), (std::vector<std::uint8_t>{0x5A, 0x33}));
    EXPECT_EQ(read.obfuscated(), (std::vector<ObfuscatedString::Pair>{{1, 321}, {0, 34}}));

    std::ofstream(path, std::ios::trunc) << R"({"key": "WjM=", "obfuscated": [[1, 70000]]})";
    EXPECT_THAT(messageOf([&] { ObfuscatedString::readFrom(path); }), HasSubstr("outside 0 to 65535"));
    std::ofstream(path, std::ios::trunc) << R"({"key": "secret-value)";
    const std::string message = messageOf([&] { ObfuscatedString::readFrom(path); });
    EXPECT_THAT(message, HasSubstr("is not a JSON object"));
    EXPECT_THAT(message, ::testing::Not(HasSubstr("secret-value")));
}

TEST(ObfuscatedStringTest, ShippedMessageKeyIsAnRsaPrivateKey)
{
    const std::string text = messageKey().deobfuscate();
    EXPECT_NO_THROW(RsaPrivateKey{text});
    EXPECT_EQ(messageKey().obfuscated().size(), text.size());
}

}  // namespace
}  // namespace tolvan::security
