#pragma once
// A one-row bar of buttons, usually titles, in a scroll view that scrolls
// sideways when the buttons are wider than the bar. Title buttons are
// selectable like tabs: a tap selects the button (selected state and
// selectedFont) and reports its title and index to the delegate and to
// didSelectTitleHandler. Buttons of other kinds report their taps without
// changing the selection. A button's index in buttons() is its index
// everywhere. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Font.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/View.h"

namespace tq {

class TQKScrollableButtonBar;

class TQKScrollableButtonBarDelegate {
public:
    virtual ~TQKScrollableButtonBarDelegate() = default;
    virtual void buttonBarViewDidSelectTitleAtIndex(TQKScrollableButtonBar& bar, const std::string& title,
                                                    std::int64_t index) = 0;
};

class TQKScrollableButtonBar : public ui::View {
public:
    using ButtonHandler = std::function<void(ui::Button& button)>;
    using TitleHandler = std::function<void(TQKScrollableButtonBar& bar, const std::string& title, std::int64_t index)>;
    using ButtonFactory = std::function<std::shared_ptr<ui::Button>()>;

    static constexpr double kSpacing = 12;
    static constexpr double kTitlePadding = 35;
    static constexpr double kMinimumHeight = 32;

    TQKScrollableButtonBar();
    explicit TQKScrollableButtonBar(const fnd::Rect& frame);

    // Sizes the button (title + 35 wide, or its image's size; at least 32
    // high; (0, 32) with neither) and appends it; it joins the scroll view on
    // the next layout pass.
    void addButton(const std::shared_ptr<ui::Button>& button);
    // A button made by the factory (a plain one when none) with the title;
    // its taps are reported to the delegate and then run the handler.
    void addButtonOfClass(const ButtonFactory& factory, const std::string& title, ButtonHandler handler = {});
    // A selectable title button; the bar's font becomes standard font 0 at 15.
    void addTitle(const std::string& title);
    // The same at size 17, also running the handler on each tap.
    std::shared_ptr<ui::Button> addTitle(const std::string& title, ButtonHandler handler);

    void unSelect();
    // Stores the index and selects the button it names (none for an index
    // outside the buttons); tells nobody.
    void selectIndex(std::int64_t index);
    std::optional<std::string> selectedTitle() const;
    // The first button whose title equals the text ignoring case; -1 when none.
    std::int64_t indexOfTitle(const std::string& text) const;
    std::size_t buttonCount() const { return buttons_.size(); }
    // Takes the button out and lays the bar out again; selectedIndex stays.
    void removeButtonWithIndex(std::size_t index);
    void layoutSubviews() override;

    // ---- Properties
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    bool firstLayoutDone() const { return firstLayoutDone_; }
    const std::optional<gfx::Font>& selectedFont() const { return selectedFont_; }
    void setSelectedFont(std::optional<gfx::Font> font) { selectedFont_ = std::move(font); }
    const std::optional<gfx::Font>& font() const { return font_; }
    void setFont(std::optional<gfx::Font> font) { font_ = std::move(font); }
    std::int64_t selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(std::int64_t index) { selectedIndex_ = index; }
    void setDelegate(std::weak_ptr<TQKScrollableButtonBarDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TQKScrollableButtonBarDelegate> delegate() const { return delegate_.lock(); }
    void setDidSelectTitleHandler(TitleHandler handler) { didSelectTitleHandler_ = std::move(handler); }

private:
    void setup();
    std::shared_ptr<ui::Button> makeTitleButton(const std::string& title, double fontSize, ButtonHandler handler);
    void titleTapped(ui::Button& button, const ButtonHandler& handler);
    std::int64_t indexOf(const ui::View& button) const;

    std::shared_ptr<ui::ScrollView> scrollView_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    bool firstLayoutDone_ = false;
    std::optional<gfx::Font> selectedFont_;
    std::weak_ptr<TQKScrollableButtonBarDelegate> delegate_;
    std::int64_t selectedIndex_ = 0;
    std::optional<gfx::Font> font_;
    TitleHandler didSelectTitleHandler_;
};

}  // namespace tq
