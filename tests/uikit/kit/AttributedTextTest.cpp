/*
 * Puts the attributed string helpers through marker-based styling, appending, formatting and HTML
 * parsing, reading the result back by character offset.
 */
#include <gtest/gtest.h>

#include "uikit/AttributedStringTQKExtensions.h"

using tq::AttributedStringTQKExtensions;

TEST(AttributedTextTest, MarkersColoursFontsAndHtml) {
    const auto red = gfx::Color::rgba(1, 0, 0);
    const auto bold = *gfx::Font::named("Helvetica-Bold", 12);
    struct Case {
        const char* marker;
        bool changes;
    };
    // In "Name: Ann" the marker ": " is found at offset 4. "#" does not occur and the empty marker
    // counts as not found, so both leave the text unstyled.
    for (const auto& c : {Case{": ", true}, Case{"#", false}, Case{"", false}}) {
        auto text = AttributedStringTQKExtensions::attributedStringFromString("Name: Ann");
        AttributedStringTQKExtensions::setColorForTextBeforeString(text, red, c.marker);
        AttributedStringTQKExtensions::setFontForTextAfterString(text, bold, c.marker);
        EXPECT_EQ(text.attributesAt(0).foregroundColor.has_value(), c.changes) << c.marker;
        EXPECT_FALSE(text.attributesAt(4).foregroundColor.has_value()) << c.marker;  // the marker itself
        EXPECT_FALSE(text.attributesAt(4).font.has_value()) << c.marker;  // the marker's first unit
        // The font begins one unit after the marker's start, not after its whole length: the colon
        // at 4 has none, the space at 5 has it.
        EXPECT_EQ(text.attributesAt(5).font.has_value(), c.changes) << c.marker;
        EXPECT_EQ(text.string(), "Name: Ann");
    }

    auto text = AttributedStringTQKExtensions::attributedStringWithText("ab", bold, red);
    AttributedStringTQKExtensions::appendString(text, "cd", std::nullopt, red);
    EXPECT_FALSE(text.attributesAt(2).foregroundColor.has_value());  // no font: plain text
    // The range {0, 4} covers all of "abcd", so the background also reaches the unstyled "cd".
    AttributedStringTQKExtensions::setForegroundColor(text, std::nullopt, gfx::Color::white(1), {0, 4});
    EXPECT_EQ(text.attributesAt(0).foregroundColor, red);  // a missing colour leaves it
    EXPECT_EQ(text.attributesAt(3).backgroundColor, gfx::Color::white(1));

    AttributedStringTQKExtensions::appendFont(text, bold, red, " %@ has %d", "Ann", 3);
    // The appended part starts at offset 4 with a space, so 5 is the "A" of "Ann" and 13 is the
    // final "3".
    EXPECT_EQ(text.string(), "abcd Ann has 3");
    EXPECT_EQ(text.attributesAt(5).foregroundColor, red);
    EXPECT_TRUE(text.attributesAt(13).font.has_value());

    auto html = AttributedStringTQKExtensions::attributedStringFromHtml("<b>Hi</b><script>x()</script>");
    ASSERT_TRUE(html);
    // The contents of a script element must not turn into visible text.
    EXPECT_EQ(html->string().find("x()"), std::string::npos);
    // A tag that is never closed yields no string at all instead of a partial one.
    EXPECT_FALSE(AttributedStringTQKExtensions::attributedStringFromHtml("<b class=\"x\" text"));
}
