/*
 * Feeds short random strings to the URL, percent, Base64, text and scanner functions and checks
 * relations that must hold for any input, since no exact result is known. Results that are thrown
 * away are computed only for the sanitizers to watch.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/Base64.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Scanner.h"
#include "foundation/Text.h"
#include "foundation/Url.h"

namespace text = fnd::text;

namespace {

// Random byte strings (invalid UTF-8 included) through every parser of
// outside text: under the sanitizers any out-of-bounds read, overflow or
// inconsistency fails the test. The seed is fixed so a failure repeats.
TEST(HostileInput, ParsersStayInBoundsOnRandomBytes) {
    std::mt19937 random(20261212);
    const std::string alphabet = "ab %2F#?:/[]@=&+.\xC3\xA9\xF0\x9F\x98\x80\xFF\x80\r\n0x1";
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) {
            // Odd rounds take any byte value. Even rounds draw from the alphabet, rich in
            // delimiters and UTF-8 pieces, and so get further into the parsers.
            s += round % 2 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        }
        if (auto url = fnd::Url::make(s)) {
            // A string accepted as a URL must come back byte for byte.
            EXPECT_EQ(url->absoluteString(), s);
            (void)url->queryItems();
            (void)url->lastPathComponent();
        }
        (void)fnd::percentDecode(s);
        if (auto bytes = fnd::base64Decode(s)) { EXPECT_LE(bytes->size(), s.size()); }

        std::uint64_t units = text::length(s);
        EXPECT_EQ(units, text::toUtf16(s).size());
        // The cut lies between 0 and units, so the range below may reach past the end and must be
        // clipped: with 10 units and a cut of 7, at most 3 remain.
        std::uint64_t cut = units ? random() % (units + 1) : 0;
        EXPECT_LE(text::length(text::substring(s, fnd::Range(cut, units))), units - cut);
        EXPECT_LE(text::utf8Offset(s, cut), s.size());
        EXPECT_LE(text::characterCount(s), units);
        (void)text::capitalized(s);
        (void)text::findIgnoringCase(s, "a");
        auto phone = text::findPhoneNumber(s);
        if (phone.found()) {
            EXPECT_LE(phone.end(), units);
        }

        fnd::Scanner scanner(s);
        while (!scanner.isAtEnd()) {
            auto before = scanner.location();
            (void)scanner.scanHex();
            (void)scanner.scanUpToString("#");
            (void)scanner.scanString("#");
            // If no scan moved, one unit is stepped over; otherwise the loop would not end.
            if (scanner.location() == before) scanner.setLocation(before + 1);
        }
    }
}

}  // namespace
