/*
 * Checks the text and byte codecs (MD5, CRC-32, Base64, percent encoding and UUIDs) against fixed
 * expected results. The tests are independent of one another, except that the UUID test replaces a
 * shared generator and has to put the default back.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "foundation/Base64.h"
#include "foundation/Crc32.h"
#include "foundation/Md5.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Uuid.h"

namespace {

// Copies the bytes into a Data, so that the same input can go through the overloads for raw bytes.
fnd::Data bytesOf(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

TEST(Md5, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(fnd::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(fnd::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(fnd::md5Hex(bytesOf("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Crc32, KnownValueAndChainingThroughTheRunningTotal) {
    EXPECT_EQ(fnd::crc32("123456789"), 0xCBF43926u);
    // The result for the first part is passed in as the start of the second, so "1234" followed by
    // "56789" must equal "123456789" in one go.
    std::uint64_t running = fnd::crc32("1234");
    running = fnd::crc32(bytesOf("56789"), running);
    EXPECT_EQ(running, 0xCBF43926u);
    // Empty input hands the running total back unchanged.
    EXPECT_EQ(fnd::crc32("", 0xCBF43926u), 0xCBF43926u);
}

TEST(Base64, EncodesWithPadding) {
    // The lengths run through the remainders modulo 3: one byte left over gives two padding signs,
    // two give one, none gives none. The last row needs the / sign of the alphabet.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
    };
    for (auto [plain, encoded] : cases) {
        EXPECT_EQ(fnd::base64Encode(std::string(plain)), encoded) << plain;
        auto back = fnd::base64Decode(encoded);
        ASSERT_TRUE(back) << encoded;
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
}

TEST(Base64, BreaksLinesWithCrLfAtTheGivenLength) {
    // 100 bytes make 34 groups of three, the last one padded, and 34 x 4 = 136.
    fnd::Data zeros(100, 0);  // 136 characters when encoded
    std::string one = fnd::base64Encode(zeros, 0);
    ASSERT_EQ(one.size(), 136u);
    EXPECT_EQ(one.find('\r'), std::string::npos);

    std::string at64 = fnd::base64Encode(zeros, 64);
    // 136 characters split into 64 + 64 + 8, with breaks only between lines.
    EXPECT_EQ(at64, one.substr(0, 64) + "\r\n" + one.substr(64, 64) + "\r\n" + one.substr(128));
    std::string at76 = fnd::base64Encode(zeros, 76);
    EXPECT_EQ(at76, one.substr(0, 76) + "\r\n" + one.substr(76));

    // Exactly one full line: no line break at the end.
    EXPECT_EQ(fnd::base64Encode(fnd::Data(48, 0), 64).size(), 64u);

    auto back = fnd::base64Decode(at64);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, zeros);
}

TEST(Base64, DecodingSkipsForeignCharactersAndRefusesBrokenInput) {
    auto skipped = fnd::base64Decode(" Zm9v\r\nYm Fy!");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(std::string(skipped->begin(), skipped->end()), "foobar");
    EXPECT_FALSE(fnd::base64Decode("Zm9vY"));      // a lone trailing character
    EXPECT_FALSE(fnd::base64Decode("Zg==Zm9v"));   // data after the padding
    // Three characters carry 18 bits, enough for two bytes, so missing padding is accepted.
    auto unpadded = fnd::base64Decode("Zm8");
    ASSERT_TRUE(unpadded);
    EXPECT_EQ(std::string(unpadded->begin(), unpadded->end()), "fo");
}

TEST(PercentEncoding, FormEncodingKeepsUnreservedAndTurnsBlankIntoPlus) {
    EXPECT_EQ(fnd::urlEncodeForm("a b&c=d/\xC3\xA9~-._*"), "a+b%26c%3Dd%2F%C3%A9~-._%2A");
    EXPECT_EQ(fnd::urlEncodeForm(""), "");
}

TEST(PercentEncoding, EscapeLeavesUrlCharactersUnlessListedAsExtra) {
    // The equals sign is not in this list, so x=1 stays as it is. A percent sign is escaped only
    // when listed, as the two "100%" rows show.
    const char* kExtra = "!*'();:@&+$,/?%#[]";
    struct Case {
        const char* text;
        const char* extra;
        const char* expected;
    } cases[] = {
        {"a b/\xC3\xBC?x=1", "", "a%20b/%C3%BC?x=1"},
        {"a b?x=1&y=[2]", kExtra, "a%20b%3Fx=1%26y=%5B2%5D"},
        {"100%", kExtra, "100%25"},
        {"100%", "", "100%"},
        {"\"<>{}|\\^`", "", "%22%3C%3E%7B%7D%7C%5C%5E%60"},
    };
    for (const auto& c : cases) EXPECT_EQ(fnd::percentEscape(c.text, c.extra), c.expected) << c.text;
}

TEST(PercentEncoding, DecodeRefusesMalformedEscapesAndInvalidUtf8) {
    // The plus sign stays a plus, so this does not undo urlEncodeForm's blanks. The "?" fallback
    // turns a refusal into a plain mismatch.
    EXPECT_EQ(fnd::percentDecode("a%20b%C3%A9+c").value_or("?"), "a b\xC3\xA9+c");
    EXPECT_EQ(fnd::percentDecode("plain").value_or("?"), "plain");
    // The last two are well-formed escapes, but their bytes are not valid UTF-8.
    for (const char* bad : {"%", "%2", "a%zz", "%FF", "%C3"}) EXPECT_FALSE(fnd::percentDecode(bad)) << bad;
}

TEST(Uuid, UpperCaseRandomAndReplaceable) {
    std::string a = fnd::Uuid::make(), b = fnd::Uuid::make();
    // The fixed 4 and the [89AB] are the version and variant marks of a random UUID.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);

    int n = 0;
    fnd::Uuid::setGenerator([&n] { return "ID-" + std::to_string(++n); });
    EXPECT_EQ(fnd::Uuid::make(), "ID-1");
    EXPECT_EQ(fnd::Uuid::make(), "ID-2");
    // The generator refers to the local n and would outlast it; null brings the random one back.
    fnd::Uuid::setGenerator(nullptr);
    EXPECT_TRUE(std::regex_match(fnd::Uuid::make(), form));
}

}  // namespace
