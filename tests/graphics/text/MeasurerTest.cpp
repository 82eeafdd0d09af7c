/*
 * Checks text measuring twice: with FixedMeasurer, whose simple metrics let every size be worked
 * out by hand, and with PangoMeasurer, whose real fonts allow only comparisons between sizes. The
 * fixed cases run from single widths through line breaking and truncation to the amount of text
 * measured under a limit, which CountingMeasurer counts. The shared measurer is global state, so a
 * test that sets one also calls resetForTesting before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/FixedMeasurer.h"
#include "graphics/ImageContext.h"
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
    // Bold makes each unit a tenth wider: 4 units of 5.5 points are 22, against 20 in the regular
    // face.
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
    // Zero in the width, the height or the line count means no limit. Traced for "hello world" at
    // width 40: 8 units fit, so the line breaks after "hello ", whose blank takes no width, which
    // leaves two lines of 25 points and a size of 25 by 24. "abcdefghij" at width 20 has no blank
    // to break at and splits into 4, 4 and 2 units, three lines or 36 points.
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
    // The first line mixes two fonts: "ab " is 3 units of 5 points and "CD" 2 units of 10, so it
    // is 35 wide. Its height and ascent come from the 20-point font, 20 * 1.2 = 24 and 20 * 0.95 =
    // 19.
    auto lines = m.lines(s, 1000, LineBreakMode::WordWrap);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].range, fnd::Range(0, 6));  // with its line feed
    EXPECT_DOUBLE_EQ(lines[0].width, 15 + 20);
    EXPECT_DOUBLE_EQ(lines[0].height, 24);
    EXPECT_DOUBLE_EQ(lines[0].ascent, 19);
    EXPECT_EQ(lines[1].range, fnd::Range(6, 2));
    // Units without a font of their own use the default font (12 points).
    EXPECT_DOUBLE_EQ(lines[1].width, 12);
    // The width is that of the widest line and the height is the sum of both lines, the second in
    // the 12-point default font: 12 * 1.2 = 14.4.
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
    // At 5 points a unit, 30 points hold six units, one of them the ellipsis, so five letters
    // stay; the middle mode shares them as three before and two after. With the emoji, 20 points
    // leave three units beside the ellipsis: two letters and half of the surrogate pair. The pair
    // is dropped whole, so "ab" and the ellipsis remain.
    for (const auto& c : cases) {
        EXPECT_EQ(cut(c.text, c.width, c.mode, c.more), c.expected) << c.text << " " << c.width;
    }
    // The ellipsis takes the attributes of what it stands for.
    AttributedString styled("abc", ten);
    TextAttributes bold;
    bold.font = Font::boldSystem(10);
    styled.append("defgh", bold);
    // The string is 3 * 5 + 5 * 5.5 = 42.5 points wide. The regular "abc" takes 15 of the 30
    // points, so the cut falls in the bold part and the ellipsis has to be bold.
    AttributedString shown = m.truncated(styled, 30, LineBreakMode::TruncateTail, false);
    EXPECT_EQ(shown.attributesAt(shown.length() - 1).font, Font::boldSystem(10));
}

// Fixed metrics that count the units they are asked to measure.
class CountingMeasurer : public FixedMeasurer {
  public:
    double advance(std::u16string_view text, const Font& font) const override {
        measured += text.size();
        return FixedMeasurer::advance(text, font);
    }
    // Mutable because advance is const. The count adds up over calls, so a test sets it back to 0
    // before it measures something else.
    mutable std::uint64_t measured = 0;
};

// Repeats whole pieces until the text has at least the asked number of bytes, so it may run over
// by part of a piece and never splits a character. The piece must not be empty, or the loop would
// not end.
std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

TEST(FixedMeasurer, LimitedBreakingGivesTheFirstLinesOfTheWholeBreaking) {
    FixedMeasurer m;
    TextAttributes ten;
    ten.font = kTen;
    const std::string texts[] = {
        std::string(2000, 'a'), repeated("ab ", 2000), std::string(2000, ' ') + "ab cd", repeated("a\n", 2000),
        repeated("\U0001F600", 2000), repeated("abcdefghijklmno ", 2000),
    };
    for (const auto& text : texts) {
        for (const auto mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap, LineBreakMode::TruncateTail}) {
            SCOPED_TRACE(text.substr(0, 20) + " mode " + std::to_string(static_cast<int>(mode)));
            const AttributedString s(text, ten);
            const auto all = m.lines(s, 50, mode);
            // The count is cut to the number of lines there are, so a text with fewer lines than
            // asked for gives them all.
            const auto firstOf = [&](std::size_t count) {
                return std::vector<gfx::TextLine>(all.begin(), all.begin() + static_cast<long>(std::min(count, all.size())));
            };
            // Widths and heights are compared exactly: stopping early must give the very lines
            // that breaking the whole text gives, not nearly the same ones.
            const auto same = [](const std::vector<gfx::TextLine>& a, const std::vector<gfx::TextLine>& b) {
                if (a.size() != b.size()) return false;
                for (std::size_t i = 0; i < a.size(); ++i)
                    if (!(a[i].range == b[i].range) || a[i].width != b[i].width || a[i].height != b[i].height) return false;
                return true;
            };
            EXPECT_TRUE(same(m.lines(s, 50, mode, 3), firstOf(3)));
            // Two 12-point lines fit in 30 points; the third tells that more follows.
            EXPECT_TRUE(same(m.lines(s, 50, mode, 0, 30), firstOf(3)));
            // The first line always shows, and the second still tells.
            EXPECT_TRUE(same(m.lines(s, 50, mode, 0, 5), firstOf(2)));
            // A height of 1e9 is a limit that is not reached here, so it must give the same size
            // as 0, which means no limit.
            for (const int maxLines : {1, 2})
                EXPECT_EQ(m.size(s, {50, 0}, mode, maxLines), m.size(s, {50, 1e9}, mode, maxLines));
        }
    }
}

TEST(FixedMeasurer, ALimitedSizeOrDrawingCostsWhatItShowsNotTheTextLength) {
    // A megabyte in one word, in many words, after a megabyte of blanks, as
    // surrogate pairs: the few lines a small label shows need a few hundred units.
    const std::string texts[] = {
        std::string(1 << 20, 'a'), repeated("ab ", 1 << 20), std::string(1 << 20, ' ') + "ab",
        repeated("\U0001F600", 1 << 20),
    };
    for (const auto& text : texts) {
        for (const auto mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap, LineBreakMode::TruncateTail}) {
            SCOPED_TRACE(text.substr(0, 20) + " mode " + std::to_string(static_cast<int>(mode)));
            auto counting = std::make_shared<CountingMeasurer>();
            const fnd::Size size = counting->size(text, kTen, {50, 30}, mode, 2);
            EXPECT_LE(size.width, 50);
            EXPECT_GT(size.height, 0);
            // The bound is far below the length of the texts, so measuring even one of them whole
            // would break it.
            EXPECT_LT(counting->measured, 5000U);

            counting->measured = 0;
            // Drawing takes no measurer as an argument, so the counting one becomes the shared one
            // for the call and is taken out again right after it.
            gfx::TextMeasurer::setShared(counting);
            gfx::ImageContext context({50, 30}, false, 1);
            context.drawText(text, fnd::Rect(0, 0, 50, 30), kTen, gfx::Color::rgba(0, 0, 0), mode);
            gfx::TextMeasurer::resetForTesting();
            EXPECT_LT(counting->measured, 5000U);
        }
    }
}

TEST(FixedMeasurer, SharedMeasurerIsWhatTestsSet) {
    auto fixed = std::make_shared<FixedMeasurer>();
    gfx::TextMeasurer::setShared(fixed);
    EXPECT_EQ(gfx::TextMeasurer::shared(), fixed);
    gfx::TextMeasurer::resetForTesting();
    EXPECT_NE(gfx::TextMeasurer::shared(), fixed);
    // After a reset, shared() gives a real PangoMeasurer. The last reset leaves nothing behind for
    // later tests.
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
    // Half of the width on one line forces a break, so the text must get taller while it stays
    // within the limit.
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
        // Exact equality, not nearness: a repeated question must give the same number, whatever
        // was asked in between.
        EXPECT_EQ(m.width("Hello", faces[i]), first[std::size_t(i)]);
    }
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[0], first[2]);
    EXPECT_GT(m.ascender(faces[2]), m.ascender(faces[0]));
    // Descenders are negative, so the larger face has the smaller value.
    EXPECT_LT(m.descender(faces[2]), m.descender(faces[0]));
    EXPECT_GT(m.lineHeight(faces[2]), m.lineHeight(faces[0]));
    // Many more pieces than are remembered: the answers do not change.
    for (int i = 0; i < 20000; ++i) m.width("w" + std::to_string(i), faces[0]);
    EXPECT_EQ(m.width("Hello", faces[0]), first[0]);
    EXPECT_EQ(m.width("Hello", faces[1]), first[1]);
}

}  // namespace
