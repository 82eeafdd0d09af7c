/*
 * Feeds small HTML strings to htmlToAttributed and compares the plain text, and the attributes at
 * chosen offsets, with what is expected. Table cases cover structure, whitespace and entities,
 * while markup that ends inside a construct must give no value at all. The attribute tests pass a
 * base set, which an inline tag changes for its own text and which returns after the closing tag.
 */
#include <gtest/gtest.h>

#include "graphics/Html.h"

namespace {

using gfx::AttributedString;
using gfx::Color;
using gfx::Font;
using gfx::htmlToAttributed;
using gfx::TextAttributes;

TEST(Html, TextStructureWhitespaceAndEntities) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"plain", "plain"},
        {"  many   spaces\n and\tlines  ", "many spaces and lines "},
        {"a<br>b<br/>c", "a\nb\nc"},
        {"<p>one</p><p>two </p>", "one\ntwo\n"},
        {"x<div>block</div>y", "x\nblock\ny"},
        {"<ul><li>a</li><li>b</li></ul>", "\xE2\x80\xA2 a\n\xE2\x80\xA2 b\n"},
        {"<ol><li>a<li>b</ol>", "1. a\n2. b\n"},
        {"&lt;tag&gt; &amp; &quot;q&quot; &#65;&#x42; &nbsp;", "<tag> & \"q\" AB \xC2\xA0"},
        {"&unknown; & alone", "&unknown; & alone"},
        {"a < b", "a < b"},
        {"<html><head><title>T</title><style>p{}</style></head><body>Body</body></html>", "Body"},
        {"<!-- note -->kept<!DOCTYPE html>", "kept"},
        {"<span title='a > b'>in</span>", "in"},
        {"</b>stray close", "stray close"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto out = htmlToAttributed(c.html);
        // An empty input must still give a value, one that holds an empty string. The check also
        // has to come before the dereference below.
        ASSERT_TRUE(out) << c.html;
        EXPECT_EQ(out->string(), c.text) << c.html;
    }
}

TEST(Html, BrokenMarkupGivesNone) {
    for (const char* html : {"text <b", "<p class='x>never", "<!-- open comment", "</"})
        EXPECT_FALSE(htmlToAttributed(html)) << html;
}

TEST(Html, InlineTagsSetAttributesOverTheBase) {
    TextAttributes base;
    base.font = Font::system(15);
    base.foregroundColor = Color::rgba(0, 0, 0);
    auto out = htmlToAttributed(
        "a<b>B</b><i>I</i><u>U</u><a href=\"https://x.test/?a=1&amp;b=2\">L</a>"
        "<font color=\"#ff0000\">R</font><span style=\"color: rgb(0, 0, 255); font-size: 20px\">S</span>",
        base);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->string(), "aBIULRS");
    // Each tag wraps one letter, so an offset names its tag in "aBIULRS": 0 is the bare "a" with
    // the base as passed, 4 the link, 6 the styled span.
    EXPECT_EQ(out->attributesAt(0), base);
    EXPECT_EQ(out->attributesAt(1).font, Font::boldSystem(15));
    EXPECT_EQ(out->attributesAt(2).font, Font::italicSystem(15));
    EXPECT_TRUE(out->attributesAt(3).underline);
    // The entity inside the attribute value is decoded too, as in running text.
    EXPECT_EQ(out->attributesAt(4).link, "https://x.test/?a=1&b=2");
    EXPECT_EQ(out->attributesAt(5).foregroundColor, Color::rgba(1, 0, 0));
    EXPECT_EQ(out->attributesAt(6).foregroundColor, Color::rgba(0, 0, 1));
    EXPECT_DOUBLE_EQ(out->attributesAt(6).font->pointSize(), 20);
    // Closing a tag brings the outer attributes back.
    auto nested = htmlToAttributed("<b>x<i>y</i>z</b>w", base);
    // The text is "xyzw": offset 2 is z, after the inner tag has closed but still in bold, and
    // offset 3 is w, outside both tags.
    EXPECT_EQ(nested->attributesAt(2).font, Font::boldSystem(15));
    EXPECT_EQ(nested->attributesAt(3).font, Font::system(15));
}

TEST(Html, BodyStyleWithFamilyListSizeAndNamedColour) {
    auto out = htmlToAttributed(
        "<body style='font-size:32px; color: white; font-family: \"Marker Felt\", \"Comic Sans\" "
        "sans-serif;'>Tap</body>");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->string(), "Tap");
    TextAttributes a = out->attributesAt(0);
    ASSERT_TRUE(a.font);
    EXPECT_EQ(a.font->name(), "Marker Felt");
    EXPECT_DOUBLE_EQ(a.font->pointSize(), 32);
    EXPECT_EQ(a.foregroundColor, Color::white(1));
    // Colours that do not parse leave the colour alone.
    auto bad = htmlToAttributed("<font color='#12'>x</font><span style='color: rgb(1,2)'>y</span>");
    EXPECT_FALSE(bad->attributesAt(0).foregroundColor);
    EXPECT_FALSE(bad->attributesAt(1).foregroundColor);
    // The short form doubles each digit, so #abc means aa, bb and cc.
    EXPECT_EQ(htmlToAttributed("<font color='#abc'>x</font>")->attributesAt(0).foregroundColor,
              Color::rgba(0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0));
}

}  // namespace
