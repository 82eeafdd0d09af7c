#pragma once
// A one-line row of tappable text crumbs separated by a chevron. A data
// source gives the number of crumbs and their texts, a delegate hears which
// was tapped. When not all fit, the last ones (highest indexes) stay. Each
// crumb button's tag is its data-source index. Layout is by constraints on
// the bar: crumb, 10 points, separator, 10 points, crumb, …, from the left
// edge; crumbs fill the bar's height, separators are centred vertically.
// Only the crumb widths plus 10 points each count against the bar's width.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/View.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui

namespace tq {

class TQKBreadCrumbView;

class BreadCrumbViewDataSource {
  public:
    virtual ~BreadCrumbViewDataSource() = default;
    virtual long numberOfLabels(TQKBreadCrumbView& view) = 0;
    virtual std::string labelForIndex(TQKBreadCrumbView& view, long index) = 0;
};

class BreadCrumbViewDelegate {
  public:
    virtual ~BreadCrumbViewDelegate() = default;
    virtual void breadCrumbViewButtonPressed(TQKBreadCrumbView& view, long index, const std::string& label,
                                             ui::Button& button) = 0;
};

class TQKBreadCrumbView : public ui::View {
  public:
    static constexpr float kSpacing = 10;
    static constexpr const char* kSeparatorImageName = "ActionMoreChevron-32x32";

    TQKBreadCrumbView();
    explicit TQKBreadCrumbView(const fnd::Rect& frame);

    const std::vector<std::shared_ptr<ui::Button>>& breadCrumbButtons() const { return buttons_; }
    void setBreadCrumbButtons(std::vector<std::shared_ptr<ui::Button>> buttons) { buttons_ = std::move(buttons); }
    const std::vector<std::shared_ptr<ui::ImageView>>& breadCrumbSeparators() const { return separators_; }
    void setBreadCrumbSeparators(std::vector<std::shared_ptr<ui::ImageView>> s) { separators_ = std::move(s); }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    void setHasDoneInitialLayout(bool done) { hasDoneInitialLayout_ = done; }
    const std::optional<gfx::Image>& separatorImage() const { return separatorImage_; }
    // Held weakly: the owner (the menu bar) holds the bar.
    void setDelegate(std::weak_ptr<BreadCrumbViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<BreadCrumbViewDelegate> delegate() const { return delegate_.lock(); }
    void setDatasource(std::weak_ptr<BreadCrumbViewDataSource> datasource) { datasource_ = std::move(datasource); }
    std::shared_ptr<BreadCrumbViewDataSource> datasource() const { return datasource_.lock(); }
    const std::optional<gfx::Font>& breadCrumbLabelFont() const { return labelFont_; }
    void setBreadCrumbLabelFont(std::optional<gfx::Font> font) { labelFont_ = std::move(font); }
    // Read from the style sheet; titles are drawn black and light grey
    // whatever it holds.
    const std::optional<gfx::Color>& breadCrumbLabelColor() const { return labelColor_; }
    void setBreadCrumbLabelColor(std::optional<gfx::Color> color) { labelColor_ = std::move(color); }

    void reloadData();
    void layoutSubviews() override;
    void leftmostConstraints(ui::View& view);
    void leftOfConstraints(ui::View& left, ui::View& view, bool maxHeight);
    void buttonPressed(ui::Button& button);

  private:
    void setUpFields();

    std::vector<std::shared_ptr<ui::Button>> buttons_;
    std::vector<std::shared_ptr<ui::ImageView>> separators_;
    bool hasDoneInitialLayout_ = false;
    std::optional<gfx::Image> separatorImage_;
    std::weak_ptr<BreadCrumbViewDelegate> delegate_;
    std::weak_ptr<BreadCrumbViewDataSource> datasource_;
    std::optional<gfx::Font> labelFont_;
    std::optional<gfx::Color> labelColor_;
};

}  // namespace tq
