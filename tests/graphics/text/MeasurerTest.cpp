#include <gtest/gtest.h>

#include "graphics/FixedMeasurer.h"
#include "graphics/PangoMeasurer.h"

namespace {

using gfx::AttributedString;
using gfx::FixedMeasurer;
using gfx::Font;
using gfx::LineBreakMode;
using gfx::TextAttributes;

const Font kTen = Font::system(10);  // 5 points per unit, 12-point lines

TEST(FixedMeasurer, AdvancesByUtf16UnitsAndBoldIsWider) {
    FixedMeasurer m;
    EXPECT_DOUBLE_EQ(m.width("abcd", kTen), 20);
    EXPECT_DOUBLE_EQ(m.width("abcd", Font::boldSystem(10)), 22);
    // é is one unit, the emoji two (a surrogate pair): counted as UTF-16.
    EXPECT_DOUBLE_EQ(m.width("\xC3\xA9", kTen), 5);
    EXPECT_DOUBLE_EQ(m.width("\xF0\x9F\x98\x80", kTen), 10);
    EXPECT_DOUBLE_EQ(m.lineHeight(kTen), 12);
}

TEST(FixedMeasurer, SizesFollowLineBreakingAndLimits) {
    FixedMeasurer m;
    struct Case {
        const char* text;
        fnd::Size max;
        LineBreakMode mode;
        int maxLines;
        fnd::Size expected;
    } cases[] = {
        {"hello world", {1000, 0}, LineBreakMode::WordWrap, 0, {55, 12}},
        {"hello world", {0, 0}, LineBreakMode::WordWrap, 0, {55, 12}},  // no limit
        {"hello world", {40, 0}, LineBreakMode::WordWrap, 0, {25, 24}},
        {"hello world", {25, 0}, LineBreakMode::WordWrap, 0, {25, 24}},  // exactly fits
        {"hello world", {40, 0}, LineBreakMode::TruncateTail, 0, {25, 24}},
        {"hello world", {40, 0}, LineBreakMode::WordWrap, 1, {25, 12}},
        {"abcdefghij", {20, 0}, LineBreakMode::WordWrap, 0, {20, 36}},  // long word breaks inside
        {"ab cd", {15, 0}, LineBreakMode::CharWrap, 0, {10, 24}},
        {"abcdefg", {15, 0}, LineBreakMode::CharWrap, 0, {15, 36}},
        {"one\ntwo", {0, 0}, LineBreakMode::WordWrap, 0, {15, 24}},
        {"one\r\ntwo", {0, 0}, LineBreakMode::WordWrap, 0, {15, 24}},
        {"one\n", {0, 0}, LineBreakMode::WordWrap, 0, {15, 12}},  // no empty line after the last break
        {"a\n\nb", {0, 0}, LineBreakMode::WordWrap, 0, {5, 36}},
        {"ab   ", {0, 0}, LineBreakMode::WordWrap, 0, {10, 12}},       // trailing blanks take no width
        {"aa bb cc", {10, 30}, LineBreakMode::WordWrap, 0, {10, 24}},  // only whole lines that fit
        {"aa bb cc", {10, 5}, LineBreakMode::WordWrap, 0, {10, 12}},   // but at least one
        {"", {100, 100}, LineBreakMode::WordWrap, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.size(c.text, kTen, c.max, c.mode, c.maxLines), c.expected)
            << '"' << c.text << "\" in " << c.max.width << "x" << c.max.height << " mode "
            << static_cast<int>(c.mode);
    }
}

TEST(FixedMeasurer, LinesKeepTheirUnitsAndMixedFontsTakeTheTallestLine) {
    FixedMeasurer m;
    TextAttributes big;
    big.font = Font::system(20);
    TextAttributes ten;
    ten.font = kTen;
    AttributedString s("ab ", ten);
    s.append("CD", big);
    s.append("\nef");
    auto lines = m.lines(s, 1000, LineBreakMode::WordWrap);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].range, fnd::Range(0, 6));  // with its line feed
    EXPECT_DOUBLE_EQ(lines[0].width, 15 + 20);
    EXPECT_DOUBLE_EQ(lines[0].height, 24);
    EXPECT_DOUBLE_EQ(lines[0].ascent, 19);
    EXPECT_EQ(lines[1].range, fnd::Range(6, 2));
    // Units without a font of their own use the default font (12 points).
    EXPECT_DOUBLE_EQ(lines[1].width, 12);
    EXPECT_EQ(m.size(s, {0, 0}), (fnd::Size{35, 24 + 14.4}));
}

TEST(FixedMeasurer, TruncationCutsWhereTheModeSaysAndKeepsSurrogatePairsWhole) {
    FixedMeasurer m;
    TextAttributes ten;
    ten.font = kTen;
    auto cut = [&](const char* text, double width, LineBreakMode mode, bool more) {
        return m.truncated(AttributedString(text, ten), width, mode, more).string();
    };
    struct Case {
        const char* text;
        double width;
        LineBreakMode mode;
        bool more;
        const char* expected;
    } cases[] = {
        {"abcdefghij", 30, LineBreakMode::TruncateTail, false, "abcde\u2026"},
        {"abcdefghij", 30, LineBreakMode::TruncateHead, false, "\u2026fghij"},
        {"abcdefghij", 30, LineBreakMode::TruncateMiddle, false, "abc\u2026ij"},
        {"abc", 30, LineBreakMode::TruncateTail, true, "abc\u2026"},  // fits, but more text follows
        {"abcdefghij", 3, LineBreakMode::TruncateTail, false, ""},    // not even the ellipsis fits
        {"ab\U0001F600cd", 20, LineBreakMode::TruncateTail, false, "ab\u2026"},
        {"ab\U0001F600cd", 20, LineBreakMode::TruncateHead, false, "\u2026cd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut(c.text, c.width, c.mode, c.more), c.expected) << c.text << " " << c.width;
    }
    // The ellipsis takes the attributes of what it stands for.
    AttributedString styled("abc", ten);
    TextAttributes bold;
    bold.font = Font::boldSystem(10);
    styled.append("defgh", bold);
    AttributedString shown = m.truncated(styled, 30, LineBreakMode::TruncateTail, false);
    EXPECT_EQ(shown.attributesAt(shown.length() - 1).font, Font::boldSystem(10));
}

TEST(FixedMeasurer, SharedMeasurerIsWhatTestsSet) {
    auto fixed = std::make_shared<FixedMeasurer>();
    gfx::TextMeasurer::setShared(fixed);
    EXPECT_EQ(gfx::TextMeasurer::shared(), fixed);
    gfx::TextMeasurer::resetForTesting();
    EXPECT_NE(gfx::TextMeasurer::shared(), fixed);
    EXPECT_NE(dynamic_cast<gfx::PangoMeasurer*>(gfx::TextMeasurer::shared().get()), nullptr);
    gfx::TextMeasurer::resetForTesting();
}

TEST(PangoMeasurer, RealSizesArePositiveAndGrowWithSizeAndLength) {
    gfx::PangoMeasurer m;
    double small = m.width("Hello", Font::system(12));
    double large = m.width("Hello", Font::system(24));
    double longer = m.width("Hello, world", Font::system(12));
    EXPECT_GT(small, 0);
    EXPECT_GT(large, small * 1.8);  // unhinted: close to twice
    EXPECT_GT(longer, small);
    EXPECT_GT(m.width("Hello", Font::boldSystem(12)), small);
    EXPECT_GT(m.lineHeight(Font::system(12)), 12);
    EXPECT_GT(m.ascender(Font::system(12)), 0);
    EXPECT_LT(m.descender(Font::system(12)), 0);

    fnd::Size one = m.size("a few words to wrap", Font::system(12), {0, 0});
    fnd::Size wrapped = m.size("a few words to wrap", Font::system(12), {one.width / 2, 0});
    EXPECT_LE(wrapped.width, one.width / 2);
    EXPECT_GT(wrapped.height, one.height);
}

TEST(PangoMeasurer, RememberedWidthsAndMetricsStayWithTheirTextAndFace) {
    gfx::PangoMeasurer m;
    const Font faces[] = {Font::system(12), Font::boldSystem(12), Font::system(24), Font::italicSystem(12)};
    std::vector<double> first;
    for (const Font& f : faces) first.push_back(m.width("Hello", f));
    // Asked again, in another order, with other texts between.
    for (int i = 3; i >= 0; --i) {
        EXPECT_GT(m.width("Hello, world", faces[i]), first[std::size_t(i)]);
        EXPECT_EQ(m.width("Hello", faces[i]), first[std::size_t(i)]);
    }
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[0], first[2]);
    EXPECT_GT(m.ascender(faces[2]), m.ascender(faces[0]));
    EXPECT_LT(m.descender(faces[2]), m.descender(faces[0]));
    EXPECT_GT(m.lineHeight(faces[2]), m.lineHeight(faces[0]));
    // Many more pieces than are remembered: the answers do not change.
    for (int i = 0; i < 20000; ++i) m.width("w" + std::to_string(i), faces[0]);
    EXPECT_EQ(m.width("Hello", faces[0]), first[0]);
    EXPECT_EQ(m.width("Hello", faces[1]), first[1]);
}

}  // namespace
