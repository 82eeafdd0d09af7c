/*
 * Tests scrolling, text editing and search through the callbacks they send and the geometry they
 * report. Typing goes from the simulated finger to a text view or field, which asks its delegate
 * before each change and reports it afterwards; setting text from code skips that path. Local
 * delegates log these calls so that the order can be compared. The fixture installs a fixed
 * measurer, which lets the expected rectangles be worked out by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "graphics/FixedMeasurer.h"
#include "ui/Renderer.h"
#include "ui/ScrollView.h"
#include "ui/SearchBar.h"
#include "ui/TapGesture.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

namespace {

using fnd::Rect;

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override { gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>()); }
    void TearDown() override { gfx::TextMeasurer::resetForTesting(); }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
    ui::testing::Finger finger{*window};
};

struct ScrollLog : ui::ScrollViewDelegate {
    std::vector<std::string> log;
    void didScroll(ui::ScrollView& v) override {
        log.push_back("scroll " + std::to_string(int(v.contentOffset().y)));
    }
    // Reads the flag inside the callback, so the log shows whether isDragging() was already true
    // when the delegate was told.
    void willBeginDragging(ui::ScrollView& v) override {
        log.push_back(std::string("begin") + (v.isDragging() ? " dragging" : ""));
    }
    void didEndDragging(ui::ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "end decelerating" : "end");
    }
};

TEST_F(TextTest, ScrollViewDragsInOrderAndKeepsRectsVisible) {
    ui::ScrollView scroll(Rect(0, 0, 100, 100));
    scroll.setContentSize({100, 500});
    auto log = std::make_shared<ScrollLog>();
    scroll.setDelegate(log);
    scroll.drag({0, 150});
    EXPECT_EQ(log->log, (std::vector<std::string>{"begin dragging", "scroll 150", "end"}));
    EXPECT_EQ(scroll.bounds(), Rect(0, 150, 100, 100)) << "scrolling moves the bounds origin";
    EXPECT_FALSE(scroll.isDragging());

    // Scrolls as little as needed: the rectangle ends at 450 and the view is 100 high, so the
    // offset becomes 350. A rectangle above the visible part is instead brought to the top edge,
    // which gives 10 below.
    scroll.scrollRectToVisible(Rect(0, 400, 10, 50));
    EXPECT_EQ(scroll.contentOffset().y, 350);
    scroll.scrollRectToVisible(Rect(0, 10, 10, 10));
    EXPECT_EQ(scroll.contentOffset().y, 10);
    // The largest offset is the content height less the view height, 500 - 100 = 400.
    scroll.scrollRectToVisible(Rect(0, 900, 10, 10));
    EXPECT_EQ(scroll.contentOffset().y, 400) << "not past the end of the content";

    scroll.setBounces(false);
    // The argument is the offset to reach, not a distance: from 400 a distance of -80 would end at
    // 320. With bouncing off, -80 is held at 0.
    scroll.drag({0, -80});
    EXPECT_EQ(scroll.contentOffset().y, 0);
    log->log.clear();
    // With scrolling off a drag sends no callbacks at all, not even the begin and end pair.
    scroll.setScrollEnabled(false);
    scroll.drag({0, 100});
    EXPECT_TRUE(log->log.empty());
}

TEST_F(TextTest, TextViewTypingNotifiesButSettingDoesNot) {
    struct Delegate : ui::TextViewDelegate {
        std::vector<std::string> log;
        bool shouldChangeText(ui::TextView&, fnd::Range r, const std::string& s) override {
            log.push_back("should " + std::to_string(r.location) + " '" + s + "'");
            return s != "!";
        }
        void didChange(ui::TextView& v) override { log.push_back("changed " + v.text()); }
    };
    auto view = std::make_shared<ui::TextView>(Rect(0, 0, 200, 100));
    window->addSubview(view);
    auto delegate = std::make_shared<Delegate>();
    view->setDelegate(delegate);
    int notes = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::TextView::kTextDidChangeNotification, {}, nullptr, [&](const fnd::Notification&) { ++notes; });

    view->setText("ab");
    EXPECT_EQ(notes, 0);
    EXPECT_TRUE(delegate->log.empty());
    // "c" is asked about at 2, accepted and reported. "!" is asked about at 3 and refused, so no
    // change follows. The backspace then asks at 2 with an empty string. Two accepted changes make
    // two notifications.
    finger.typeText(*view, "c!");
    finger.pressBackspace(*view);
    EXPECT_EQ(view->text(), "ab");
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should 2 'c'", "changed abc", "should 3 '!'",
                                                       "should 2 ''", "changed ab"}));
    EXPECT_EQ(notes, 2);

    view->setEditable(false);
    finger.typeText(*view, "z");
    EXPECT_EQ(view->text(), "ab");
    // The observer captures the local counter by reference while the centre is shared, so it must
    // be gone before this function returns.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TextTest, TextViewGeometryComesFromItsLayout) {
    ui::TextView view(Rect(0, 0, 110, 100));
    view.setFont(gfx::Font::system(10));  // 5 per character, 12 per line
    view.setText("aaaa bbbb cccc");
    // 110 wide: padding 5 on each side leaves 100, so the whole text fits on one line (70).
    EXPECT_EQ(view.caretRect(0).origin, (fnd::Point{5, 8}));
    // Five characters precede the range: x = 5 + 5 * 5 = 30, and four characters are 20 wide. The
    // y of 8 is the top inset.
    EXPECT_EQ(view.firstRect({5, 4}), Rect(30, 8, 20, 12));
    EXPECT_EQ(view.sizeThatFits({110, 0}), (fnd::Size{110, 28}));
    // A width of 40 less 10 of padding leaves 30, room for six characters, so no two of the
    // four-letter words share a line.
    EXPECT_EQ(view.sizeThatFits({40, 0}).height, 8 + 3 * 12 + 8) << "a word per line";

    // The built-in recognizers are found and removed by callers.
    ASSERT_NE(view.tapRecognizer(), nullptr);
    EXPECT_EQ(view.doubleTapRecognizer()->numberOfTapsRequired(), 2);
    view.removeGestureRecognizer(view.tapRecognizer().get());
    // Just the double-tap recognizer remains, so removing one doesn't take the other with it.
    EXPECT_EQ(view.gestureRecognizers().size(), 1u);
}

TEST_F(TextTest, SearchBarForwardsItsFieldToTheDelegate) {
    struct Delegate : ui::SearchBarDelegate {
        std::vector<std::string> log;
        void didBeginEditing(ui::SearchBar&) override { log.push_back("begin"); }
        void textDidChange(ui::SearchBar&, const std::string& t) override { log.push_back("text " + t); }
        bool shouldChangeText(ui::SearchBar&, fnd::Range, const std::string& s) override { return s != "#"; }
        void searchButtonClicked(ui::SearchBar&) override { log.push_back("search"); }
        void cancelButtonClicked(ui::SearchBar&) override { log.push_back("cancel"); }
        void didEndEditing(ui::SearchBar&) override { log.push_back("end"); }
    };
    auto bar = std::make_shared<ui::SearchBar>();
    window->addSubview(bar);
    auto delegate = std::make_shared<Delegate>();
    bar->setDelegate(delegate);
    bar->setShowsCancelButton(true);
    bar->setScopeButtonTitles({"All", "Mine"});
    // Lays the bar out now, before the finger has to find the cancel button.
    bar->layoutIfNeeded();

    EXPECT_TRUE(bar->becomeFirstResponder());
    // The "#" is refused by shouldChangeText, so no "text" line appears for it and the next one
    // reads "ab".
    finger.typeText(bar->searchField(), "a#b");
    finger.pressReturn(bar->searchField());
    finger.tap(*bar->cancelButton());
    bar->endEditing(true);
    EXPECT_EQ(delegate->log,
              (std::vector<std::string>{"begin", "text a", "text ab", "search", "cancel", "end"}));
    EXPECT_EQ(bar->text(), "ab");
    EXPECT_EQ(bar->selectedScopeButtonIndex(), 0);
    bar->setText("quiet");
    EXPECT_EQ(delegate->log.size(), 6u);
}

}  // namespace

namespace {

// Whether two renderings differ at any sampled pixel of the field's text band.
bool textFieldPicturesDiffer(ui::TextField& a, ui::TextField& b) {
    // Both pictures are walked with the size of the first, so pass fields of equal size. The top
    // and bottom four rows are left out, and every second row between them is compared until a
    // pixel differs.
    const gfx::Image first = ui::Renderer::imageOf(a), second = ui::Renderer::imageOf(b);
    for (int x = 0; x < first.pixelWidth(); x += 1)
        for (int y = 4; y < first.pixelHeight() - 4; y += 2)
            if (first.pixelAt(x, y) != second.pixelAt(x, y)) return true;
    return false;
}

}  // namespace

TEST_F(TextTest, SecureFieldTakesTypingButDrawsOnlyOneBulletPerCharacter) {
    auto field = std::make_shared<ui::TextField>(Rect(10, 10, 200, 30));
    field->setSecureTextEntry(true);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // "e" with a combining accent is one character to the reader.
    finger.typeText(*field, "se\xCC\x81" "cret");
    // Removing the last letter and typing it again shows that editing works on the real text, not
    // on the bullets.
    finger.pressBackspace(*field);
    finger.typeText(*field, "t");
    // The literal is split after \x81 because the "c" that follows is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(field->text(), "se\xCC\x81" "cret") << "the text itself is unchanged";
    // Six bullets stand for seven code points, as "e" and its accent count as one.
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022\u2022\u2022\u2022");

    // Two secrets of one length draw the same picture; shown in the clear they differ.
    auto other = std::make_shared<ui::TextField>(Rect(10, 50, 200, 30));
    other->setSecureTextEntry(true);
    // Also six characters, so both fields show equally many bullets; their different places in the
    // window don't matter, as each is rendered by itself.
    other->setText("zzzzzz");
    window->addSubview(other);
    EXPECT_FALSE(textFieldPicturesDiffer(*field, *other));
    field->setSecureTextEntry(false);
    other->setSecureTextEntry(false);
    EXPECT_EQ(field->displayedText(), field->text());
    EXPECT_TRUE(textFieldPicturesDiffer(*field, *other));
}
