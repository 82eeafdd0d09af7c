#pragma once
// The help screen: rings parts of the screen underneath with drawn circles,
// points at them with arrows and explains them with short HTML texts, from
// the current layout of the "helpDef" definition "help". A tap anywhere
// closes it through the help manager.
//
// Its interface, "TQCHelpViewController" in the framework bundle, is built in
// code: a 1024 x 768 root stretching with its superview, a full-size clear
// touch view under the elements and a 60-point footer label along the bottom.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Value.h"
#include "graphics/AttributedString.h"
#include "graphics/Image.h"
#include "graphics/TextStyle.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class Label;
class View;
}  // namespace ui

namespace tq {

class TQKTouchView;
class TQMDefinition;

class TQCHelpViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQCHelpViewController";
    static constexpr double kFooterHeight = 60;

    // Loads from the interface above.
    TQCHelpViewController();
    // Registers the interface with the framework bundle once.
    static void registerInterface();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Stores the id (marking a change when it differs) and draws at once.
    void setCurrentLayout(const std::optional<std::string>& layoutId);
    const std::optional<std::string>& currentLayout() const { return currentLayout_; }
    // Clears what is drawn, then draws the current layout (or the sample
    // when there is no layout id).
    void update();
    void clear();
    fnd::Value layoutForId(const std::string& layoutId) const;

    static fnd::Point pointFromArray(const fnd::Value& pair);
    static fnd::Size sizeFromArray(const fnd::Value& pair);
    static fnd::Rect circleFrameFromElement(const fnd::Value& element);
    // Where the text of an arrow of the type ("NE", "NW", "SE", "SW" in any
    // letter case) goes, for an arrow at the point and a text of the size.
    static fnd::Point pointForTextArrowOfType(const std::string& type, fnd::Point arrowPoint, fnd::Size textSize);
    static std::optional<gfx::AttributedString> attributedStringFromHtml(const std::string& html);

    void addCircleWithFrame(const fnd::Rect& frame);
    void addArrowOfType(const std::string& type, fnd::Point point);
    void addArrowOfTypeWithText(const std::string& type, fnd::Point point,
                                const std::optional<gfx::AttributedString>& text);
    void addImage(const std::optional<gfx::Image>& image, const fnd::Rect& frame);
    void addAttributedText(const std::optional<gfx::AttributedString>& text, fnd::Point point);
    void addText(const std::string& text, fnd::Point point, gfx::TextAlignment alignment, double size);

    const std::vector<std::shared_ptr<ui::View>>& views() const { return views_; }
    // Outlets, connected by the interface.
    const std::shared_ptr<TQKTouchView>& touchView() const { return touchView_; }
    void setTouchView(std::shared_ptr<TQKTouchView> touchView) { touchView_ = std::move(touchView); }
    const std::shared_ptr<ui::Label>& footerLabel() const { return footerLabel_; }
    void setFooterLabel(std::shared_ptr<ui::Label> label) { footerLabel_ = std::move(label); }
    const std::shared_ptr<TQMDefinition>& definition() const { return definition_; }
    const std::optional<gfx::Image>& circleStandardImage() const { return circleStandardImage_; }
    const std::optional<gfx::Image>& circleSmallImage() const { return circleSmallImage_; }

  private:
    void readDefinition();

    bool didChangeLayout_ = false;
    std::optional<std::string> currentLayout_;
    std::vector<std::shared_ptr<ui::View>> views_;
    std::shared_ptr<TQKTouchView> touchView_;
    std::shared_ptr<ui::Label> footerLabel_;
    std::shared_ptr<TQMDefinition> definition_;
    std::optional<gfx::Image> circleStandardImage_;
    std::optional<gfx::Image> circleSmallImage_;
};

}  // namespace tq
