#pragma once
// The scrolling body of the form view: section after section, an optional
// 44-point title bar and the section's content view, the content exactly as
// tall as the stack. It keeps no section state: every layout pass reads the
// sections afresh from its data source, and a tap on a title bar goes to its
// delegate as the index the bar had in the last pass.
//
// Title bars are cached per index and re-added at every pass; content views
// that already are subviews keep their place; any other subview goes. A
// collapsed section's content view stays, laid at height 0. The arrow
// images ("Collapse-48x48", "Expand-48x48", "Navigate-48x48" from the main
// bundle) are loaded once per process, on the first pass with a section.
//
// Data source, delegate and a bar's titleDataSource are held weakly.
#include <map>
#include <memory>
#include <optional>

#include "forms/accordion/TQKAccordionSectionConfig.h"
#include "graphics/Image.h"
#include "ui/ScrollView.h"

namespace ui {
class ImageView;
class Label;
class TapGesture;
}  // namespace ui

namespace tq {

class TQKAccordionTitleView;

class TQKAccordionViewDataSource {
  public:
    virtual ~TQKAccordionViewDataSource() = default;
    virtual std::int64_t numberOfSections() = 0;
    virtual std::shared_ptr<TQKAccordionSectionConfig> configForSection(std::int64_t index) = 0;
};

class TQKAccordionViewDelegate {
  public:
    virtual ~TQKAccordionViewDelegate() = default;
    virtual void didPressTitle(std::int64_t index) = 0;
};

class TQKAccordionTitleViewDelegate {
  public:
    virtual ~TQKAccordionTitleViewDelegate() = default;
    virtual void didPressTitle(TQKAccordionTitleView& titleView) = 0;
};

class TQKAccordionTitleView : public ui::View {
  public:
    static constexpr const char* kTitleFontKey = "TQKAccordionViewTitleFont";

    explicit TQKAccordionTitleView(const fnd::Rect& frame);

    const std::shared_ptr<ui::TapGesture>& headerTapRec() const { return headerTapRec_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::ImageView>& accessoryImageView() const { return accessoryImageView_; }
    const std::shared_ptr<ui::View>& bottomBorderView() const { return bottomBorderView_; }
    void setTitleDataSource(std::weak_ptr<TQKAccordionTitleViewDelegate> d) { titleDataSource_ = std::move(d); }
    float borderHeight = 1.0f;
    gfx::Color borderColor = gfx::Color::white(2.0 / 3.0);
    float paddingLeft = 25.0f;

    void layoutSubviews() override;
    void titlePressed();

  private:
    std::shared_ptr<ui::TapGesture> headerTapRec_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::ImageView> accessoryImageView_;
    std::shared_ptr<ui::View> bottomBorderView_;
    std::weak_ptr<TQKAccordionTitleViewDelegate> titleDataSource_;
};

class TQKAccordionView : public ui::ScrollView, public TQKAccordionTitleViewDelegate {
  public:
    static constexpr double kTitleHeight = 44;

    // Zero frame; the owner gives the frame.
    explicit TQKAccordionView(std::weak_ptr<TQKAccordionViewDataSource> aDataSource = {});

    std::shared_ptr<TQKAccordionViewDataSource> accordionDataSource() const { return dataSource_.lock(); }
    void setAccordionDataSource(std::weak_ptr<TQKAccordionViewDataSource> d) { dataSource_ = std::move(d); }
    std::shared_ptr<TQKAccordionViewDelegate> accordionDelegate() const { return delegate_.lock(); }
    void setAccordionDelegate(std::weak_ptr<TQKAccordionViewDelegate> d) { delegate_ = std::move(d); }

    // Marks the view for layout; the pass runs at the next layout cycle.
    void reloadData() { setNeedsLayout(); }
    void layoutSubviews() override;
    void didPressTitle(TQKAccordionTitleView& titleView) override;

    const std::map<std::int64_t, std::shared_ptr<TQKAccordionTitleView>>& titleViewsByIndex() const {
        return titleViewsByIndex_;
    }

    // The process-wide arrows (none where the main bundle has no such image).
    static const std::optional<gfx::Image>& upArrowImage();
    static const std::optional<gfx::Image>& downArrowImage();
    static const std::optional<gfx::Image>& rightArrowImage();

  private:
    std::shared_ptr<TQKAccordionTitleView> titleView(std::int64_t index);
    double layoutView(const std::shared_ptr<ui::View>& view, const fnd::Rect& frame);

    std::weak_ptr<TQKAccordionViewDataSource> dataSource_;
    std::weak_ptr<TQKAccordionViewDelegate> delegate_;
    std::map<std::int64_t, std::shared_ptr<TQKAccordionTitleView>> titleViewsByIndex_;
};

}  // namespace tq
