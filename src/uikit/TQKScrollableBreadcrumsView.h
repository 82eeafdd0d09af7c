#pragma once
// A horizontally scrolling wrapper around one breadcrumb trail: the trail
// view gets at least the wrapper's width, and the wrapper scrolls when the
// trail as last drawn is wider. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/ScrollView.h"
#include "uikit/TQKBreadcrumsView.h"

namespace tq {

class TQKScrollableBreadcrumsView : public ui::ScrollView {
public:
    TQKScrollableBreadcrumsView();
    explicit TQKScrollableBreadcrumsView(const fnd::Rect& frame);

    void layoutSubviews() override;
    void addBreadcrumbTextForItemType(const std::optional<std::string>& text, const std::string& itemType) {
        breadcrumbsView_->addBreadcrumbTextForItemType(text, itemType);
    }
    std::int32_t borderSides() const { return breadcrumbsView_->borderSides(); }
    void setBorderSides(std::int32_t sides) { breadcrumbsView_->setBorderSides(sides); }
    const std::shared_ptr<TQKBreadcrumsView>& breadcrumbsView() const { return breadcrumbsView_; }
    void setBreadcrumbsView(std::shared_ptr<TQKBreadcrumsView> view) { breadcrumbsView_ = std::move(view); }

private:
    std::shared_ptr<TQKBreadcrumsView> breadcrumbsView_ = std::make_shared<TQKBreadcrumsView>();
};

}  // namespace tq
