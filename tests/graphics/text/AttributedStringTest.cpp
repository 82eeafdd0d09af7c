/*
 * Checks text whose attributes are kept as runs over ranges of UTF-16 units. Tests change a range,
 * then ask for the attributes at an index together with the run around it, and count the runs to
 * see where they split or merge. Setting replaces what was there, while adding keeps the fields it
 * does not name. Equality covers text and attributes, so strings built along different routes can
 * be compared directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/AttributedString.h"

namespace {

using gfx::AttributedString;
using gfx::Color;
using gfx::Font;
using gfx::TextAttributes;

TextAttributes red() {
    TextAttributes a;
    a.foregroundColor = Color::rgba(1, 0, 0);
    return a;
}
TextAttributes bold() {
    TextAttributes a;
    a.font = Font::boldSystem(12);
    return a;
}

TEST(AttributedString, RangesCountUtf16Units) {
    // Six units come before the emoji, two are the emoji and one is the exclamation mark, 9 in
    // all, though the UTF-8 text has 12 bytes.
    AttributedString s("h\xC3\xA9llo \xF0\x9F\x98\x80!");  // é one unit, the emoji two
    EXPECT_EQ(s.length(), 9u);
    EXPECT_EQ(s.string(), "h\xC3\xA9llo \xF0\x9F\x98\x80!");
    s.setAttributes({6, 2}, red());
    fnd::Range effective;
    // Index 7 is the second half of the emoji's surrogate pair; the reported range is still the
    // whole run from 6.
    EXPECT_EQ(s.attributesAt(7, &effective), red());
    EXPECT_EQ(effective, fnd::Range(6, 2));
    EXPECT_EQ(s.substring({6, 3}).string(), "\xF0\x9F\x98\x80!");
}

TEST(AttributedString, SetReplacesAndAddLaysOver) {
    AttributedString s("abcdef", bold());
    s.addAttributes({2, 2}, red());
    fnd::Range r;
    TextAttributes mid = s.attributesAt(2, &r);
    EXPECT_EQ(r, fnd::Range(2, 2));
    EXPECT_EQ(mid.font, Font::boldSystem(12));
    EXPECT_EQ(mid.foregroundColor, Color::rgba(1, 0, 0));

    // Only 3 units remain after index 3, so the range becomes (3, 3). The runs are then bold at 0
    // to 1, bold and red at 2, and plain red from 3, which has lost its font.
    s.setAttributes({3, 10}, red());  // cut at the end of the text
    EXPECT_EQ(s.attributesAt(5, &r), red());
    EXPECT_EQ(r, fnd::Range(3, 3));
    EXPECT_EQ(s.attributesAt(2, &r).font, Font::boldSystem(12));
    EXPECT_EQ(r, fnd::Range(2, 1));
    ASSERT_EQ(s.runs().size(), 3u);

    // Past the end: empty attributes and no range.
    EXPECT_EQ(s.attributesAt(6, &r), TextAttributes{});
    EXPECT_FALSE(r.found());
}

TEST(AttributedString, EqualNeighbourRunsMergeOnAppendAndConcatenation) {
    AttributedString a("ab", red());
    a.append("cd", red());
    EXPECT_EQ(a.runs().size(), 1u);
    // Text appended without attributes differs from the red run, so it starts a new run at 4.
    a.append("ef");
    ASSERT_EQ(a.runs().size(), 2u);
    EXPECT_EQ(a.runs()[1].range, fnd::Range(4, 2));

    AttributedString joined = AttributedString("x", bold()) + a;
    EXPECT_EQ(joined.string(), "xabcdef");
    EXPECT_EQ(joined.attributesAt(1), red());
    EXPECT_EQ(joined,
              AttributedString("x", bold()) + AttributedString("abcd", red()) + AttributedString("ef"));
    EXPECT_NE(joined, AttributedString("xabcdef"));
}

// Many ranges set at once give the runs that one call per range gives, in
// whatever order the ranges come; ranges past the end are cut to the text.
TEST(AttributedString, ManyRangesSetAtOnceEqualOneCallEach) {
    TextAttributes base;
    base.foregroundColor = Color::white(0);
    // These locals hide the helper of the same name and set the background, not the text colour.
    TextAttributes red;
    red.backgroundColor = Color::rgba(1, 0, 0);
    TextAttributes blue;
    blue.backgroundColor = Color::rgba(0, 0, 1);
    AttributedString start("#one #two #three and #four", base);
    start.setAttributes(fnd::Range(0, 4), blue);  // a run the spans cross
    // The text has 26 units, so (21, 40) is cut to the 5 units of "#four" and (30, 2) covers
    // nothing. The spans are deliberately out of order, and the first word's blue run is replaced
    // by red.
    const std::vector<AttributedString::Span> spans = {
        {fnd::Range(10, 6), red}, {fnd::Range(0, 4), red}, {fnd::Range(5, 4), blue},
        {fnd::Range(21, 40), red}, {fnd::Range(30, 2), blue}};
    AttributedString oneEach = start;
    for (const auto& [range, attributes] : spans) oneEach.setAttributes(range, attributes);
    AttributedString atOnce = start;
    atOnce.setAttributes(spans);
    EXPECT_EQ(atOnce, oneEach);
    EXPECT_EQ(atOnce.runs().size(), oneEach.runs().size());
}

TEST(AttributedString, AttachmentIsOneUnit) {
    AttributedString s("a");
    s.append(AttributedString::withAttachment(nullptr));
    EXPECT_EQ(s.length(), 2u);
    // U+FFFC, the object replacement character, holds the attachment's place, so indexes after it
    // shift by one.
    EXPECT_EQ(s.utf16()[1], u'\uFFFC');
}

}  // namespace
