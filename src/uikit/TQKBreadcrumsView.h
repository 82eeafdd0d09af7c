#pragma once
// A trail of crumbs drawn left to right, one per level the user went
// through: an optional item-type icon, a text and an arrow. The last crumb is
// the current one (active text colour, the "-current" icon); the earlier ones
// use the inactive colour and the "-past" icon. The whole trail is drawn into
// this one view; a tap is tested against the crumbs' extents as last drawn,
// so a crumb added after a drawing is tappable from the next drawing on.
// Icons and the arrow are images of the main bundle. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Range.h"
#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/TapGesture.h"
#include "ui/View.h"

namespace tq {

class TQKBreadcrumsView;

class TQKBreadcrumsViewDelegate {
public:
    virtual ~TQKBreadcrumsViewDelegate() = default;
    // Optional: the user tapped the crumb at the index.
    virtual bool implementsDidTapButtonAtIndex() const { return false; }
    virtual void breadCrumbsViewDidTapButtonAtIndex(TQKBreadcrumsView& view, std::uint64_t index) {
        (void)view, (void)index;
    }
};

class TQKBreadcrumsView : public ui::View {
public:
    static constexpr const char* kTextKey = "text";
    static constexpr const char* kImageNameKey = "imageName";

    TQKBreadcrumsView();
    explicit TQKBreadcrumsView(const fnd::Rect& frame);

    // Appends a crumb (a nil text adds nothing) and asks for a new drawing.
    void addBreadcrumbText(const std::optional<std::string>& text, const std::optional<std::string>& imageName);
    // The icon base name is "breadcrumb-itemIcons-" + the lower-cased type.
    void addBreadcrumbTextForItemType(const std::optional<std::string>& text, const std::string& itemType);
    // Draws the trail and records each crumb's extent (whole points).
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;
    // Reports the crumb under the recognizer's location to the delegate.
    void tap(ui::GestureRecognizer& recognizer);

    // ---- Properties
    // The trail, oldest first: records with "text" and, when given, "imageName".
    std::vector<fnd::Dictionary>& breadcrums() { return breadcrums_; }
    const std::vector<fnd::Range>& buttonRanges() const { return buttonRanges_; }
    const std::shared_ptr<ui::TapGesture>& tapRecognizer() const { return tapRecognizer_; }
    const std::optional<gfx::Image>& arrowImage() const { return arrowImage_; }
    void setArrowImage(std::optional<gfx::Image> image) { arrowImage_ = std::move(image); }
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font) { font_ = font; }
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& c) { textColor_ = c; }
    const gfx::Color& selectedTextColor() const { return selectedTextColor_; }
    void setSelectedTextColor(const gfx::Color& c) { selectedTextColor_ = c; }
    const gfx::Color& borderColor() const { return borderColor_; }
    void setBorderColor(const gfx::Color& c) { borderColor_ = c; }
    // The trail's width as last drawn, and the view's height.
    fnd::Size contentSize() const { return contentSize_; }
    // 1 a black line along the top, 2 a thick line along the bottom, else none.
    std::int32_t borderSides() const { return borderSides_; }
    void setBorderSides(std::int32_t sides) { borderSides_ = sides; }
    bool borderFullWidth() const { return borderFullWidth_; }
    void setBorderFullWidth(bool v) { borderFullWidth_ = v; }
    void setTqkDelegate(std::weak_ptr<TQKBreadcrumsViewDelegate> d) { tqkDelegate_ = std::move(d); }
    std::shared_ptr<TQKBreadcrumsViewDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }

private:
    void setup();

    std::optional<gfx::Image> arrowImage_;
    std::vector<fnd::Range> buttonRanges_;
    std::shared_ptr<ui::TapGesture> tapRecognizer_;
    std::vector<fnd::Dictionary> breadcrums_;
    gfx::Font font_ = gfx::Font::system(14);
    gfx::Color textColor_ = gfx::Color::white(1.0 / 3.0);
    gfx::Color selectedTextColor_ = gfx::Color::white(0);
    gfx::Color borderColor_ = gfx::Color::white(1.0 / 3.0);
    fnd::Size contentSize_;
    std::int32_t borderSides_ = 0;
    bool borderFullWidth_ = false;
    std::weak_ptr<TQKBreadcrumsViewDelegate> tqkDelegate_;
};

}  // namespace tq
