#include <gtest/gtest.h>

#include "graphics/FixedMeasurer.h"
#include "graphics/TextLayout.h"

namespace {

using gfx::AttributedString;
using gfx::TextLayout;

// Font 10 with the fixed measurer: 5 points a unit, 12-point lines.
AttributedString text(std::string_view s) {
    gfx::TextAttributes a;
    a.font = gfx::Font::system(10);
    return AttributedString(s, a);
}

class TextLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        layout.setLineFragmentPadding(0);
    }
    void TearDown() override { gfx::TextMeasurer::resetForTesting(); }
    TextLayout layout{text("hello world\nbye"), {60, 0}};
};

TEST_F(TextLayoutTest, LineFragmentsCoverTheTextInOrder) {
    const auto& lines = layout.lineFragments();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].range, fnd::Range(0, 12));
    EXPECT_EQ(lines[0].rect, fnd::Rect(0, 0, 60, 12));
    EXPECT_EQ(lines[0].usedRect, fnd::Rect(0, 0, 55, 12));
    EXPECT_EQ(lines[1].range, fnd::Range(12, 3));
    EXPECT_EQ(layout.usedRect(), fnd::Rect(0, 0, 55, 24));

    layout.setContainerSize({60, 12});  // room for one line only
    EXPECT_EQ(layout.lineFragments().size(), 1u);
    layout.setContainerSize({30, 0});  // narrower: "hello " / "world\n" / "bye"
    EXPECT_EQ(layout.lineFragments().size(), 3u);
}

TEST_F(TextLayoutTest, RectanglesOfRanges) {
    struct Case {
        fnd::Range range;
        fnd::Rect bounding, first;
    } cases[] = {
        {{6, 5}, {30, 0, 25, 12}, {30, 0, 25, 12}},  // "world"
        {{8, 6}, {0, 0, 55, 24}, {40, 0, 15, 12}},   // "rld\nby" over two lines
        {{12, 3}, {0, 12, 15, 12}, {0, 12, 15, 12}},
        {{13, 99}, {5, 12, 10, 12}, {5, 12, 10, 12}},  // cut to the text
        {{6, 0}, {30, 0, 0, 12}, {30, 0, 0, 12}},      // empty: where it would be
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout.boundingRect(c.range), c.bounding) << c.range.description();
        EXPECT_EQ(layout.firstRect(c.range), c.first) << c.range.description();
    }
    // Padding takes room from both sides: the line now wraps, "world" moves down.
    layout.setLineFragmentPadding(5);
    EXPECT_EQ(layout.boundingRect({6, 5}), fnd::Rect(5, 12, 25, 12));
    layout.setContainerSize({70, 0});
    EXPECT_EQ(layout.boundingRect({6, 5}), fnd::Rect(35, 0, 25, 12));
}

TEST_F(TextLayoutTest, CharacterUnderAPoint) {
    struct Case {
        fnd::Point point;
        std::uint64_t index;
    } cases[] = {
        {{32, 5}, 6},                      // inside "w"
        {{0, 0}, 0},      {{200, 5}, 10},  // past the end of the line: its last character, not the break
        {{2, 100}, 12},                    // below the text: the last line
        {{100, 100}, 14},                  // past everything: the last character
        {{7, -50}, 1},                     // above: the first line
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout.characterIndexAt(c.point), c.index) << c.point.x << "," << c.point.y;
    EXPECT_EQ(TextLayout(AttributedString(), {100, 0}).characterIndexAt({10, 10}), 0u);
}

TEST_F(TextLayoutTest, CaretPositions) {
    EXPECT_EQ(layout.caretRect(6), fnd::Rect(30, 0, 2, 12));
    EXPECT_EQ(layout.caretRect(12), fnd::Rect(0, 12, 2, 12));
    EXPECT_EQ(layout.caretRect(15), fnd::Rect(15, 12, 2, 12));   // end of the text
    EXPECT_EQ(layout.caretRect(999), fnd::Rect(15, 12, 2, 12));  // past it: the end

    TextLayout newline(text("ab\n"), {100, 0});
    newline.setLineFragmentPadding(0);
    EXPECT_EQ(newline.caretRect(3), fnd::Rect(0, 12, 2, 12));  // a new line after the break

    TextLayout empty(AttributedString(), {100, 0});  // padding 5 by default
    EXPECT_EQ(empty.caretRect(0), fnd::Rect(5, 0, 2, 12 * 1.2));
}

TEST_F(TextLayoutTest, UnitsAreUtf16) {
    TextLayout emoji(text("a\xF0\x9F\x98\x80"
                          "b"),
                     {0, 0});  // a, one emoji (two units), b
    emoji.setLineFragmentPadding(0);
    EXPECT_EQ(emoji.boundingRect({1, 2}), fnd::Rect(5, 0, 10, 12));
    EXPECT_EQ(emoji.characterIndexAt({7, 1}), 1u);
    EXPECT_EQ(emoji.characterIndexAt({16, 1}), 3u);
}

}  // namespace
