/*
 * Calls text, number, validation and image functions by name through the shared function manager
 * and compares each answer with an exact expected value. Most tests are tables of function name,
 * argument and expected result, walked by one loop. The fixture pins the en_US locale, on which
 * the money, percent and spelled-out expectations rest, and two tests change a locale for part of
 * their run to see what follows it. The last tests bound the time of a check on long texts and
 * send a small drawn image to Base64 and back.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/Pin.h"
#include "support/BoundedRun.h"
#include "statements/TQMFunctionManager.h"
#include "statements/functions/TQMImageObject.h"
#include "statements/functions/TQMNumberTextFunctions.h"

namespace {

// Going through the manager means a row also fails when its name is not bound to the right
// function, which a direct call would not show.
fnd::Value numberTextCall(const std::string& name, const fnd::Value& argument) {
    return tq::TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(name, argument);
}

class NumberTextFunctionsTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so the pin is taken afresh every time
    // and no test depends on the order they run in.
    fnd::testing::LocalePin locale{"en_US"};
};

TEST_F(NumberTextFunctionsTest, MoneyNumbersAndWords) {
    struct Case {
        const char* function;
        fnd::Value argument;
        fnd::Value expected;
    };
    // An empty string, listed separately from fnd::Value(), which holds no text at all. Rows use
    // one or the other on purpose.
    const fnd::Value empty{std::string()};
    // Rounding works on the stored double, with ties going to the even digit: 0.125 and 0.375 are
    // exact ties and give 0.12 and 0.38, while 12.345 is stored slightly above the tie and gives
    // $12.35. toCurrency tests for zero before it rounds, so 0 gives an empty text but 0.004 gives
    // $0.00. The type of the argument matters too: noneIfEmpty replaces the number 0 but keeps the
    // text "0". yesOrNo answers "NO" in capitals for a missing value and "No" for zero.
    const std::vector<Case> cases = {
        {"toCurrency", fnd::Value("1234567.89"), fnd::Value("$1,234,567.89")},
        {"toCurrency", fnd::Value("167772.17"), fnd::Value("$167,772.17")},
        {"toCurrency", fnd::Value(12.345), fnd::Value("$12.35")},
        {"toCurrency", fnd::Value(0.004), fnd::Value("$0.00")},
        {"toCurrency", fnd::Value("abc"), empty},
        {"toCurrency", fnd::Value(0), empty},
        {"toCurrency", fnd::Value(), empty},
        {"floatWithZero", fnd::Value("98765.4321"), fnd::Value("98,765.43")},
        {"floatWithZero", fnd::Value(0.125), fnd::Value("0.12")},
        {"floatWithZero", fnd::Value(0.375), fnd::Value("0.38")},
        {"toCurrencyWithZero", fnd::Value(5), fnd::Value("$ 5")},
        {"toPercentWith1Decimal", fnd::Value(0.12345), fnd::Value("12.3%")},
        {"toPercent", fnd::Value(0.256), fnd::Value("26%")},
        {"toPercent", fnd::Value("abc"), fnd::Value("0%")},
        {"toPercentFromString", fnd::Value("0.5"), fnd::Value("50%")},
        {"toIntFromString", fnd::Value("12.0"), fnd::Value("12")},
        {"toIntFromString", fnd::Value("12.5"), fnd::Value("12.5")},
        {"spellOutNumber", fnd::Value(42), fnd::Value("forty-two")},
        {"numberFromId", fnd::Value("7.5kg"), fnd::Value(7.5)},
        {"numberFromId", fnd::Value(), fnd::Value(0)},
        {"yesOrNo", fnd::Value("1"), fnd::Value("Yes")},
        {"yesOrNo", fnd::Value(0), fnd::Value("No")},
        {"yesOrNo", fnd::Value(), fnd::Value("NO")},
        {"yesOrBlank", fnd::Value("false"), empty},
        {"yesOrBlank", fnd::Value("true"), fnd::Value("Yes")},
        {"noneIfEmpty", fnd::Value(0), fnd::Value("None")},
        {"noneIfEmpty", fnd::Value("0"), fnd::Value("0")},
        {"noneIfCurrencyEmpty", fnd::Value("abc"), fnd::Value("None")},
        {"notAvailable", fnd::Value("NaN"), fnd::Value("N/A")},
        {"notAvailable", fnd::Value("x"), fnd::Value("x")},
        {"icon", fnd::Value(3), empty},
    };
    for (const auto& c : cases) {
        // EXPECT lets the loop go on after a mismatch, so one run reports every bad row; the
        // streamed name and argument tell which row it was.
        EXPECT_EQ(numberTextCall(c.function, c.argument), c.expected)
            << c.function << " " << c.argument.description();
    }
}

TEST_F(NumberTextFunctionsTest, TextsListsAndChecks) {
    struct Case {
        const char* function;
        fnd::Value argument;
        fnd::Value expected;
    };
    const fnd::Value empty{std::string()};
    // Mixes a text with a number, so the joined "a,2" also shows that members which are not
    // strings are written out.
    const fnd::Array list{fnd::Value("a"), fnd::Value(2)};
    // In the convertToUPCA rows the seventh digit selects where zeros go. In 04252614 it is 1, so
    // 42, 1, 0000 and 526 follow the leading 0, and the check digit 4 ends 042100005264. The check
    // digit is computed, not copied: 01234599 ends in 9 but its result ends in 6. Seven digits
    // give an empty text. An empty phone number counts as valid, an empty email does not.
    const std::vector<Case> cases = {
        {"toUpper", fnd::Value("abc"), fnd::Value("ABC")},
        {"toUpper", fnd::Value(1), fnd::Value()},
        {"firstSixCharacters", fnd::Value("abcdef"), fnd::Value("abcdef")},
        {"firstSixCharacters", fnd::Value("abcdefg"), fnd::Value("abcdef")},
        {"lastSixCharacters", fnd::Value("abcdefg"), fnd::Value("bcdefg")},
        {"suffixColonSpaceIfNotNil", fnd::Value("x"), fnd::Value("x: ")},
        {"prefixDashIfNotNill", fnd::Value("x"), fnd::Value(" - x")},
        {"prefixDashIfNotNill", fnd::Value(), empty},
        {"commaIfNotNil", empty, empty},
        {"commaIfNotNil", fnd::Value(0), fnd::Value(", ")},
        {"lSpace", fnd::Value(), fnd::Value()},
        {"rSpace", fnd::Value("x"), fnd::Value("x ")},
        {"asJson", fnd::Value("a\"b"), fnd::Value("\"a\\\"b\"")},
        {"asJson", fnd::Value(3), fnd::Value(3)},
        {"toCSVString", fnd::Value(list), fnd::Value("a,2")},
        {"toCSVString", fnd::Value("x"), empty},
        {"toCsvFromArray", fnd::Value("x"), fnd::Value()},
        {"toCsvFromJsonList", fnd::Value("[\"a\",\"b\"]"), fnd::Value("a, b")},
        {"toCsvFromJsonList", fnd::Value("{\"a\":1}"), empty},
        {"isValidPhoneNumber", empty, fnd::Value(true)},
        {"isValidPhoneNumber", fnd::Value("(555) 123-4567"), fnd::Value(true)},
        {"isValidPhoneNumber", fnd::Value("555-12345"), fnd::Value(false)},  // 9 characters
        {"isValidPhoneNumber", fnd::Value("call 555-123-4567"), fnd::Value(false)},
        {"isValidEmail", fnd::Value("ann@example.com"), fnd::Value(true)},
        {"isValidEmail", fnd::Value("ann@example.com "), fnd::Value(false)},
        {"isValidEmail", fnd::Value("ann.example.com"), fnd::Value(false)},
        {"isValidEmail", empty, fnd::Value(false)},
        {"convertToUPCA", fnd::Value("01234543"), fnd::Value("012340000053")},
        {"convertToUPCA", fnd::Value("01234599"), fnd::Value("012345000096")},
        {"convertToUPCA", fnd::Value("01234565"), fnd::Value("012345000065")},
        {"convertToUPCA", fnd::Value("04252614"), fnd::Value("042100005264")},
        {"convertToUPCA", fnd::Value("01234534"), fnd::Value("012300000451")},
        {"convertToUPCA", fnd::Value("01111110"), fnd::Value("011100001118")},
        {"convertToUPCA", fnd::Value("0123456"), empty},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberTextCall(c.function, c.argument), c.expected)
            << c.function << " " << c.argument.description();
    }
    // The odd positions 0, 6, 0, 2, 1, 5 add up to 14, times 3 is 42; the even ones add 16, and 58
    // needs 2 to reach 60. The function wants the 11 digits without their check digit, so 12
    // digits give -1.
    EXPECT_EQ(tq::TQMNumberTextFunctions::composeUPCACheckDigit("03600029145"), 2);
    EXPECT_EQ(tq::TQMNumberTextFunctions::composeUPCACheckDigit("036000291452"), -1);
    EXPECT_EQ(tq::TQMFunctionManager::sharedInstance().executeMethodNamed("alwaysNo"), fnd::Value(false));
}

}  // namespace

namespace {

// A 3 x 2 image of distinct opaque colours.
gfx::Image numberTextTestImage() {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    // Cairo requires a flush before its pixels are touched directly, and the mark_dirty call after
    // the loop to learn that they changed.
    cairo_surface_flush(surface);
    auto* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The stride counts bytes and may include padding, so the row offset is added before
            // the cast and x, counted in whole pixels, after it. Pixel (2, 1) becomes 0xFFA0C833:
            // red 160, green 200. Full alpha keeps the premultiplied colour equal to the plain
            // one.
            auto* pixel = reinterpret_cast<std::uint32_t*>(pixels + y * stride) + x;
            *pixel = 0xFF000000u | static_cast<std::uint32_t>(x * 80) << 16 |
                     static_cast<std::uint32_t>(y * 200) << 8 | 0x33u;
        }
    }
    cairo_surface_mark_dirty(surface);
    // The shared pointer takes over the one reference from the create call and releases it with
    // cairo_surface_destroy.
    return gfx::Image::fromSurface(std::shared_ptr<_cairo_surface>(surface, cairo_surface_destroy), 1.0);
}

// A value a function cannot show exactly is shown another honest way or
// refused, never as another number or a signed zero amount; cuts keep whole
// characters.
TEST_F(NumberTextFunctionsTest, ValuesThatCannotBeShownExactlyAreNeverShownAsAnotherNumber) {
    struct Case {
        const char* function;
        fnd::Value argument;
        fnd::Value expected;
    };
    const fnd::Value empty{std::string()};
    // No double equals 10^300 exactly, so the expected text is the short decimal form padded with
    // zeros, not the digits of the binary value. A percent adds two more zeros.
    const std::string e300 = "1" + std::string(300, '0');
    // 1e999 is beyond the range of a double and is refused. -0.004 rounds to zero and loses its
    // sign, while -0.015 is stored just short of the tie and gives -$0.01. The 20-digit text has
    // more digits than a double can keep, yet must come back unchanged. U+1F600 takes two UTF-16
    // units and e with U+0301 is two code points; a cut that counted either would split a
    // character.
    const std::vector<Case> cases = {
        {"spellOutNumber", fnd::Value(1e22), fnd::Value("10000000000000000000000")},
        {"spellOutNumber", fnd::Value(36028797018963968.0), fnd::Value("36028797018963968")},
        {"spellOutNumber", fnd::Value(-1e20), fnd::Value("-100000000000000000000")},
        {"spellOutNumberFromString", fnd::Value("1e22"), fnd::Value("10000000000000000000000")},
        {"spellOutNumber", fnd::Value(1e6), fnd::Value("one million")},
        {"toPercent", fnd::Value("1e300"), fnd::Value(e300 + "00%")},
        {"toPercentWith2Decimal", fnd::Value("1e300"), fnd::Value(e300 + "00.00%")},
        {"toPercentFromString", fnd::Value("1e999"), empty},
        {"toPercent", fnd::Value(-0.5), fnd::Value("-50%")},
        {"toCurrency", fnd::Value("1e999"), empty},
        {"toCurrency", fnd::Value("-0.004"), fnd::Value("$0.00")},
        {"toCurrency", fnd::Value("-0.015"), fnd::Value("-$0.01")},
        {"toCurrency", fnd::Value(1e20), fnd::Value("$100,000,000,000,000,000,000.00")},
        {"toIntFromString", fnd::Value("12345678901234567890"), fnd::Value("12345678901234567890")},
        {"toIntFromString", fnd::Value("12.50 units"), fnd::Value("12.5")},
        {"toIntFromString", fnd::Value("1e999"), fnd::Value()},
        {"toIntFromString", fnd::Value("none"), fnd::Value("0")},
        {"firstSixCharacters", fnd::Value("abcde\U0001F600f"), fnd::Value("abcde\U0001F600")},
        {"firstSixCharacters", fnd::Value("ab\U0001F600"), fnd::Value("ab\U0001F600")},
        {"lastSixCharacters", fnd::Value("a\U0001F600bcdef"), fnd::Value("\U0001F600bcdef")},
        {"lastSixCharacters", fnd::Value("e\u0301abcdef"), fnd::Value("abcdef")},
        {"lastSixCharacters", fnd::Value("xe\u0301bcdef"), fnd::Value("e\u0301bcdef")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + "(" + c.argument.stringValue().substr(0, 40) + ")");
        EXPECT_EQ(numberTextCall(c.function, c.argument), c.expected);
    }
}

// A host installs its C locale at start (setlocale(LC_ALL, "")): its decimal
// comma changes neither a number read from a program's text nor one written
// for it. "C" first, as the reference the others must equal.
TEST_F(NumberTextFunctionsTest, NumbersInProgramTextReadAndWriteAlikeUnderEveryCLocale) {
    struct Case {
        const char* function;
        fnd::Value argument;
        fnd::Value expected;
    };
    // German and Turkish C locales use a decimal comma, so a reader that obeyed them would stop at
    // the point: "7.5kg" would give 7, and "0.5" would give 0 and turn "Yes" into "No".
    const std::vector<Case> cases = {
        {"numberFromId", fnd::Value("7.5kg"), fnd::Value(7.5)},
        {"toIntFromString", fnd::Value("12.5"), fnd::Value("12.5")},
        {"toPercentFromString", fnd::Value("0.5"), fnd::Value("50%")},
        {"toPercentWith1Decimal", fnd::Value(0.12345), fnd::Value("12.3%")},
        {"toPercentWith2Decimal", fnd::Value("0.125"), fnd::Value("12.50%")},
        {"spellOutNumberFromString", fnd::Value("2.5"), fnd::Value("two point five")},
        {"numberToBooleanString", fnd::Value("0.5"), fnd::Value("Yes")},
    };
    for (const char* name : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
        fnd::testing::CLocalePin host{name};
        // GTEST_SKIP returns from the whole test, so a missing locale also leaves the later ones
        // in the list unchecked.
        if (!host.ok()) GTEST_SKIP() << "the machine has no C locale " << name;
        for (const auto& c : cases) {
            EXPECT_EQ(numberTextCall(c.function, c.argument), c.expected)
                << name << ": " << c.function << " " << c.argument.description();
        }
    }
}

// The library's shared formatters follow the device locale in force at each
// call: a host that installs its locale after the first statement gets it
// on every screen, and a test that pins one gets it whatever ran before.
TEST_F(NumberTextFunctionsTest, FormattersFollowTheDeviceLocaleInForce) {
    // This call must come before the German pin: a formatter built once and kept would then still
    // answer in English inside the block.
    EXPECT_EQ(numberTextCall("toCurrency", fnd::Value("1234.5")), fnd::Value("$1,234.50"));
    {
        // The pin has to be held in a variable for the length of the block, and the checks after
        // it need en_US back in force.
        auto german = fnd::testing::pinLocale("de_DE");
        EXPECT_EQ(numberTextCall("toCurrency", fnd::Value("1234.5")), fnd::Value("1.234,50\u00A0$"));
        // The timestamp is 02:30 GMT on 15 March 2027, still 14 March in American time zones, so
        // use of local time there would show. Only the weekday name follows the locale; the
        // numeric part keeps its order.
        EXPECT_EQ(tq::TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(
                      "dateInGMTWithoutTime", fnd::Value("1805077800")),
                  fnd::Value("Montag 03/15/2027"));
    }
    EXPECT_EQ(numberTextCall("toCurrency", fnd::Value("1234.5")), fnd::Value("$1,234.50"));
    EXPECT_EQ(tq::TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(
                  "dateInGMTWithoutTime", fnd::Value("1805077800")),
              fnd::Value("Monday 03/15/2027"));
}

// A long synced text checked as an email is matched whole, not searched from
// every position (100,000 characters took a minute). Each size is a bounded
// run: a hang fails the test.
TEST_F(NumberTextFunctionsTest, AnEmailCheckOfALongTextTakesTimeInProportionToIt) {
    for (const std::size_t size : {20000u, 100000u}) {
        struct Case {
            std::string text;
            bool valid;
        };
        // The two invalid texts fail only near their end, one for want of an @ and one for want of
        // anything after the dot, which is where a backtracking search costs most.
        const std::vector<Case> cases = {
            {std::string(size, 'a'), false},
            {"a@" + std::string(size, 'b') + ".", false},
            {std::string(size, 'a') + "@example.com", true},
        };
        // The lambda copies the cases, so the run holds its own texts. It returns one character
        // per text, and the expectations are checked outside it.
        const auto run = tqtest::runBounded(
            [cases] {
                std::string verdicts;
                for (const auto& c : cases) verdicts += numberTextCall("isValidEmail", fnd::Value(c.text)).boolValue() ? "1" : "0";
                return verdicts;
            },
            60);
        // Stops the test here, so the larger size is not tried once the smaller one has hung.
        ASSERT_TRUE(run.finished) << size << " characters did not end within 60 s";
        EXPECT_EQ(run.text, "001");
        std::printf("[ time ] isValidEmail of %zu characters, 3 texts: %.3f s\n", size, run.seconds);
        // The size is part of the key, so the second pass does not overwrite the first.
        RecordProperty("email_" + std::to_string(size) + "_ms", static_cast<int>(run.seconds * 1000));
    }
}

TEST_F(NumberTextFunctionsTest, ImagesSurviveBase64) {
    const gfx::Image image = numberTextTestImage();
    const fnd::Value text = numberTextCall("encodeToBase64String", tq::TQMImageObject::valueWithImage(image));
    ASSERT_TRUE(text.isString());
    const std::string& encoded = text.string();
    std::size_t start = 0;
    // Each line closed by CRLF must hold exactly 76 characters; start then moves past the two
    // break characters. The remainder has no break after it and may be shorter, which the check
    // after the loop allows.
    for (std::size_t end = encoded.find("\r\n"); end != std::string::npos;
         end = encoded.find("\r\n", start)) {
        EXPECT_EQ(end - start, 76u);
        start = end + 2;
    }
    EXPECT_LE(encoded.size() - start, 76u);

    std::string spaced = encoded;
    // Position 10 lies inside a group of four Base64 characters, so the decoder has to skip blanks
    // anywhere, besides the line breaks.
    spaced.insert(10, "  ");
    const auto decoded =
        numberTextCall("decodeBase64ToImage", fnd::Value(spaced)).objectAs<tq::TQMImageObject>();
    // These assertions stop the test before a null object is used or a pixel outside the image is
    // read.
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->image().pixelWidth(), 3);
    ASSERT_EQ(decoded->image().pixelHeight(), 2);
    // Exact equality needs a lossless encoding, and as all six colours differ, swapped rows or
    // columns would show.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(decoded->image().pixelAt(x, y), image.pixelAt(x, y)) << x << "," << y;
    }
    // An argument that cannot be converted gives fnd::Value() in both directions, not an empty
    // text.
    EXPECT_EQ(numberTextCall("decodeBase64ToImage", fnd::Value("bm90IGFuIGltYWdl")), fnd::Value());
    EXPECT_EQ(numberTextCall("encodeToBase64String", fnd::Value("x")), fnd::Value());
}

}  // namespace
